// SPDX-License-Identifier: Apache-2.0
// The light sensor service thread: one reading per timer tick, and an event whenever the level moves.

#include "light_sensor_i.h"

#include "applications_entries.h"
#include "kivo_hal_light_sensor.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <atomic>

namespace {

constexpr const char* kTag = "LightSensor";

// Set once the service has started. The getters read the fields without a lock: the service is the only
// writer and a stale value is acceptable to their callers; the fields they read are accessed atomically so
// that no read is torn.
std::atomic<LightSensor*> g_light_sensor = nullptr;

LightSensor* light_sensor_instance() {
    LightSensor* instance = g_light_sensor.load(std::memory_order_acquire);
    kivo_check(instance != nullptr, "Light sensor service not started");
    return instance;
}

void light_sensor_tick(void* context) {
    auto* sensor = static_cast<LightSensor*>(context);
    if (!sensor->sensor_alive) {
        return;
    }
    float lux = 0.0F;
    if (!kivo_hal_light_sensor_read_lux(&kivo_hal_i2c_handle_bus1, &lux)) {
        kivo_log_print_format(KivoLogLevelError, kTag, "Failed to read light sensor");
        return;
    }
    kivo_log_print_format(KivoLogLevelTrace, kTag, "Light sensor: %.2f lux", static_cast<double>(lux));
    light_sensor_data_add_measurement(sensor->data, lux);
    std::atomic_ref<uint8_t>(sensor->light_level)
        .store(light_sensor_data_update_light_level(sensor->data), std::memory_order_relaxed);
    if (sensor->light_level != sensor->light_level_previous) {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Light level changed: %u -> %u",
                              sensor->light_level_previous, sensor->light_level);
        LightSensorEvent event = {};
        event.type = LightSensorEventTypeLightLevelChanged;
        event.light_level = sensor->light_level;
        kivo_pubsub_publish(sensor->pubsub, &event);
        sensor->light_level_previous = sensor->light_level;
    }
}

} // namespace

float light_sensor_get_lux(void) {
    return std::atomic_ref<float>(light_sensor_instance()->data->lux_mean).load(std::memory_order_relaxed);
}

float light_sensor_get_lux_instant(void) {
    return std::atomic_ref<float>(light_sensor_instance()->data->lux_instant).load(std::memory_order_relaxed);
}

uint8_t light_sensor_get_light_level(void) {
    return std::atomic_ref<uint8_t>(light_sensor_instance()->light_level).load(std::memory_order_relaxed);
}

bool light_sensor_get_raw_data(LightSensorLightWavelength wavelength, uint16_t* data) {
    kivo_check(wavelength == LightSensorLightWavelength600nm ||
               wavelength == LightSensorLightWavelength840nm);
    kivo_check(data != nullptr);
    (void)light_sensor_instance();
    return kivo_hal_light_sensor_read_raw(&kivo_hal_i2c_handle_bus1,
                                          static_cast<KivoHalLightSensorLightWavelength>(wavelength), data);
}

int32_t light_sensor_srv(void* context) {
    (void)context;
    // A restarted device (tests run many in one process) must not see the previous run's service.
    g_light_sensor.store(nullptr, std::memory_order_release);
    // The sensor shares its bus with the charger: start once the power service is up.
    (void)kivo_record_open("power");
    kivo_record_close("power");

    auto* sensor = static_cast<LightSensor*>(kivo_malloc(sizeof(LightSensor)));
    sensor->data = light_sensor_data_alloc(&light_sensor_data_default_config);
    // Subscribers start from level 0 (they read the level before the first reading), so the first
    // reading is announced whatever it is: a bright room must not leave them at 0.
    sensor->light_level_previous = LIGHT_SENSOR_LEVEL_NONE;
    sensor->light_level = 0;
    sensor->event_loop = kivo_event_loop_alloc();
    sensor->timer = kivo_event_loop_timer_alloc(sensor->event_loop, light_sensor_tick,
                                                KivoEventLoopTimerTypePeriodic, sensor);
    sensor->pubsub = kivo_pubsub_alloc();
    // Subscribers may read the current level as soon as they have the hub.
    g_light_sensor.store(sensor, std::memory_order_release);
    kivo_record_create(RECORD_LIGHT_SENSOR_EVENTS, sensor->pubsub);
    kivo_event_loop_timer_start(sensor->timer, LIGHT_SENSOR_TICK_MS);

    sensor->sensor_alive = kivo_hal_light_sensor_init(&kivo_hal_i2c_handle_bus1);
    if (!sensor->sensor_alive) {
        kivo_log_print_format(KivoLogLevelError, kTag, "Failed to initialize light sensor");
    }

    kivo_event_loop_run(sensor->event_loop);
    return 0;
}
