// SPDX-License-Identifier: Apache-2.0
#pragma once

// The light sensor service "LightSensorSrv": reads the ambient light once a second, averages the last five
// readings and announces every change of the light level (0 dark … 10 bright) on the hub
// "light_sensor_events". Outputs whose stored brightness is automatic (255) follow the level.

#include "cli_command.h"

#include "core/kivo_string.h"

#include <stdbool.h>
#include <stdint.h>

#define RECORD_LIGHT_SENSOR_EVENTS "light_sensor_events"

#define LIGHT_SENSOR_LEVEL_MAX 10

typedef enum : uint8_t {
    LightSensorEventTypeLightLevelChanged = 0,
} LightSensorEventType;

// Published on "light_sensor_events"; subscribers' callbacks run in the light sensor service's thread.
typedef struct {
    LightSensorEventType type;
    uint8_t light_level; // 0 … 10
} LightSensorEvent;

typedef enum : uint8_t {
    LightSensorLightWavelength600nm = 0, // channel 0, visible
    LightSensorLightWavelength840nm = 1, // channel 1, infrared
} LightSensorLightWavelength;

#ifdef __cplusplus
extern "C" {
#endif

// The service's current values, read without a lock from any thread (a stale value is fine). Only once the
// service has started: calling them earlier is fatal.
float light_sensor_get_lux(void);         // mean of the window, lux
float light_sensor_get_lux_instant(void); // last reading, lux
uint8_t light_sensor_get_light_level(void);

// Reads one raw channel from the sensor at once. false when the sensor does not answer. Threads only.
bool light_sensor_get_raw_data(LightSensorLightWavelength wavelength, uint16_t* data);

// The board command "light_sensor": prints both raw channels and the illuminance.
void light_sensor_cli_command(PipeSide* pipe, KivoString* args, void* context);

#ifdef __cplusplus
}
#endif
