// SPDX-License-Identifier: Apache-2.0
#pragma once

// The time service: keeps the settings of time synchronisation and the time-zone offset used wherever
// local and UTC times meet. The real-time clock keeps local time; UTC is the clock's time less the offset.
//
// Settings are top-level keys of the service's own "/data/settings.json", read in one open and written in
// one open, each value checked when it is loaded and when it is saved (table below). A stored value that
// fails its check is replaced by the default at load; an offered value that fails is not written, and the
// stored value stays.
//
//   field                     key                          default                  valid
//   timezone_offset           "timezone"                   240 (minutes east)       -720 .. 840
//   background_sync_interval  "background_sync_interval"   10800 s                  7200 .. 172800
//   retry_sync_interval       "retry_sync_interval"        600 s                    300 .. 3600
//   boot_delay                "boot_delay"                 300 s                    60 .. 600
//   server_address            "server_address"             SNTP_DEFAULT_SERVER      1 .. 63 characters
//   is_enabled                "is_enabled"                 true
//
// Synchronisation itself needs Wi-Fi: until the device has it, the service keeps its schedule but starts no
// exchange, and says so once in its log.
//
// The record "sntp" exists once the settings are loaded. A null service or argument is fatal.

#include <stdbool.h>
#include <stdint.h>

#define RECORD_SNTP "sntp"

#define SNTP_SERVER_ADDRESS_SIZE 64
#define SNTP_DEFAULT_SERVER "udp://pool.ntp.org:123"

struct SntpSettings {
    int32_t timezone_offset;                       // minutes east of UTC
    int32_t background_sync_interval;              // seconds between synchronisations once in sync
    int32_t retry_sync_interval;                   // seconds between attempts after a failure
    int32_t boot_delay;                            // seconds from start to the first attempt
    char server_address[SNTP_SERVER_ADDRESS_SIZE]; // "udp://host:port", zero-terminated
    bool is_enabled;
};

struct Sntp;

#ifdef __cplusplus
extern "C" {
#endif

// Copies the current settings. Waits for the service thread; not from it, nor from an interrupt.
void sntp_get_settings(Sntp* sntp, SntpSettings* settings);

// Saves the values that pass their checks, reloads every setting from the file and applies them: enabled,
// an attempt is due at once and the retry interval follows; disabled, the schedule stops. True when the
// file was written and read back, also when some values were refused (they keep their stored values);
// false when the file could not be opened, written or read. Waits for the service thread; not from it.
bool sntp_set_settings(Sntp* sntp, const SntpSettings* settings);

// UTC seconds: the clock's timestamp less the time-zone offset. Never waits (the offset is the one the
// service last applied), so it may be called with the GUI lock held. Any thread.
uint64_t sntp_get_utc_timestamp(Sntp* sntp);

#ifdef __cplusplus
}
#endif
