// SPDX-License-Identifier: Apache-2.0
#pragma once

// The brightness setting of the settings application: automatic, or one manual percentage spread over the
// front display, the back display and the status lights. The back display's stored value decides what the
// model reports for all three. Belongs to the thread that allocated it.

#include "core/kivo_string.h"

#include <stdint.h>

typedef enum : uint8_t {
    BrightnessModeManual = 0,
    BrightnessModeAuto = 1,
} BrightnessMode;

typedef struct BrightnessModel BrightnessModel;

#ifdef __cplusplus
extern "C" {
#endif

// Opens the records "front_display", "back_display" and "status_lights" (waiting for them).
BrightnessModel* brightness_model_alloc(void);
void brightness_model_free(BrightnessModel* model);

// All three outputs follow the light level (each stores 255).
void brightness_model_set_auto_mode(BrightnessModel* model);
// A manual level, 0 … 100 percent; above 100 nothing changes. Back display 5 + 95p/100, front display
// 25 + 75p/100, status lights 1 + 99p/100.
void brightness_model_set(BrightnessModel* model, uint8_t percent);
// The back display's setting as a percentage, rounded up to a multiple of 5.
uint8_t brightness_model_get(BrightnessModel* model);
BrightnessMode brightness_model_get_mode(BrightnessModel* model);
// "Auto", or the percentage such as "50%".
void brightness_model_format(BrightnessModel* model, KivoString* text);
// "Manual" or "Auto".
const char* brightness_model_mode_name(BrightnessMode mode);

// The arithmetic of the model, for the outputs' stored values.
uint8_t brightness_model_back_display_value(uint8_t percent);
uint8_t brightness_model_front_display_value(uint8_t percent);
uint8_t brightness_model_status_lights_value(uint8_t percent);
uint8_t brightness_model_percent_from_back_display(uint8_t brightness);

#ifdef __cplusplus
}
#endif
