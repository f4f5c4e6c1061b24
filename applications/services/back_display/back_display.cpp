// SPDX-License-Identifier: Apache-2.0
// The back display service thread: frames, contrast and sleep requests arrive as custom events of its
// loop; the frame signal of the panel paces what goes out.

#include "back_display_i.h"

#include "applications_entries.h"
#include "brightness_levels.h"
#include "json_config.h"
#include "light_sensor.h"
#include "ssd1320.h"

#include "kivo_hal_gpio.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/thread.h"

#include <utility>

// Packed frames go to the panel driver as they are, so the service's sizes must equal the
// driver's.
static_assert(BACK_DISPLAY_WIDTH == SSD1320_WIDTH && BACK_DISPLAY_HEIGHT == SSD1320_HEIGHT);
static_assert(BACK_DISPLAY_FRAME_SIZE == SSD1320_FRAME_SIZE);

namespace {

constexpr const char* kTag = "BackDisplay";

void lock(KivoMutex* mutex) {
    // A failed acquire is fatal instead of going on without the lock.
    kivo_check(kivo_mutex_acquire(mutex, KivoWaitForever) == KivoStatusOk);
}

void unlock(KivoMutex* mutex) {
    kivo_check(kivo_mutex_release(mutex) == KivoStatusOk);
}

// property_mutex held.
uint8_t back_display_contrast_locked(const BackDisplaySrv* display) {
    // Automatic uses the contrast kept from the last light level; otherwise the brightness maps to
    // contrast, for example 50 → 50 × 117 / 100 + 1 = 59.
    return display->brightness_override == BACK_DISPLAY_BRIGHTNESS_AUTO
               ? display->sensor_contrast
               : back_display_brightness_to_contrast(display->brightness_override);
}

void back_display_save_brightness(uint8_t brightness) {
    // A failed write is only logged; the brightness stays in effect in memory.
    if (json_config_write_single_int(BACK_DISPLAY_CONFIG_PATH, BACK_DISPLAY_CONFIG_KEY_BRIGHTNESS,
                                     brightness) != JsonConfigStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Failed to save brightness");
    }
}

// The stored setting; a number outside 0 … 255 (a hand-edited or damaged file) means automatic.
uint8_t back_display_load_brightness(void) {
    const int fallback = BACK_DISPLAY_BRIGHTNESS_AUTO;
    // stored starts at the fallback as well, so it is automatic whether or not the read writes it;
    // the read's status is therefore not needed.
    int stored = fallback;
    (void)json_config_read_single_int(BACK_DISPLAY_CONFIG_PATH, BACK_DISPLAY_CONFIG_KEY_BRIGHTNESS, &stored,
                                      &fallback);
    // Examples: 300 or -4 give automatic (255); 150 is kept as stored, and the contrast mapping
    // caps it as 100.
    if (stored < 0 || stored > BACK_DISPLAY_BRIGHTNESS_AUTO) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Invalid stored brightness %d, using auto", stored);
        return BACK_DISPLAY_BRIGHTNESS_AUTO;
    }
    return static_cast<uint8_t>(stored);
}

// Service thread. The properties are copied under the mutex and the panel and the file are reached after
// it, so that the light sensor's thread and clients never wait for a transfer or a file write.
void back_display_custom_event_callback(uint32_t events, void* context) {
    auto* display = static_cast<BackDisplaySrv*>(context);
    if ((events & BackDisplayEventNewFrame) != 0) {
        // Swapped under the mutex so that a draw packing into draw_buffer never writes the buffer
        // about to be sent; the buffer sent last becomes the new draw buffer.
        lock(display->buffers_mutex);
        std::swap(display->send_buffer, display->draw_buffer);
        unlock(display->buffers_mutex);
        display->dirty = true;
    }
    // Handled after the swap, so a new frame and a signal in one wake-up send the new frame. Two
    // draws before a signal: if both pack before the loop runs, the flags merge and the second
    // overwrites the first; otherwise each is swapped in turn. Either way only the last is sent.
    if ((events & BackDisplayEventFrameSignal) != 0 && display->dirty) {
        ssd1320_draw(display->send_buffer);
        display->dirty = false;
    }
    const uint32_t property_events =
        BackDisplayEventApplyContrast | BackDisplayEventApplySleep | BackDisplayEventSaveBrightness;
    if ((events & property_events) == 0) {
        return;
    }
    lock(display->property_mutex);
    // One snapshot of all three properties, so contrast, sleep and the saved value agree with each
    // other.
    const uint8_t contrast = back_display_contrast_locked(display);
    const uint8_t brightness = display->brightness_override;
    const bool asleep = display->sleep_holders != 0;
    unlock(display->property_mutex);
    if ((events & BackDisplayEventApplyContrast) != 0) {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Contrast %u", static_cast<unsigned>(contrast));
        ssd1320_set_contrast(contrast);
    }
    if ((events & BackDisplayEventApplySleep) != 0) {
        ssd1320_sleep_mode(asleep);
    }
    // Last of the property steps, so the file is written after the contrast has gone out.
    if ((events & BackDisplayEventSaveBrightness) != 0) {
        back_display_save_brightness(brightness);
    }
}

// Runs in the light sensor service's thread: stores the contrast and hands the rest on.
void back_display_light_event_callback(const void* message, void* context) {
    const auto* event = static_cast<const LightSensorEvent*>(message);
    // Other light sensor events are ignored.
    if (event->type != LightSensorEventTypeLightLevelChanged) {
        return;
    }
    auto* display = static_cast<BackDisplaySrv*>(context);
    lock(display->property_mutex);
    // Stored even while the brightness is fixed; the event then resends the fixed contrast, and a
    // later switch to automatic uses this level at once.
    display->sensor_contrast = back_display_sensor_level_to_contrast(event->light_level);
    unlock(display->property_mutex);
    kivo_event_loop_set_custom_event(display->event_loop, BackDisplayEventApplyContrast);
}

