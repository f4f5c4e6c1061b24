// SPDX-License-Identifier: Apache-2.0
#include "brightness_model.h"

#include "back_display.h"
#include "brightness_levels.h"
#include "front_display.h"
#include "status_lights.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <algorithm>

// Handles to the three output records. alloc opens them and free closes them.
struct BrightnessModel {
    // Records
    FrontDisplaySrv* front;
    BackDisplaySrv* back;
    StatusLights* lights;
};

// Records are opened front, back, then lights, and free closes them in the reverse order.
BrightnessModel* brightness_model_alloc(void) {
    auto* model = static_cast<BrightnessModel*>(kivo_malloc(sizeof(BrightnessModel)));
    model->front = static_cast<FrontDisplaySrv*>(kivo_record_open(RECORD_FRONT_DISPLAY));
    model->back = static_cast<BackDisplaySrv*>(kivo_record_open(RECORD_BACK_DISPLAY));
    model->lights = static_cast<StatusLights*>(kivo_record_open(RECORD_STATUS_LIGHTS));
    return model;
}

void brightness_model_free(BrightnessModel* model) {
    kivo_check(model != nullptr);
    kivo_record_close(RECORD_STATUS_LIGHTS);
    kivo_record_close(RECORD_BACK_DISPLAY);
    kivo_record_close(RECORD_FRONT_DISPLAY);
    kivo_free(model);
}

void brightness_model_set_auto_mode(BrightnessModel* model) {
    kivo_check(model != nullptr);
    // Storing BRIGHTNESS_AUTO in each output makes it follow the light level. get_mode reports
    // automatic from the back display's copy alone.
    back_display_set_brightness(model->back, BRIGHTNESS_AUTO);
    front_display_set_brightness(model->front, BRIGHTNESS_AUTO);
    status_lights_set_brightness(model->lights, BRIGHTNESS_AUTO);
}

uint8_t brightness_model_back_display_value(uint8_t percent) {
    // Percent 0 gives 5, 50 gives 5 + 47 = 52, and 100 gives 100.
    return static_cast<uint8_t>(5 + (95 * percent) / 100);
}

uint8_t brightness_model_front_display_value(uint8_t percent) {
    return static_cast<uint8_t>(25 + (75 * percent) / 100);
}

uint8_t brightness_model_status_lights_value(uint8_t percent) {
    return static_cast<uint8_t>(1 + (99 * percent) / 100);
}

uint8_t brightness_model_percent_from_back_display(uint8_t brightness) {
    const int clamped = std::clamp<int>(brightness, 5, 100);
    // Undoes the back display mapping, rounding up to a multiple of 5. Stored 52 gives 47 × 100 /
    // 95 = 49, then (49 + 4) / 5 × 5 = 50, so 50 percent comes back as 50. Values outside 5 … 100
    // are clamped first, so the automatic value 255 reads as 100.
    return static_cast<uint8_t>(((clamped - 5) * 100 / 95 + 4) / 5 * 5);
}

void brightness_model_set(BrightnessModel* model, uint8_t percent) {
    kivo_check(model != nullptr);
    // An out-of-range percentage leaves all three outputs as they were.
    if (percent > 100) {
        return;
    }
    back_display_set_brightness(model->back, brightness_model_back_display_value(percent));
    front_display_set_brightness(model->front, brightness_model_front_display_value(percent));
    status_lights_set_brightness(model->lights, brightness_model_status_lights_value(percent));
}

uint8_t brightness_model_get(BrightnessModel* model) {
    kivo_check(model != nullptr);
    // Only the back display is read, so the other two outputs are assumed to match it.
    return brightness_model_percent_from_back_display(back_display_get_brightness(model->back));
}

BrightnessMode brightness_model_get_mode(BrightnessModel* model) {
    kivo_check(model != nullptr);
    return back_display_get_brightness(model->back) == BRIGHTNESS_AUTO ? BrightnessModeAuto
                                                                       : BrightnessModeManual;
}

void brightness_model_format(BrightnessModel* model, KivoString* text) {
    kivo_check(text != nullptr);
    // No null check is needed here for model, because get_mode performs it.
    if (brightness_model_get_mode(model) == BrightnessModeAuto) {
        kivo_string_set_str(text, "Auto");
    } else {
        // %hhu prints the uint8_t percentage and %% adds a literal percent sign, for example
        // "50%".
        kivo_string_printf(text, "%hhu%%", brightness_model_get(model));
    }
}

const char* brightness_model_mode_name(BrightnessMode mode) {
    return mode == BrightnessModeAuto ? "Auto" : "Manual";
}
