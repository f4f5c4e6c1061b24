// SPDX-License-Identifier: Apache-2.0
// The front display service thread. Frames, settings and light levels arrive on its queue; the interrupts
// (a completed transfer, an edge of the power line) set custom events of its loop, which cannot overflow and
// coalesce repeats, so a bouncing line or a full queue never costs an interrupt's news.

#include "front_display_i.h"

#include "applications_entries.h"
#include "brightness_levels.h"
#include "front_display_driver.h"
#include "front_display_scan.h"
#include "json_config.h"
#include "light_sensor.h"
#include "power.h"

#include "kivo_hal_display_power.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr const char* kTag = "FrontDisplaySrv";
constexpr uint32_t kPowerSettleMs = 50;
constexpr uint32_t kStartSettleMs = 5;

uint8_t brightness_setting_of(uint8_t brightness) {
    return brightness == FRONT_DISPLAY_BRIGHTNESS_AUTO
               ? brightness
               : std::min<uint8_t>(brightness, FRONT_DISPLAY_BRIGHTNESS_MAX);
}

uint8_t current_brightness(const FrontDisplaySrv* display) {
    return front_display_get_brightness(display->brightness_override, display->sensor_level);
}

void front_display_put(FrontDisplaySrv* display, const FrontDisplayMessage* message) {
    kivo_check(kivo_message_queue_put(display->message_queue, message, KivoWaitForever) == KivoStatusOk);
}

// ---- Interrupts -----------------------------------------------------------------------------------------

// The driver's load-done callback: a frame transfer of the current run has completed.
void front_display_update_done_callback(void* context) {
    auto* display = static_cast<FrontDisplaySrv*>(context);
    std::atomic_ref<uint8_t>(display->draw_end_run).store(std::atomic_ref<uint8_t>(display->run).load());
    kivo_event_loop_set_custom_event(display->event_loop, FRONT_DISPLAY_EVENT_DRAW_END);
}

// Both edges of the power line. A drop is remembered even when the line is back up before the thread looks,
// since the LED drivers lost their supply and must be set up again.
void front_display_power_irq_callback(void* context) {
    auto* display = static_cast<FrontDisplaySrv*>(context);
    if (!kivo_hal_display_power_read()) {
        std::atomic_ref<bool>(display->power_line_dropped).store(true);
    }
    kivo_event_loop_set_custom_event(display->event_loop, FRONT_DISPLAY_EVENT_POWER_LINE);
}

// ---- Hardware -------------------------------------------------------------------------------------------

void start_display(FrontDisplaySrv* display) {
    front_display_scan_init();
    front_display_driver_init(current_brightness(display));
    front_display_driver_set_load_done_callback(front_display_update_done_callback, display);
    front_display_scan_start();
    front_display_driver_start();
    kivo_delay_ms(kStartSettleMs);
    std::atomic_ref<uint8_t>(display->run).fetch_add(1);
    display->enabled = true;
    display->send_in_progress = false;
    kivo_log_print_format(KivoLogLevelInfo, kTag, "Display on");
}

void stop_display(FrontDisplaySrv* display) {
    front_display_scan_deinit();
    front_display_driver_deinit();
    std::atomic_ref<uint8_t>(display->run).fetch_add(1);
    if (display->enabled) {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Display off");
    }
    display->enabled = false;
    display->send_in_progress = false;
}

// Switches the LED drivers' supply off and on again, so that they start from their reset state.
void power_cycle() {
    kivo_hal_display_power_irq_disable();
    kivo_hal_display_power_write(false);
    kivo_delay_ms(kPowerSettleMs);
    kivo_hal_display_power_write(true);
    kivo_delay_ms(kPowerSettleMs);
    kivo_hal_display_power_irq_enable();
}

// On and Off, as the power line now stands: a drop stops the display; a line that is up finds it running or
// starts it after a power cycle. While something else holds the line low the display stays off, and the
// line's return starts it.
void follow_power_line(FrontDisplaySrv* display) {
    const bool dropped = std::atomic_ref<bool>(display->power_line_dropped).exchange(false);
    if (dropped || !kivo_hal_display_power_read()) {
        stop_display(display);
    }
    if (display->enabled || !kivo_hal_display_power_read()) {
        return;
    }
    power_cycle();
    if (!kivo_hal_display_power_read()) {
        return; // held low again: the line's return raises the interrupt
    }
    start_display(display);
    display->need_update = true;
}

