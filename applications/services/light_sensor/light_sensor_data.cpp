// SPDX-License-Identifier: Apache-2.0
#include "light_sensor_data.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <atomic>
#include <cmath>

namespace {

constexpr const char* kTag = "LightSensor";

} // namespace

// With these values a mean maps to round(10 · log(lux / 10) / log(1000)); for example 100 lux
// gives 10 · 1/3 = 3.33, which is level 3.
const LightSensorDataConfig light_sensor_data_default_config = {
    .window_size = 5,
    .light_level_max = 10,
    .lux_min = 10.0F,
    .lux_max = 10000.0F,
    .use_logarithmic_mapping = true,
};

LightSensorData* light_sensor_data_alloc(const LightSensorDataConfig* config) {
    kivo_check(config != nullptr && config->window_size > 0);
    kivo_check(config->lux_max > config->lux_min);
    // Logarithmic mapping takes log(lux_min), which is only defined for a positive value.
    kivo_check(!config->use_logarithmic_mapping || config->lux_min > 0.0F);
    auto* data = static_cast<LightSensorData*>(kivo_malloc(sizeof(LightSensorData)));
    data->config = *config;
    // The ring is owned by data and released in light_sensor_data_free; the config is copied, so
    // the caller's config need not outlive data.
    data->measurements = static_cast<float*>(kivo_malloc(sizeof(float) * config->window_size));
    for (size_t i = 0; i < config->window_size; ++i) {
        data->measurements[i] = config->lux_min;
    }
    data->measurement_index = 0;
    data->lux_mean = config->lux_min;
    data->lux_instant = config->lux_min;
    data->light_level = 0;
    return data;
}

void light_sensor_data_free(LightSensorData* data) {
    kivo_check(data != nullptr);
    kivo_free(data->measurements);
    kivo_free(data);
}

void light_sensor_data_add_measurement(LightSensorData* data, float lux) {
    kivo_check(data != nullptr);
    // The service's getters read lux_instant and lux_mean from other threads.
    std::atomic_ref<float>(data->lux_instant).store(lux, std::memory_order_relaxed);
    data->measurements[data->measurement_index] = lux;
    // The index wraps: with a window of 5, the write after slot 4 goes to slot 0 and overwrites
    // the oldest reading.
    data->measurement_index = (data->measurement_index + 1) % data->config.window_size;
    // The whole window is summed on every reading, so no running total carries rounding from one
    // reading to the next. Example: a fresh window of five 10-lux readings plus one 10000 gives a
    // sum of 10040 and a mean of 2008.
    float sum = 0.0F;
    for (size_t i = 0; i < data->config.window_size; ++i) {
        sum += data->measurements[i];
    }
    std::atomic_ref<float>(data->lux_mean)
        .store(sum / static_cast<float>(data->config.window_size), std::memory_order_relaxed);
    // The level logged here is the one from before this reading; light_level changes only in
    // light_sensor_data_update_light_level.
    kivo_log_print_format(KivoLogLevelTrace, kTag, "new Lux: %.2f. New sum: %.2f. New mean: %.2f. level: %d",
                          static_cast<double>(lux), static_cast<double>(sum),
                          static_cast<double>(data->lux_mean), data->light_level);
}

uint8_t light_sensor_data_map_lux(const LightSensorDataConfig* config, float lux) {
    kivo_check(config != nullptr);
    // Written so that NaN ends up at lux_min too.
    const float clamped =
        lux > config->lux_max ? config->lux_max : (lux >= config->lux_min ? lux : config->lux_min);
    const float level_max = static_cast<float>(config->light_level_max);
    float value = 0.0F;
    if (config->use_logarithmic_mapping) {
        // Example: 1000 lux gives 10 · (log 1000 − log 10) / (log 10000 − log 10) = 10 · 2/3 =
        // 6.67.
        value = level_max * (std::log(clamped) - std::log(config->lux_min)) /
                (std::log(config->lux_max) - std::log(config->lux_min));
    } else {
        value = level_max * (clamped - config->lux_min) / (config->lux_max - config->lux_min);
    }
    // Because lux was clamped first, value already lies in [0, level_max] in exact arithmetic;
    // this guard keeps the cast to uint8_t in range when float rounding strays past an end.
    if (value < 0.0F) {
        value = 0.0F;
    } else if (value > level_max) {
        value = level_max;
    }
    // Example: 14 lux maps to 0.49 and becomes level 0, while 14.3 lux maps to 0.52 and becomes
    // level 1.
    const auto level = static_cast<uint8_t>(std::round(value));
    kivo_log_print_format(KivoLogLevelTrace, kTag, "Light mapping: lux=%.2f -> level=%d (mode=%s)",
                          static_cast<double>(clamped), level,
                          config->use_logarithmic_mapping ? "logarithmic" : "linear");
    return level;
}

uint8_t light_sensor_data_update_light_level(LightSensorData* data) {
    kivo_check(data != nullptr);
    // The mean is mapped, not lux_instant, so one reading moves the mapped value by only a fifth
    // of its difference from the reading it replaces.
    data->light_level = light_sensor_data_map_lux(&data->config, data->lux_mean);
    return data->light_level;
}
