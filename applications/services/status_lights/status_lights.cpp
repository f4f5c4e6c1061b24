// SPDX-License-Identifier: Apache-2.0
// The status-lights service thread: requests and light-level changes arrive on its queue and leave as
// commands to the co-processor.

#include "status_lights_i.h"

#include "applications_entries.h"
#include "brightness_levels.h"
#include "json_config.h"
#include "light_sensor.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/pubsub.h"
#include "core/record.h"

#include <cstring>

namespace {

constexpr const char* kTag = "StatusLights";

// Takes an int so that stored values such as -1 or 256 from the settings file can be rejected. For
// a uint8_t argument it rejects exactly 101 … 254.
bool brightness_is_valid(int brightness) {
    return (brightness >= 0 && brightness <= 100) || brightness == STATUS_LIGHTS_BRIGHTNESS_AUTO;
}

// Blocks while the queue (STATUS_LIGHTS_QUEUE_LENGTH entries) is full. Any status other than Ok is
// fatal, so a request is never silently dropped.
void status_lights_put(StatusLights* lights, const StatusLightsMessage* message) {
    kivo_check(lights != nullptr);
    kivo_check(kivo_message_queue_put(lights->message_queue, message, KivoWaitForever) == KivoStatusOk);
}

// A short write of the 12-byte command is fatal rather than retried.
void status_lights_send(StatusLights* lights, const StatusLightsCommand* command) {
    const size_t sent = intercom_tx(lights->intercom, IntercomChannelStatusLights, command, sizeof(*command),
                                    KivoWaitForever);
    kivo_check(sent == sizeof(*command), "Failed to send data");
}

void status_lights_send_brightness(StatusLights* lights, uint8_t percent) {
    StatusLightsCommand command = {};
    command.id = StatusLightsCommandIdSetBrightness;
    // Turns the percentage into a fraction: 40 becomes 0.40 and 100 becomes 1.0. The float's four
    // bytes fill argument[0 … 3], and the zeroed rest stays zero.
    const float fraction = static_cast<float>(percent) * 0.01F;
    std::memcpy(command.argument, &fraction, sizeof(fraction));
    status_lights_send(lights, &command);
}

void status_lights_send_preset(StatusLights* lights, StatusLightsPreset preset, uint32_t color) {
    StatusLightsCommand command = {};
    command.id = StatusLightsCommandIdRunPreset;
    command.argument[0] = preset;
    // Writes the lowest byte first: 0xFF102030 gives argument bytes 1 … 4 = 0x30, 0x20, 0x10,
    // 0xFF.
    for (size_t i = 0; i < 4; ++i) {
        command.argument[1 + i] = static_cast<uint8_t>(color >> (8 * i)); // b, g, r, a
    }
    status_lights_send(lights, &command);
}

// The mapping comes from brightness_status_lights_auto. The log shows both the raw level and the
// level capped at LIGHT_SENSOR_LEVEL_MAX. In the tests, level 0 yields 5 and level 10 yields 90.
uint8_t status_lights_auto_brightness(const StatusLights* lights) {
    const uint8_t brightness = brightness_status_lights_auto(lights->light_level);
    kivo_log_print_format(
        KivoLogLevelDebug, kTag, "Light level: %d (clamped %d), brightness: %u", lights->light_level,
        lights->light_level > LIGHT_SENSOR_LEVEL_MAX ? LIGHT_SENSOR_LEVEL_MAX : lights->light_level,
        brightness);
    return brightness;
}

// Gives the percentage actually sent: the stored one, or, while automatic, the one derived from
// the last light level.
uint8_t status_lights_effective_brightness(const StatusLights* lights) {
    return lights->brightness == STATUS_LIGHTS_BRIGHTNESS_AUTO ? status_lights_auto_brightness(lights)
                                                               : lights->brightness;
}

void status_lights_save_brightness(uint8_t brightness) {
    if (json_config_write_single_int(STATUS_LIGHTS_CONFIG_PATH, STATUS_LIGHTS_CONFIG_KEY_BRIGHTNESS,
                                     brightness) != JsonConfigStatusOk) {
        kivo_log_print_format(KivoLogLevelError, kTag, "Failed to save brightness");
    }
}

// Runs only on the service thread, so the state fields need no lock.
void status_lights_handle(StatusLights* lights, StatusLightsMessage* message) {
    switch (message->type) {
    case StatusLightsMessageTypeSetBrightness:
        // The stored setting is kept as is, even 255. Only the command carries the resolved
        // percentage.
        lights->brightness = message->set_brightness.brightness;
        if (message->set_brightness.do_save) {
            status_lights_save_brightness(lights->brightness);
        }
        // Switching to automatic sends the level-based value at once, using the last level
        // received. That level is 0 until a sensor event arrives.
        status_lights_send_brightness(lights, status_lights_effective_brightness(lights));
        break;
    case StatusLightsMessageTypeGetBrightness:
        *message->get_brightness = lights->brightness;
        break;
    case StatusLightsMessageTypeSetRunPreset:
        status_lights_send_preset(lights, message->run_preset.preset, message->run_preset.color);
        break;
    case StatusLightsMessageTypeLightSensorUpdate:
        lights->light_level = message->light_level;
        // With a manual setting the level is still recorded but nothing is sent, so a later switch
        // to automatic can use it.
        if (lights->brightness == STATUS_LIGHTS_BRIGHTNESS_AUTO) {
            status_lights_send_brightness(lights, status_lights_auto_brightness(lights));
        }
        break;
    default:
        kivo_crash("Unknown status lights message");
    }
}

// The event loop calls this when the queue has data, hence the zero timeout. The lock is released
// only after handling, so a waiting getter finds its answer already written.
void status_lights_queue_callback(void* object, void* context) {
    (void)object;
    auto* lights = static_cast<StatusLights*>(context);
    StatusLightsMessage message = {};
    kivo_check(kivo_message_queue_get(lights->message_queue, &message, 0) == KivoStatusOk);
    status_lights_handle(lights, &message);
    if (message.api_lock != nullptr) {
        kivo_api_lock_unlock(message.api_lock);
    }
}

// Runs in the light sensor service's thread: only hands the level on.
void status_lights_light_event_callback(const void* message, void* context) {
    // Events other than a level change are dropped here without touching the queue.
    const auto* event = static_cast<const LightSensorEvent*>(message);
    if (event->type != LightSensorEventTypeLightLevelChanged) {
        return;
    }
    StatusLightsMessage update = {};
    update.type = StatusLightsMessageTypeLightSensorUpdate;
    update.light_level = event->light_level;
    // Posting blocks this sensor thread while the status-lights queue is full.
    status_lights_put(static_cast<StatusLights*>(context), &update);
}

// The stored setting; a value that is neither a percentage nor automatic (a hand-edited or damaged file)
// falls back to automatic rather than reaching the fatal check of status_lights_set_brightness.
uint8_t status_lights_load_brightness(void) {
    // A missing file or key also yields this fallback, so a first boot without settings starts in
    // automatic mode.
    const int fallback = STATUS_LIGHTS_BRIGHTNESS_AUTO;
    int stored = fallback;
    (void)json_config_read_single_int(STATUS_LIGHTS_CONFIG_PATH, STATUS_LIGHTS_CONFIG_KEY_BRIGHTNESS, &stored,
                                      &fallback);
    if (!brightness_is_valid(stored)) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Invalid stored brightness %d, using auto", stored);
        return STATUS_LIGHTS_BRIGHTNESS_AUTO;
    }
    return static_cast<uint8_t>(stored);
}

} // namespace

