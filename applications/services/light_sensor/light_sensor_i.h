// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "light_sensor.h"
#include "light_sensor_data.h"

#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/pubsub.h"

#define LIGHT_SENSOR_TICK_MS 1000

typedef struct {
    KivoEventLoop* event_loop;
    // Timers
    KivoEventLoopTimer* timer; // periodic, LIGHT_SENSOR_TICK_MS
    // Hubs
    KivoPubSub* pubsub; // "light_sensor_events"
    // State
    LightSensorData* data;
    uint8_t light_level_previous; // last level announced; LIGHT_SENSOR_LEVEL_NONE before the first
    uint8_t light_level;          // current level
    bool sensor_alive;            // the sensor answered at start
} LightSensor;

// No level announced yet: the first reading is always news, whatever its level.
#define LIGHT_SENSOR_LEVEL_NONE 0xFF
