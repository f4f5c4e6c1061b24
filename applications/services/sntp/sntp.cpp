// SPDX-License-Identifier: Apache-2.0
// The time service thread: its settings, the synchronisation schedule and the UTC/local conversion.

#include "sntp_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "kivo_hal_rtc.h"

namespace {

constexpr const char* kTag = "SntpSvc";
constexpr uint32_t kMsPerSecond = 1000;

// Publishes the loaded offset to the atomic that sntp_get_utc_timestamp reads from any thread. It
// is called after every successful load, so readers see the offset of the settings in force.
void sntp_apply(Sntp* sntp) {
    sntp->published_timezone_offset.store(sntp->settings.timezone_offset);
}

// Wi-Fi is not part of the device yet: no exchange can start. Said once, so the log does not fill up with
// one line per period.
bool sntp_wifi_is_connected(Sntp* sntp) {
    // The flag stays set for the life of the service, so however many timer periods pass, this
    // line is logged one time.
    if (!sntp->wifi_missing_logged) {
        sntp->wifi_missing_logged = true;
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Not synchronising: the device has no Wi-Fi yet");
    }
    return false;
}

void sntp_timer_callback(void* context) {
    auto* sntp = static_cast<Sntp*>(context);
    // An attempt already running is left alone. Otherwise the Wi-Fi check logs its notice and, by
    // returning false, ends the attempt here.
    if (sntp->is_time_update_ongoing || !sntp_wifi_is_connected(sntp)) {
        return;
    }
}

// If the save fails, the short-circuit skips the reload and the service's settings stay as they
// were. Otherwise the reload from the file replaces refused values with the stored ones before
// they are applied.
void sntp_handle_set_settings(Sntp* sntp, const SntpSettings* settings, bool* result) {
    *result = sntp_settings_save(settings) && sntp_settings_load(&sntp->settings);
    if (!*result) {
        return;
    }
    sntp_apply(sntp);
    if (sntp->settings.is_enabled) {
        // Pending the callback makes the first attempt run on the next loop turn instead of after
        // a full period. The timer then restarts with the retry interval as its period: 600 s
        // gives 600000 ms.
        kivo_event_loop_pend_callback(sntp->event_loop, sntp_timer_callback, sntp);
        kivo_event_loop_timer_start(sntp->timer,
                                    static_cast<uint32_t>(sntp->settings.retry_sync_interval) * kMsPerSecond);
    } else {
        kivo_event_loop_timer_stop(sntp->timer);
        // No timer runs from here until a later set of settings enables the service again.
        sntp->state = SntpStateRetry;
    }
}

void sntp_queue_callback(void* object, void* context) {
    (void)object;
    auto* sntp = static_cast<Sntp*>(context);
    SntpMessage message = {};
    // This runs only when the queue has signalled data, so a zero timeout is enough; an empty
    // queue here is fatal.
    kivo_check(kivo_message_queue_get(sntp->message_queue, &message, 0) == KivoStatusOk);
    switch (message.type) {
    // Copies into the caller's struct, which stays alive because the caller is still waiting on
    // the lock.
    case SntpMessageTypeGetSettings:
        *message.settings = sntp->settings;
        *message.result = true;
        break;
    case SntpMessageTypeSetSettings:
        sntp_handle_set_settings(sntp, message.settings, message.result);
        break;
    default:
        // Only the two message types are handled; any other value is fatal.
        kivo_crash("SntpSvc: unknown message");
    }
    // The lock is released last, so the waiting caller reads result and settings only after both
    // are written.
    kivo_api_lock_unlock(message.lock);
}

// Sends a request to the service thread and blocks until it has been handled. The message, the
// result and the settings all live on the caller's side for that whole time.
bool sntp_call(Sntp* sntp, SntpMessageType type, SntpSettings* settings) {
    kivo_check(sntp);
    kivo_check(settings);
    bool result = false;
    SntpMessage message = {type, kivo_api_lock_alloc_locked(), &result, settings};
    // Waits without limit for room in the four-slot queue, so no request is dropped.
    kivo_check(kivo_message_queue_put(sntp->message_queue, &message, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(message.lock);
    return result;
}

// Order matters here. The loop must exist before the timer and the queue subscription bound to it,
// and settings are loaded and applied before the timer starts, so the first period uses the loaded
// boot delay.
Sntp* sntp_alloc() {
    auto* sntp = static_cast<Sntp*>(kivo_malloc(sizeof(Sntp)));
    sntp->event_loop = kivo_event_loop_alloc();
    sntp->message_queue = kivo_message_queue_alloc(SNTP_QUEUE_LENGTH, sizeof(SntpMessage));
    sntp->timer = kivo_event_loop_timer_alloc(sntp->event_loop, sntp_timer_callback,
                                              KivoEventLoopTimerTypePeriodic, sntp);
    kivo_event_loop_subscribe_message_queue(sntp->event_loop, sntp->message_queue, KivoEventLoopEventIn,
                                            sntp_queue_callback, sntp);
    sntp->state = SntpStateBoot;
    // Defaults come first, so any key the load cannot read still holds a valid value.
    sntp_settings_set_default(&sntp->settings);
    (void)sntp_settings_load(&sntp->settings); // a card without the file (or without a card) keeps defaults
    sntp_apply(sntp);
    if (sntp->settings.is_enabled) {
        // The timer is periodic with the boot delay as its period: the default of 300 s first
        // fires at 300000 ms.
        kivo_event_loop_timer_start(sntp->timer,
                                    static_cast<uint32_t>(sntp->settings.boot_delay) * kMsPerSecond);
    }
    return sntp;
}

} // namespace

// The returned flag is ignored; the get path always sets it to true.
void sntp_get_settings(Sntp* sntp, SntpSettings* settings) {
    (void)sntp_call(sntp, SntpMessageTypeGetSettings, settings);
}

bool sntp_set_settings(Sntp* sntp, const SntpSettings* settings) {
    kivo_check(settings);
    // The service only reads the caller's copy.
    return sntp_call(sntp, SntpMessageTypeSetSettings, const_cast<SntpSettings*>(settings));
}

// Example: with an offset of 240 minutes and a clock of 1700000000, the result is 1700000000 −
// 14400 = 1699985600. Signed arithmetic keeps negative offsets right: an offset of −720 adds 43200
// s.
uint64_t sntp_get_utc_timestamp(Sntp* sntp) {
    kivo_check(sntp);
    const int64_t local = kivo_hal_rtc_get_timestamp();
    return static_cast<uint64_t>(local - static_cast<int64_t>(sntp->published_timezone_offset.load()) * 60);
}

int32_t sntp_srv(void* context) {
    (void)context;
    Sntp* sntp = sntp_alloc();
    // The record is created only after allocation has loaded the settings, so anyone who opens
    // "sntp" gets a service that is ready.
    kivo_record_create(RECORD_SNTP, sntp);
    kivo_log_print_format(KivoLogLevelInfo, kTag, "Service started");
    // Runs the timer and queue callbacks on this thread; 0 is returned only once the loop stops.
    kivo_event_loop_run(sntp->event_loop);
    return 0;
}
