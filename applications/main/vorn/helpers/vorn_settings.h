// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status timer application's settings file, "/data/settings.json" in the application's own data
// folder: a formatted JSON object {"version": 0, "timer": {...}} holding the timer configuration.
//
// The file lives on the card, where anyone may edit it, so every number is brought into the range and onto
// the grid of the setup editors when it is read: the engine and the editors never see a value they could
// not have produced themselves.

#include "vorn_timer.h"

#include <stdbool.h>
#include <stdint.h>

#define VORN_SETTINGS_FILE_NAME "settings.json"
#define VORN_SETTINGS_VERSION 0

// The setup editors' ranges; values read from the file are clamped to them and snapped to their steps.
#define VORN_SETTINGS_TIME_MIN_MN 5u
#define VORN_SETTINGS_TIME_MAX_MN 1440u
#define VORN_SETTINGS_PHASE_MIN_MN 5u
#define VORN_SETTINGS_PHASE_MAX_MN 480u
#define VORN_SETTINGS_MINUTES_STEP 5u
#define VORN_SETTINGS_CYCLES_MIN 2u
#define VORN_SETTINGS_CYCLES_MAX 35u

struct VornSettings {
    VornTimerConfig timer_config;
};

// Reads the file into `settings`. False when the file is missing or empty, cannot be read whole, is not
// JSON, lacks a key or has one of the wrong type, has a version other than 0 or an unknown mode word (the
// mode is compared without regard to case); `settings` is then left as it was. `enable_intervals` is
// neither read nor written.
bool vorn_settings_load(VornSettings* settings);

// Creates or truncates the file and writes the settings, the mode as its lower-case word. True when every
// byte was written.
bool vorn_settings_save(const VornSettings* settings);

// Brings the numbers of `config` into the editors' ranges and onto their steps (the nearest multiple of 5
// minutes). Returns true when something changed.
bool vorn_settings_sanitize(VornTimerConfig* config);