// The check runs in the caller's thread, so a bad preset crashes there before anything is queued.
void status_lights_run_preset(StatusLights* lights, StatusLightsPreset preset, uint32_t color) {
    kivo_check(preset < StatusLightsPresetsCount);
    StatusLightsMessage message = {};
    message.type = StatusLightsMessageTypeSetRunPreset;
    message.run_preset.preset = preset;
    message.run_preset.color = color;
    status_lights_put(lights, &message);
}

// A uint8_t already caps at 255, so this check catches exactly 101 … 254.
void status_lights_set_brightness(StatusLights* lights, uint8_t brightness) {
    kivo_check(brightness_is_valid(brightness));
    StatusLightsMessage message = {};
    message.type = StatusLightsMessageTypeSetBrightness;
    message.set_brightness.brightness = brightness;
    // Every brightness set through this call is written to the settings file by the service
    // thread.
    message.set_brightness.do_save = true;
    status_lights_put(lights, &message);
}

// Makes a round trip through the queue, so the answer reflects every request queued earlier. From
// the service thread it would wait on a message that thread never gets to handle.
uint8_t status_lights_get_brightness(StatusLights* lights) {
    uint8_t brightness = 0;
    StatusLightsMessage message = {};
    message.api_lock = kivo_api_lock_alloc_locked();
    message.type = StatusLightsMessageTypeGetBrightness;
    message.get_brightness = &brightness;
    status_lights_put(lights, &message);
    kivo_api_lock_wait_unlock_and_free(message.api_lock);
    return brightness;
}

// The service entry allocates the state and ties the queue to the event loop. It then subscribes
// to light levels, queues the stored brightness, publishes the record and runs the loop.
int32_t status_lights_srv(void* context) {
    (void)context;
    auto* lights = static_cast<StatusLights*>(kivo_malloc(sizeof(StatusLights)));
    lights->brightness = STATUS_LIGHTS_BRIGHTNESS_AUTO;
    lights->light_level = 0;
    lights->event_loop = kivo_event_loop_alloc();
    lights->message_queue = kivo_message_queue_alloc(STATUS_LIGHTS_QUEUE_LENGTH, sizeof(StatusLightsMessage));
    kivo_event_loop_subscribe_message_queue(lights->event_loop, lights->message_queue, KivoEventLoopEventIn,
                                            status_lights_queue_callback, lights);
    lights->intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));

    auto* light_events = static_cast<KivoPubSub*>(kivo_record_open(RECORD_LIGHT_SENSOR_EVENTS));
    (void)kivo_pubsub_subscribe(light_events, status_lights_light_event_callback, lights);

    // The boot setting goes through the queue like any request, so it is the first command the
    // co-processor receives. Because do_save is set, it is written back, replacing an invalid
    // stored value with 255.
    StatusLightsMessage initial = {};
    initial.type = StatusLightsMessageTypeSetBrightness;
    initial.set_brightness.brightness = status_lights_load_brightness();
    initial.set_brightness.do_save = true;
    status_lights_put(lights, &initial);

    // The record is created after the initial message is queued, so any request from an opener
    // lands behind it.
    kivo_record_create(RECORD_STATUS_LIGHTS, lights);
    kivo_event_loop_run(lights->event_loop);
    return 0;
}