void send_last_frame_if_due(FrontDisplaySrv* display) {
    if (display->enabled && !display->send_in_progress && display->need_update) {
        display->need_update = false;
        display->send_in_progress = true;
        front_display_driver_send_frame(display->last_frame);
    }
}

// ---- Messages -------------------------------------------------------------------------------------------

void save_brightness(uint8_t brightness) {
    if (json_config_write_single_int(FRONT_DISPLAY_CONFIG_PATH, FRONT_DISPLAY_CONFIG_KEY_BRIGHTNESS,
                                     brightness) != JsonConfigStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Failed to save brightness");
    }
}

void front_display_handle(FrontDisplaySrv* display, const FrontDisplayMessage* message) {
    switch (message->type) {
    case FrontDisplayMessageTypeDraw:
        kivo_check(message->frame_buffer != nullptr);
        std::memcpy(display->last_frame, message->frame_buffer, FRONT_DISPLAY_FRAME_SIZE);
        display->need_update = true;
        // A frame that the display can take at once goes out before its sender is released.
        send_last_frame_if_due(display);
        break;
    case FrontDisplayMessageTypeDrawEnd:
        if (message->run == std::atomic_ref<uint8_t>(display->run).load()) {
            display->send_in_progress = false;
        }
        break;
    case FrontDisplayMessageTypeBrightness:
        std::atomic_ref<uint8_t>(display->brightness_override)
            .store(brightness_setting_of(message->brightness));
        save_brightness(display->brightness_override);
        front_display_driver_set_brightness(current_brightness(display));
        display->need_update = true;
        break;
    case FrontDisplayMessageTypeLightSensor:
        display->sensor_level = message->brightness;
        front_display_driver_set_brightness(current_brightness(display));
        display->need_update = true;
        break;
    case FrontDisplayMessageTypeOn:
        follow_power_line(display);
        break;
    case FrontDisplayMessageTypeOff:
        stop_display(display);
        break;
    default:
        break;
    }
}

void front_display_queue_callback(void* object, void* context) {
    (void)object;
    auto* display = static_cast<FrontDisplaySrv*>(context);
    FrontDisplayMessage message = {};
    kivo_check(kivo_message_queue_get(display->message_queue, &message, 0) == KivoStatusOk,
               "FrontDisplaySrv: Failed to get message from queue");
    front_display_handle(display, &message);
    if (message.api_lock != nullptr) {
        kivo_api_lock_unlock(message.api_lock);
    }
    send_last_frame_if_due(display);
}

void front_display_custom_event_callback(uint32_t events, void* context) {
    auto* display = static_cast<FrontDisplaySrv*>(context);
    if ((events & FRONT_DISPLAY_EVENT_DRAW_END) != 0) {
        FrontDisplayMessage message = {};
        message.type = FrontDisplayMessageTypeDrawEnd;
        message.run = std::atomic_ref<uint8_t>(display->draw_end_run).load();
        front_display_handle(display, &message);
    }
    if ((events & FRONT_DISPLAY_EVENT_POWER_LINE) != 0) {
        follow_power_line(display);
    }
    send_last_frame_if_due(display);
}

// Runs in the light sensor service's thread: only hands the level on.
void front_display_light_event_callback(const void* message, void* context) {
    const auto* event = static_cast<const LightSensorEvent*>(message);
    if (event->type != LightSensorEventTypeLightLevelChanged) {
        return;
    }
    FrontDisplayMessage update = {};
    update.type = FrontDisplayMessageTypeLightSensor;
    update.brightness = event->light_level;
    front_display_put(static_cast<FrontDisplaySrv*>(context), &update);
}

// Runs in the power service's thread: a battery that becomes ready lets a display start that could not at
// service start.
void front_display_power_event_callback(const void* message, void* context) {
    const auto* event = static_cast<const PowerEvent*>(message);
    if (event->type != PowerEventBatteryPresent) {
        return;
    }
    FrontDisplayMessage on = {};
    on.type = FrontDisplayMessageTypeOn;
    front_display_put(static_cast<FrontDisplaySrv*>(context), &on);
}