// Interrupt of the panel's frame signal.
void back_display_frame_signal_isr(void* context) {
    auto* display = static_cast<BackDisplaySrv*>(context);
    // The interrupt only sets the event bit; the transfer happens in the service thread.
    kivo_event_loop_set_custom_event(display->event_loop, BackDisplayEventFrameSignal);
}

BackDisplaySrv* back_display_alloc(void) {
    auto* display = static_cast<BackDisplaySrv*>(kivo_malloc(sizeof(BackDisplaySrv)));
    display->event_loop = kivo_event_loop_alloc();
    display->buffers_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    display->property_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    display->send_buffer = display->data[0];
    display->draw_buffer = display->data[1];
    display->dirty = false;
    // Loaded before anything uses brightness_override; sensor_contrast starts at level 0 (contrast
    // 7) until the first light event.
    display->brightness_override = back_display_load_brightness();
    display->sensor_contrast = back_display_sensor_level_to_contrast(0);
    display->sleep_holders = 0;

    display->light_sensor_events = static_cast<KivoPubSub*>(kivo_record_open(RECORD_LIGHT_SENSOR_EVENTS));
    (void)kivo_pubsub_subscribe(display->light_sensor_events, back_display_light_event_callback, display);
    kivo_event_loop_set_custom_event_callback(display->event_loop, back_display_custom_event_callback,
                                              display);

    ssd1320_init();
    ssd1320_set_contrast(back_display_contrast_locked(display)); // no other thread knows the display yet
    // The frame interrupt is enabled last, once the loop and its callback exist for it to signal.
    kivo_hal_gpio_init(&gpio_back_display_frame, KivoHalGpioModeInterruptRise, KivoHalGpioPullNo);
    kivo_hal_gpio_add_int_callback(&gpio_back_display_frame, back_display_frame_signal_isr, display);
    return display;
}

} // namespace

void back_display_pack(const uint8_t* frame, uint8_t* packed) {
    // Pixels 2i and 2i+1 form byte i; for example left 0x12 and right 0xF0 give 0xF0 | 0x01 =
    // 0xF1.
    for (size_t i = 0; i < BACK_DISPLAY_FRAME_SIZE; ++i) {
        const uint8_t left = frame[2 * i];
        const uint8_t right = frame[2 * i + 1];
        packed[i] = static_cast<uint8_t>((right & 0xF0) | (left >> 4));
    }
}

uint8_t back_display_brightness_to_contrast(uint8_t brightness) {
    return brightness_back_display_manual_contrast(brightness);
}

uint8_t back_display_sensor_level_to_contrast(uint8_t level) {
    return brightness_back_display_auto_contrast(level);
}

uint32_t back_display_get_width(void) {
    return BACK_DISPLAY_WIDTH;
}

uint32_t back_display_get_height(void) {
    return BACK_DISPLAY_HEIGHT;
}

void back_display_draw(BackDisplaySrv* display, const uint8_t* frame) {
    kivo_check(display != nullptr && frame != nullptr);
    lock(display->buffers_mutex);
    // Packing in the caller's thread under the mutex is what copies the frame before the call
    // returns.
    back_display_pack(frame, display->draw_buffer);
    unlock(display->buffers_mutex);
    kivo_event_loop_set_custom_event(display->event_loop, BackDisplayEventNewFrame);
}

void back_display_set_brightness(BackDisplaySrv* display, uint8_t brightness) {
    kivo_check(display != nullptr);
    lock(display->property_mutex);
    display->brightness_override = brightness;
    unlock(display->property_mutex);
    // The loop handles contrast before saving, so the new contrast goes out before the file write.
    kivo_event_loop_set_custom_event(display->event_loop,
                                     BackDisplayEventSaveBrightness | BackDisplayEventApplyContrast);
}

uint8_t back_display_get_brightness(BackDisplaySrv* display) {
    kivo_check(display != nullptr);
    lock(display->property_mutex);
    const uint8_t brightness = display->brightness_override;
    unlock(display->property_mutex);
    return brightness;
}

void back_display_sleep_mode(BackDisplaySrv* display, bool sleep) {
    kivo_check(display != nullptr);
    lock(display->property_mutex);
    // A counter, not a flag: after two sleeps and one wake one holder remains and the panel stays
    // asleep.
    if (sleep) {
        ++display->sleep_holders;
    } else if (display->sleep_holders > 0) {
        --display->sleep_holders;
    } else {
        // Without this floor one stray wake would keep the panel awake through the next client's sleep.
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Wake without a sleep request");
    }
    unlock(display->property_mutex);
    // Sent on a stray wake too, so the panel's current sleep state is sent again.
    kivo_event_loop_set_custom_event(display->event_loop,
                                     BackDisplayEventApplySleep | BackDisplayEventSaveBrightness);
}

int32_t back_display_srv(void* context) {
    (void)context;
    BackDisplaySrv* display = back_display_alloc();
    kivo_thread_set_current_priority(KivoThreadPriorityHigh);
    // The record is created only after allocation, so clients never see a half-built display.
    kivo_record_create(RECORD_BACK_DISPLAY, display);
    kivo_event_loop_run(display->event_loop);
    return 0;
}
