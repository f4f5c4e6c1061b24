// SPDX-License-Identifier: Apache-2.0
#pragma once

// The light sensor's window of readings and the mapping of its mean onto a light level. Belongs to one
// thread.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef struct {
    size_t window_size;
    uint8_t light_level_max;
    float lux_min;
    float lux_max;
    bool use_logarithmic_mapping;
} LightSensorDataConfig;

typedef struct {
    LightSensorDataConfig config;
    float* measurements;      // ring of window_size readings, lux
    size_t measurement_index; // next slot to write
    float lux_mean;           // lux
    float lux_instant;        // last reading, lux
    uint8_t light_level;      // of lux_mean
} LightSensorData;

// Five readings, levels 0 … 10 over 10 … 10000 lux on a logarithmic scale.
extern const LightSensorDataConfig light_sensor_data_default_config;

// The window starts full of lux_min readings, the level at 0. A window of 0 or a lux range that is empty
// (or not positive with logarithmic mapping) is fatal.
LightSensorData* light_sensor_data_alloc(const LightSensorDataConfig* config);
void light_sensor_data_free(LightSensorData* data);

// Stores the reading as lux_instant and in the ring, and recomputes lux_mean.
void light_sensor_data_add_measurement(LightSensorData* data, float lux);

// Maps lux_mean onto a level, stores it as light_level and returns it.
uint8_t light_sensor_data_update_light_level(LightSensorData* data);

// The level of an illuminance: clamped to [lux_min, lux_max], mapped, clamped to [0, light_level_max] and
// rounded to the nearest level (halves away from zero).
uint8_t light_sensor_data_map_lux(const LightSensorDataConfig* config, float lux);