// The stored setting. 101 … 254 count as 100, as everywhere else; a value that is no brightness at all (a
// hand-edited or damaged file) falls back to automatic.
uint8_t front_display_load_brightness(void) {
    const int fallback = FRONT_DISPLAY_BRIGHTNESS_AUTO;
    int stored = fallback;
    (void)json_config_read_single_int(FRONT_DISPLAY_CONFIG_PATH, FRONT_DISPLAY_CONFIG_KEY_BRIGHTNESS, &stored,
                                      &fallback);
    if (stored < 0 || stored > FRONT_DISPLAY_BRIGHTNESS_AUTO) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Invalid stored brightness %d, using auto", stored);
        return FRONT_DISPLAY_BRIGHTNESS_AUTO;
    }
    return brightness_setting_of(static_cast<uint8_t>(stored));
}

} // namespace

uint8_t front_display_get_brightness(uint8_t brightness_override, uint8_t sensor_level) {
    if (brightness_override != FRONT_DISPLAY_BRIGHTNESS_AUTO) {
        return std::min<uint8_t>(brightness_override, FRONT_DISPLAY_BRIGHTNESS_MAX);
    }
    return brightness_front_display_auto_percent(sensor_level);
}

void front_display_draw(FrontDisplaySrv* display, const uint8_t* frame_buffer) {
    kivo_check(display != nullptr && frame_buffer != nullptr, "front_display_draw: null argument");
    FrontDisplayMessage message = {};
    message.api_lock = kivo_api_lock_alloc_locked();
    message.type = FrontDisplayMessageTypeDraw;
    message.frame_buffer = frame_buffer;
    front_display_put(display, &message);
    kivo_api_lock_wait_unlock_and_free(message.api_lock);
}

void front_display_set_brightness(FrontDisplaySrv* display, uint8_t brightness) {
    kivo_check(display != nullptr);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBrightness;
    message.brightness = brightness;
    front_display_put(display, &message);
}

uint8_t front_display_get_brightness_setting(FrontDisplaySrv* display) {
    kivo_check(display != nullptr);
    return std::atomic_ref<uint8_t>(display->brightness_override).load();
}

int32_t front_display_srv(void* context) {
    (void)context;
    auto* display = static_cast<FrontDisplaySrv*>(kivo_malloc(sizeof(FrontDisplaySrv)));
    display->brightness_override = front_display_load_brightness();
    display->sensor_level = 0;

    display->event_loop = kivo_event_loop_alloc();
    display->message_queue =
        kivo_message_queue_alloc(FRONT_DISPLAY_QUEUE_LENGTH, sizeof(FrontDisplayMessage));
    kivo_event_loop_subscribe_message_queue(display->event_loop, display->message_queue, KivoEventLoopEventIn,
                                            front_display_queue_callback, display);
    kivo_event_loop_set_custom_event_callback(display->event_loop, front_display_custom_event_callback,
                                              display);

    display->power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
    kivo_hal_display_power_init();
    kivo_hal_display_power_write(true);
    kivo_hal_display_power_attach(front_display_power_irq_callback, display);
    kivo_delay_ms(kPowerSettleMs);

    // Subscribed before asking, so that a battery arriving in between is not missed.
    display->power_pubsub = power_get_pubsub(display->power);
    (void)kivo_pubsub_subscribe(display->power_pubsub, front_display_power_event_callback, display);
    if (!power_is_battery_ready(display->power)) {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Battery not ready: the display starts once it is");
    } else if (!kivo_hal_display_power_read()) {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Power line low: the display starts once it is up");
    } else {
        start_display(display);
    }

    display->light_sensor_pubsub = static_cast<KivoPubSub*>(kivo_record_open(RECORD_LIGHT_SENSOR_EVENTS));
    (void)kivo_pubsub_subscribe(display->light_sensor_pubsub, front_display_light_event_callback, display);
    // The hub only carries changes, and the sensor's first level is announced only when it differs from 10:
    // start from the level as it is now.
    FrontDisplayMessage level = {};
    level.type = FrontDisplayMessageTypeLightSensor;
    level.brightness = light_sensor_get_light_level();
    front_display_handle(display, &level);

    kivo_record_create(RECORD_FRONT_DISPLAY, display);
    kivo_log_print_format(KivoLogLevelInfo, kTag, "Front Display Service started");
    kivo_event_loop_run(display->event_loop);
    return 0;
}
