// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "sntp.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/message_queue.h"

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#define SNTP_SETTINGS_PATH "/data/settings.json"
#define SNTP_QUEUE_LENGTH 4

// Settings table: one row per key, walked in this order.
enum SntpSettingIdx : uint8_t {
    SntpSettingIdxTimezone = 0,
    SntpSettingIdxBackgroundSyncInterval = 1,
    SntpSettingIdxRetrySyncInterval = 2,
    SntpSettingIdxBootDelay = 3,
    SntpSettingIdxServerAddress = 4,
    SntpSettingIdxIsEnabled = 5,
    SntpSettingIdxCount = 6,
};

enum SntpSettingType : uint8_t {
    SntpSettingTypeInt = 0,
    SntpSettingTypeString = 1,
    SntpSettingTypeBool = 2,
};

struct SntpSetting {
    const char* key;
    const void* default_value;           // int32_t, const char or bool, by type
    bool (*is_valid)(const void* value); // null: every value is valid
    SntpSettingType type;
    size_t offset; // of the field in SntpSettings
};

struct JsonConfig;

// How one kind of value is read from and written to the settings file.
struct SntpSettingTypeActions {
    // Reads the key into the field; false when the read failed (the field is then untouched).
    bool (*load)(JsonConfig* config, const SntpSetting* setting, void* field);
    void (*save)(JsonConfig* config, const SntpSetting* setting, const void* field);
};

extern const SntpSetting sntp_settings_table[SntpSettingIdxCount];

// The defaults of every setting.
void sntp_settings_set_default(SntpSettings* settings);
// Reads every key of the file into settings (defaults where a key fails its read or its check). True when
// the file could be opened and written back.
bool sntp_settings_load(SntpSettings* settings);
// Writes every value that passes its check. True when the file could be opened and written back.
bool sntp_settings_save(const SntpSettings* settings);

enum SntpState : uint8_t {
    SntpStateBoot = 0,
    SntpStateInSync = 1,
    SntpStateRetry = 2,
};

enum SntpMessageType : uint8_t {
    SntpMessageTypeGetSettings = 0,
    SntpMessageTypeSetSettings = 1,
};

struct SntpMessage {
    SntpMessageType type;
    KivoApiLock lock;
    bool* result;
    SntpSettings* settings;
};

struct Sntp {
    KivoEventLoop* event_loop;
    KivoEventLoopTimer* timer;       // periodic: the synchronisation schedule
    KivoMessageQueue* message_queue; // SntpMessage, SNTP_QUEUE_LENGTH
    // State
    SntpSettings settings;
    SntpState state;
    bool is_time_update_ongoing;
    bool wifi_missing_logged;
    // The offset last applied, for readers that may not wait for the service thread.
    std::atomic<int32_t> published_timezone_offset;
};
