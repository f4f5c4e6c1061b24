// SPDX-License-Identifier: Apache-2.0
// The board command "light_sensor": reads the sensor directly, beside the service.

#include "light_sensor.h"

#include "kivo_hal_light_sensor.h"

#include "core/thread.h"

// Prints raw readings of the visible and infrared channels and the illuminance, read straight from
// the sensor on bus 1 rather than the service's averaged values; the arguments are ignored.
void light_sensor_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    (void)context;
    uint16_t data0 = 0;
    uint16_t data1 = 0;
    float lux = 0.0F;
    const KivoHalI2cBusHandle* bus = &kivo_hal_i2c_handle_bus1;
    // The || chain stops at the first failed read, so an unreachable sensor prints only the error
    // line and no values.
    if (!kivo_hal_light_sensor_read_raw(bus, KivoHalLightSensorLightWavelength600nm, &data0) ||
        !kivo_hal_light_sensor_read_raw(bus, KivoHalLightSensorLightWavelength840nm, &data1) ||
        !kivo_hal_light_sensor_read_lux(bus, &lux)) {
        kivo_puts("Error: Can't reach sensor via I2C.\r");
        return;
    }
    kivo_printf("data0: %d\r\n", data0);
    kivo_printf("data1: %d\r\n", data1);
    kivo_printf("lux  : %.2f\r\n", static_cast<double>(lux));
}
