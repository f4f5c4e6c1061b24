// SPDX-License-Identifier: Apache-2.0
// The command "power" in a real shell.

#include "cli_shell_fixture.h"
#include "power_test_fixture.h"

#include "cli_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace power_test {
namespace {

// The exact help text the command prints for a missing or unknown subcommand; every line ends in
// "\r\n", because the shell's output is compared byte for byte.
const std::string kUsage =
    "Usage:\r\npower <cmd> <args>\r\nCmd list:\r\n\tinfo\t - power information\r\n"
    "\toff\t - shutdown power\r\n\treboot\t - reboot\r\n\tboot\t - reboot to DFU bootloader\r\n"
    "\tch\t - charge on/off\r\n\tch_current\t - charge current limit\r\n"
    "\tpd_info\t - USB PD info\r\n\tpd_set\t - Request USB PD profile\r\n";

// Sends one command line and returns only what the command itself printed: the echo of the line is
// stripped from the front and the prompt from the end. For example, "power" comes back as
// "power\r\n" + usage + "\r\n>: ", and only the usage text is returned.
std::string run(cli_test::ShellSession& session, const std::string& line) {
    std::string output = session.exchange(line + "\r", 50);
    const std::string echo = line + "\r\n";
    const std::string prompt = "\r\n>: ";
    EXPECT_EQ(output.substr(0, echo.size()), echo);
    EXPECT_GE(output.size(), echo.size() + prompt.size());
    // When the output is shorter than echo plus prompt, the subtraction below would wrap around as
    // unsigned, so the raw output is returned to let the failed expectations above show it.
    if (output.size() < echo.size() + prompt.size()) {
        return output;
    }
    EXPECT_EQ(output.substr(output.size() - prompt.size()), prompt);
    return output.substr(echo.size(), output.size() - echo.size() - prompt.size());
}

// Builds one listing row the way the service prints it: the key is left-aligned in 30 columns,
// then ": value\r\n". For example, line("state", "discharging") is "state", 25 spaces, ":
// discharging\r\n". snprintf cuts a row at 127 characters.
std::string line(const std::string& key, const std::string& value) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%-30s: %s\r\n", key.c_str(), value.c_str());
    return buffer;
}

// Registers only the "power" command in a new registry, then runs the body with a shell session on
// it while the power service is live.
void with_shell(const std::function<void(Device&, cli_test::ShellSession&)>& body, const Options& options) {
    run_with_power(
        [&](Device& device) {
            CliRegistry* registry = cli_registry_alloc();
            cli_registry_add_command_ex(registry, "power", CliCommandFlagDefault, power_cli_command, nullptr,
                                        2048);
            {
                // The session sits in its own block so that it is destroyed before the registry it
                // uses is freed.
                cli_test::ShellSession session(registry);
                body(device, session);
            }
            cli_registry_free(registry);
        },
        options);
}

// The whole "power info" listing is compared as one string, so both the order and the formatting
// of every row are checked. The model's battery values reappear as the voltage, current, NTC and
// temperature rows.
TEST(PowerCommand, Info_Listing) {
    Options options;
    options.battery = {true, 3644, -300, 50.0f, -5.5f};
    with_shell(
        [](Device&, cli_test::ShellSession& session) {
            // Lets one service tick pass, so the listing shows values the service has read from
            // the charger model.
            run_seconds(1);
            std::string expected =
                line("state", "discharging") + line("BAT.level", "45%") + line("BAT.voltage", "3644 mV") +
                line("BAT.current", "-300 mA") + line("BAT.NTC", "50.0%") + line("USB.voltage", "0 mV") +
                line("USB.current", "0 mA") + line("USB.current_limit", "500 mA") +
                line("charger.enabled", "1") + line("charger.current_limit", "1500 mA") +
                line("charger.temperature", "-5.5C") + line("charger.status_raw", "00, 00, 01, 00, 00") +
                line("charger.fault_raw", "00, 00");
            // Each of these 13 fault flags prints as its own row, prefixed "charger.fault.", in
            // this order and with value 0.
            for (const char* name :
                 {"IBAT_REG", "VBUS_OVP", "VBAT_OVP", "IBUS_OCP", "IBAT_OCP", "CONV_OCP", "VAC2_OVP",
                  "VAC1_OVP", "VSYS_SHORT", "VSYS_OVP", "OTG_OVP", "OTG_UVP", "THERM_SHUT"}) {
                expected += line(std::string("charger.fault.") + name, "0");
            }
            EXPECT_EQ(run(session, "power info"), expected);
        },
        options);
}

TEST(PowerCommand, Info_StateSaysChargedChargingOrDischarging) {
    struct Case {
        bool usb;
        host::ChargerModel::ChargeState charge;
        const char* state;
    };
    // Each case sets USB presence and the charger's charge state, and expects the listed state
    // word: no USB gives "discharging", fast charging gives "charging" and a finished charge gives
    // "charged".
    for (const Case& c : {Case{false, host::ChargerModel::ChargeState::Not, "discharging"},
                          Case{true, host::ChargerModel::ChargeState::Fast, "charging"},
                          Case{true, host::ChargerModel::ChargeState::Done, "charged"}}) {
        SCOPED_TRACE(c.state);
        Options options;
        // USB current is 300 only when USB is present and 0 when it is not.
        options.usb = {c.usb, 5000, uint16_t(c.usb ? 300 : 0)};
        options.charge_state = c.charge;
        with_shell(
            [&](Device&, cli_test::ShellSession& session) {
                run_seconds(2);
                // rfind with position 0 only matches at the start, so this checks that the listing
                // begins with the expected state row.
                EXPECT_EQ(run(session, "power info").rfind(line("state", c.state), 0), 0U);
            },
            options);
    }
}

