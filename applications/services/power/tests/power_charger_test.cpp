// SPDX-License-Identifier: Apache-2.0
// The charger on the bus: configuration, interrupt, presence, client calls and the power paths.

#include "power_test_fixture.h"

#include "kivo_hal_i2c.h"

#include <intercom_wires.h>

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace power_test {
namespace {

// Searches the device log of the last run, so it is called after run_with_power returns.
bool logged(const std::string& text) {
    return host_test::device_log().find(text) != std::string::npos;
}

// Writes one register of the charger model straight over bus 0, without going through the service.
void poke(uint8_t reg, uint8_t value) {
    ASSERT_TRUE(host::i2c_bus(0).write(host::ChargerModel::kAddress7, reg, &value, 1));
}

// Register contents after start-up; the masked checks look only at the bits the service sets.
TEST(PowerCharger, StartUp_ConfiguresCharger) {
    run_with_power([](Device& device) {
        host::ChargerModel& charger = host::charger();
        EXPECT_EQ(charger.reg(0x10) & 0x0F, 0x08); // watchdog reset, watchdog off
        EXPECT_EQ(charger.reg(0x28), 0xFE);
        EXPECT_EQ(charger.reg(0x29), 0xFF);
        EXPECT_EQ(charger.reg(0x2B), 0xFF);
        EXPECT_EQ(charger.reg(0x2E), 0x80);
        EXPECT_EQ(charger.reg(0x12) & 0x10, 0x10);
        EXPECT_EQ(charger.reg(0x14) & 0xA2, 0xA0);
        EXPECT_EQ(charger.reg(0x17), 0x72);
        EXPECT_EQ(charger.reg(0x18), 0x34);
        EXPECT_EQ(charger.reg16(0x06), 50);  // 500 mA input
        EXPECT_EQ(charger.reg16(0x03), 150); // 1500 mA charge
        EXPECT_EQ(charger.reg16(0x01), 420); // 4200 mV
        EXPECT_TRUE(power_is_battery_ready(device.power));
        EXPECT_FALSE(power_is_usb_connected(device.power));
    });
    // The charger's identification line as logged, colour reset code included.
    EXPECT_TRUE(logged("[bq25798] \033[0mret: 1 pn: 3 rev: 1"));
    EXPECT_TRUE(logged("Charger is ready"));
    EXPECT_TRUE(logged("Battery is present"));
    EXPECT_TRUE(logged("Running event loop"));
}

// With no charger on the bus the service still runs, but reports zero figures and publishes no
// events.
TEST(PowerCharger, Absent_ServiceRunsWithoutFigures) {
    Options options;
    options.charger_alive = false;
    run_with_power(
        [](Device& device) {
            run_seconds(3);
            PowerInfo info = {};
            power_get_info(device.power, &info);
            EXPECT_EQ(info.charge, 0);
            EXPECT_EQ(info.voltage_battery, 0.0f);
            EXPECT_FALSE(power_is_battery_ready(device.power));
            EXPECT_EQ(device.events(), std::vector<PowerEventType>{});
        },
        options);
    EXPECT_TRUE(logged("Charger is absent"));
    EXPECT_TRUE(logged("Battery is not present"));
}

TEST(PowerCharger, Interrupt_UsbPlugRewritesLimitAndAnnounces) {
    run_with_power([](Device& device) {
        poke(0x06, 0x00); // clobber the input limit and the ADC switch
        poke(0x2E, 0x00);
        // The plug raises the charger's interrupt, whose handling restores both clobbered
        // registers.
        host::charger().set_usb({true, 5000, 400});
        kivo_delay_tick(10); // well before the next tick
        // Exactly one event, produced by the interrupt rather than a periodic tick.
        EXPECT_EQ(device.take_events(), std::vector<PowerEventType>{PowerEventUsbConnectionStateUpdate});
        EXPECT_EQ(host::charger().reg16(0x06), 50);
        EXPECT_EQ(host::charger().reg(0x2E), 0x80);
        EXPECT_TRUE(power_is_usb_connected(device.power));
        host::charger().set_usb({false, 0, 0});
        kivo_delay_tick(10);
        EXPECT_EQ(device.take_events(), std::vector<PowerEventType>{PowerEventUsbConnectionStateUpdate});
        EXPECT_FALSE(power_is_usb_connected(device.power));
    });
    EXPECT_TRUE(logged("Charger Interrupt flags: 00000001"));
    EXPECT_TRUE(logged("\tVbus present"));
}

// Presence is read on each tick: one tick after each change the ready state follows, and Present
// is published after NotPresent.
TEST(PowerCharger, BatteryPresence_FollowsTheCharger) {
    run_with_power([](Device& device) {
        host::ChargerModel::Battery battery = host::charger().battery();
        battery.present = false;
        host::charger().set_battery(battery);
        run_seconds(1);
        EXPECT_FALSE(power_is_battery_ready(device.power));
        battery.present = true;
        host::charger().set_battery(battery);
        run_seconds(1);
        EXPECT_TRUE(power_is_battery_ready(device.power));
        const auto events = device.events();
        const auto not_present = std::find(events.begin(), events.end(), PowerEventBatteryNotPresent);
        ASSERT_NE(not_present, events.end());
        EXPECT_NE(std::find(not_present, events.end(), PowerEventBatteryPresent), events.end());
    });
    EXPECT_TRUE(logged("Battery is ready"));
}

// A negative die temperature and a discharge current come back as signed values, and the
// thermistor figure comes back as set.
TEST(PowerCharger, Figures_SignedDieTemperatureAndCurrents) {
    Options options;
    options.battery.die_celsius = -12.5f;
    options.battery.current_ma = -750;
    options.battery.ts_percent = 60.0f;
    run_with_power(
        [](Device& device) {
            run_seconds(1);
            PowerInfo info = {};
            power_get_info(device.power, &info);
            EXPECT_EQ(info.temperature_charger, -12.5f);
            EXPECT_EQ(info.current_battery, -750);
            EXPECT_NEAR(info.temperature_battery, 60.0f, 0.1f);
            // The start-up limits: 500 mA input and 1500 mA charge.
            EXPECT_EQ(info.charge_ilim_usb, 500u);
            EXPECT_EQ(info.charge_ilim_battery, 1500u);
            EXPECT_TRUE(info.charge_enabled);
        },
        options);
}

TEST(PowerCharger, ClientCalls_ChargeEnableAndCurrent) {
    run_with_power([](Device& device) {
        // Client calls write the charger at once: the registers change before any tick, and the
        // info follows at the next one.
        power_charge_enable(device.power, false);
        EXPECT_EQ(host::charger().reg(0x0F) & 0x20, 0);
        power_set_charge_current(device.power, 1000);
        EXPECT_EQ(host::charger().reg16(0x03), 100);
        run_seconds(1);
        PowerInfo info = {};
        power_get_info(device.power, &info);
        EXPECT_FALSE(info.charge_enabled);
        EXPECT_EQ(info.charge_ilim_battery, 1000u);
        power_charge_enable(device.power, true);
        EXPECT_EQ(host::charger().reg(0x0F) & 0x20, 0x20);
    });
}

// Refused while USB is present, with nothing written to the power switch; once unplugged the call
// succeeds and a single Off is written.
TEST(PowerCharger, Off_RefusedWhileUsbPowered) {
    Options options;
    options.usb.present = true;
    run_with_power(
        [](Device& device) {
            EXPECT_FALSE(power_off(device.power));
            EXPECT_TRUE(host::charger().power_switch_writes().empty());
            host::charger().set_usb({false, 0, 0});
            kivo_delay_tick(10);
            EXPECT_TRUE(power_off(device.power));
            kivo_delay_tick(10);
            EXPECT_EQ(host::charger().power_switch_writes(),
                      std::vector<host::ChargerModel::PowerSwitch>{host::ChargerModel::PowerSwitch::Off});
            EXPECT_EQ(host::charger().reg(0x11) & 0x07, 0x05); // SDRV_DLY and SDRV_CTRL = off
        },
        options);
}

// Each 917 reboot pulses the co-processor reset once, the DFU one with the boot loader flag, and
// the service keeps serving afterwards.
TEST(PowerCharger, Reboot917_PulsesTheCoprocessorResetAndReturns) {
    host::ResetLine::Pulses normal;
    host::ResetLine::Pulses boot_loader;
    run_with_power([&](Device& device) {
        (void)host::intercom_wires().reset.peer_take();
        power_reboot(device.power, PowerRebootNormal917);
        normal = host::intercom_wires().reset.peer_take();
        power_reboot(device.power, PowerRebootDfu917);
        boot_loader = host::intercom_wires().reset.peer_take();
        EXPECT_TRUE(power_is_battery_ready(device.power)); // still serving
    });
    EXPECT_EQ(normal.count, 1u);
    EXPECT_FALSE(normal.boot_loader);
    EXPECT_EQ(boot_loader.count, 1u);
    EXPECT_TRUE(boot_loader.boot_loader);
}

TEST(PowerChargerDeathTest, Misuse_AndPowerPaths) {
    // 1501 mA is one above the 1500 mA limit and is fatal; failed checks exit with code 86.
    EXPECT_EXIT(run_with_power([](Device& device) { power_set_charge_current(device.power, 1501); }),
                testing::ExitedWithCode(86), "charge current too high");
    EXPECT_EXIT(run_with_power([](Device& device) { power_get_info(device.power, nullptr); }),
                testing::ExitedWithCode(86), "\\[CRASH\\]\\[test\\] kivo_check failed");
    // The charger ignores the reset here: the device notices after 100 ms.
    EXPECT_EXIT(run_with_power([](Device& device) { power_reboot(device.power, PowerRebootHardware); }),
                testing::ExitedWithCode(86), "Should never happen");
    // A DFU reboot of the microcontroller exits with code 0 after logging the boot loader.
    EXPECT_EXIT(run_with_power([](Device& device) { power_reboot(device.power, PowerRebootDfuU5); }),
                testing::ExitedWithCode(0), "DFU boot loader");
    // The microcontroller alone restarts: the co-processor's reset line stays.
    EXPECT_EXIT(run_with_power([](Device& device) {
                    report_device_reset();
                    power_reboot(device.power, PowerRebootNormalU5);
                }),
                testing::ExitedWithCode(0), "device reset, co-processor resets: 0");
}

} // namespace
} // namespace power_test
