// SPDX-License-Identifier: Apache-2.0
// The board command "light_sensor" in a real shell.

#include "light_sensor.h"

#include "kivo_hal_light_sensor.h"

#include <bh1730_sensor.h>
#include <cli_shell_fixture.h>
#include <device_test.h>
#include <gtest/gtest.h>

namespace {

// Registers only "light_sensor" in a fresh registry, sends it once through a shell session and
// returns all the shell printed.
std::string run_light_sensor_command() {
    std::string output;
    host_test::run_device([&] {
        CliRegistry* registry = cli_registry_alloc();
        cli_registry_add_command(registry, "light_sensor", CliCommandFlagDefault, light_sensor_cli_command,
                                 nullptr);
        {
            // The inner block ends the session before the registry it uses is freed.
            cli_test::ShellSession session(registry);
            output = session.exchange("light_sensor\r");
        }
        cli_registry_free(registry);
    });
    return output;
}

TEST(LightSensorCli, PrintsBothChannelsAndTheIlluminance) {
    host::Bh1730Sensor& sensor = host::light_sensor();
    sensor.reset();
    sensor.set_raw(1000, 100);
    host::attach_light_sensor(true);
    // The command reads what the service started; here the test starts the sensor itself.
    host_test::run_device([] { ASSERT_TRUE(kivo_hal_light_sensor_init(&kivo_hal_i2c_handle_bus1)); });
    const std::string output = run_light_sensor_command();
    host::attach_light_sensor(false);
    // The ratio 100/1000 = 0.1 lies in the first band: 1290 − 2.733·100 = 1016.7, times 102.6 /
    // 102.5696 is about 1017.0, printed with two decimals.
    EXPECT_NE(output.find("data0: 1000\r\ndata1: 100\r\nlux  : 1017.00\r\n"), std::string::npos) << output;
}

TEST(LightSensorCli, ReportsASensorThatDoesNotAnswer) {
    host::attach_light_sensor(false);
    const std::string output = run_light_sensor_command();
    EXPECT_NE(output.find("Error: Can't reach sensor via I2C.\r\n"), std::string::npos) << output;
    // No value lines follow the error, because the command returns at the first failed read.
    EXPECT_EQ(output.find("data0"), std::string::npos) << output;
}

} // namespace