// Checks the range of each argument: "ch" takes only 1 or 0, "ch_current" rejects 1501 but accepts
// 1500, and "pd_set" rejects both 0 and 20001 but accepts 20000. Accepted commands print nothing.
TEST(PowerCommand, Usage_AndArgumentChecks) {
    Options options;
    options.usb = {true, 5000, 300};
    with_shell(
        [](Device&, cli_test::ShellSession& session) {
            EXPECT_EQ(run(session, "power"), kUsage);
            EXPECT_EQ(run(session, "power fly"), kUsage);
            EXPECT_EQ(run(session, "power ch 2"), "power ch: illegal option -- \r\nusage: power ch <1|0>");
            EXPECT_EQ(run(session, "power ch_current 1501"),
                      "power ch_current: illegal option -- \r\nusage: power ch_current <ma>");
            EXPECT_EQ(run(session, "power ch_current 1500"), "");
            // The charger's register 0x03 holds the limit divided by 10: 1500 mA reads 150 and 700
            // mA reads 70.
            EXPECT_EQ(host::charger().reg16(0x03), 150);
            EXPECT_EQ(run(session, "power ch_current 700"), "");
            EXPECT_EQ(host::charger().reg16(0x03), 70);
            EXPECT_EQ(run(session, "power ch 0"), "");
            // After "ch 0", bit 0x20 of register 0x0F must read clear.
            EXPECT_EQ(host::charger().reg(0x0F) & 0x20, 0);
            EXPECT_EQ(run(session, "power pd_set 0"),
                      "power pd_set: illegal option -- \r\nusage: power pd_set <mv>");
            EXPECT_EQ(run(session, "power pd_set 20001"),
                      "power pd_set: illegal option -- \r\nusage: power pd_set <mv>");
            EXPECT_EQ(run(session, "power pd_set 20000"), "");
            EXPECT_EQ(run(session, "power pd_list"), "");
            // "reboot" rejects an unknown mode and "boot" rejects a missing mode. Mode 917 is
            // accepted by both and returns to the prompt without resetting the device.
            EXPECT_EQ(run(session, "power reboot now"),
                      "power reboot: illegal option -- \r\nusage: power reboot <sw|hw|u5|917>");
            EXPECT_EQ(run(session, "power boot"),
                      "power boot: illegal option -- \r\nusage: power boot <u5|917>");
            EXPECT_EQ(run(session, "power reboot 917"), "");
            EXPECT_EQ(run(session, "power boot 917"), "");
        },
        options);
}

TEST(PowerCommand, PdInfo_Listing) {
    Options options;
    options.usb = {true, 5000, 300};
    options.battery.current_ma = 500;
    with_shell(
        [](Device&, cli_test::ShellSession& session) {
            host::usb_pd_source().attach(3, {host::UsbPdSource::fixed(5000, 3000),
                                             host::UsbPdSource::programmable(3300, 11000, 2000)});
            run_seconds(3);
            EXPECT_EQ(run(session, "power pd_info"),
                      line("PD.cc_line", "1") + line("PD.passive_current_limit", "3000 mA") +
                          line("PD.voltage", "9000 mV") + line("PD.current", "2000 mA") +
                          line("PD.mode_id", "2") + line("PD.capabilities_number", "2") +
                          line("PD.cap_1", "FIX 5000 mV 3000 mA") +
                          line("PD.cap_2", "PPS 3300-11000 mV 2000 mA"));
        },
        options);
}

// With USB attached, "power off" prints a request to unplug and then blocks. The prompt and the
// switch-off both happen only after USB goes away.
TEST(PowerCommand, Off_WaitsForUsbToGo) {
    Options options;
    options.usb = {true, 5000, 300};
    with_shell(
        [](Device&, cli_test::ShellSession& session) {
            EXPECT_EQ(session.exchange("power off\r", 50), "power off\r\nDisconnect USB for shutdown\r\n");
            // Nothing is printed for 5000 while USB stays attached, and the power switch has not
            // been written yet.
            EXPECT_EQ(session.read(5000), "");
            EXPECT_TRUE(host::charger().power_switch_writes().empty());
            host::charger().set_usb({false, 0, 0});
            EXPECT_EQ(session.read(1500), "\r\n>: ");
            // Exactly one switch write is made, and it is Off.
            EXPECT_EQ(host::charger().power_switch_writes(),
                      std::vector<host::ChargerModel::PowerSwitch>{host::ChargerModel::PowerSwitch::Off});
        },
        options);
}

// "reboot" with no argument must pulse the co-processor reset line once before resetting the
// device. report_device_reset turns that device reset into a process exit with status 0, so the
// death test can check the printed count.
TEST(PowerCommandDeathTest, RebootWithoutArgument_RestartsCoprocessorThenDevice) {
    EXPECT_EXIT(with_shell(
                    [](Device&, cli_test::ShellSession& session) {
                        report_device_reset();
                        (void)run(session, "power reboot");
                    },
                    {}),
                testing::ExitedWithCode(0), "device reset, co-processor resets: 1");
}

} // namespace
} // namespace power_test
