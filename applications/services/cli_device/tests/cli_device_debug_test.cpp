// SPDX-License-Identifier: Apache-2.0
// The debug-only commands: "gpio" over the output pins, "otp" over the one-time-programmable area and
// "factory_reset" over the card.

#include "cli_device_test_fixture.h"

#include "storage.h"

#include "core/record.h"

#include <output_pins.h>
#include <otp_memory.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using cli_device_test::CliOptions;
using cli_device_test::run_command;
using cli_device_test::run_with_cli;
using cli_test::ShellSession;

namespace {

CliOptions debug_options() {
    // With the debug flag set before start-up, the start-up hook registers "gpio", "otp" and
    // "factory_reset", so these tests need no "sysctl debug 1" first.
    CliOptions options;
    options.debug_flag = true;
    return options;
}

// Four lines of 16 "FF " make 64 bytes, the size of one block in file_block; every byte of an
// unprogrammed block reads as 0xFF.
std::string unprogrammed_dump() {
    std::string dump;
    for (int line = 0; line < 4; ++line) {
        for (int i = 0; i < 16; ++i) {
            dump += "FF ";
        }
        dump += "\r\n";
    }
    return dump;
}

bool ext_has(const char* path) {
    // The storage record is opened only for this check and closed again. A stat with null info
    // answers only whether the path exists.
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    const bool exists = storage_common_stat(storage, path, nullptr) == FSE_OK;
    kivo_record_close(RECORD_STORAGE);
    return exists;
}

} // namespace

// ---- gpio ------------------------------------------------------------------------------------------------

TEST(CliDeviceGpio, DrivesTheNamedOutputPin) {
    // Resets the model's levels and write counts, so that the write counts checked later cover
    // only this test.
    host::output_pins().reset();
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            EXPECT_EQ(run_command(session, "gpio amp_en 1"), "Pin amp_en => 1");
            EXPECT_EQ(host::output_pins().level("amp_en"), true);
            EXPECT_EQ(run_command(session, "gpio charger_ce 1"), "Pin charger_ce => 1");
            EXPECT_EQ(run_command(session, "gpio amp_en 0"), "Pin amp_en => 0");
            EXPECT_EQ(host::output_pins().level("amp_en"), false);
            // charger_ce is still high after amp_en went low, so each pin keeps its own level.
            EXPECT_EQ(host::output_pins().level("charger_ce"), true);
        },
        debug_options());
}

TEST(CliDeviceGpio, BadArguments_PrintTheUsageWithThePinNames_AndDriveNothing) {
    host::output_pins().reset();
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            const std::string usage = "gpio <pin_name> <0|1>\t - Set gpio value\r\nPins: amp_en, led_oe, "
                                      "oled_reset, charger_ce, sd_power\r\n";
            // The lines cover a missing pin or value, a value other than 0 or 1, an unknown pin
            // name, a name in the wrong case and an extra argument.
            for (const char* line : {"gpio", "gpio amp_en", "gpio amp_en 2", "gpio amp_en high",
                                     "gpio reset 1", "gpio AMP_EN 1", "gpio amp_en 1 0"}) {
                EXPECT_EQ(run_command(session, line), usage) << line;
            }
            // Not one write reached any pin, so every argument is checked before anything is
            // driven.
            for (const char* name : host::OutputPins::kNames) {
                EXPECT_EQ(host::output_pins().writes(name), 0U) << name;
            }
        },
        debug_options());
}

// ---- otp -------------------------------------------------------------------------------------------------

class CliDeviceOtp : public ::testing::Test {
  protected:
    void SetUp() override {
        m_options = debug_options();
        // Each test gets a state file in a fresh state directory, so bits programmed by one test
        // do not show up in the next.
        m_file = storage_test::next_state_dir() + "/otp.bin";
        host::otp_memory().attach(m_file);
    }
    void TearDown() override { host::otp_memory().attach(""); }

    // The state file's bytes of block `block` (1 to 4), as the model wrote them.
    std::string file_block(int block) {
        const std::string bytes = storage_test::read_host_file(m_file);
        // The bytes are used only when the file holds all 256 bytes (four blocks of 64); block 2
        // is bytes 64 to 127. A shorter or missing file gives an empty string.
        return bytes.size() >= 256 ? bytes.substr((block - 1) * 64, 64) : std::string();
    }

    CliOptions m_options;
    std::string m_file;
};

TEST_F(CliDeviceOtp, Dump_ShowsAnUnprogrammedBlockAsAllOnes) {
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            EXPECT_EQ(run_command(session, "otp dump OTP1"), unprogrammed_dump());
            // "otp4" in lower case is accepted, so the block name is matched without regard to
            // case.
            EXPECT_EQ(run_command(session, "otp dump otp4"), unprogrammed_dump());
        },
        m_options);
}

TEST_F(CliDeviceOtp, Program_AfterYes_ClearsBitsForGood_InTheStateFile) {
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            // The command prints its warning and then waits for an answer; nothing is programmed
            // before the "y".
            EXPECT_EQ(
                session.exchange("otp program OTP2 A55A00\r"),
                "otp program OTP2 A55A00\r\nWarning! This operation is irreversible! Are you sure? y/n\r\n");
            EXPECT_EQ(session.exchange("y"), "Programming OTP...\r\nDone\r\n\r\n>: ");
            std::string expected = unprogrammed_dump();
            // The three bytes "A55A00" land at the start of the block. In the dump that is the
            // first 9 characters, so "FF FF FF " becomes "A5 5A 00 ".
            expected.replace(0, 9, "A5 5A 00 ");
            EXPECT_EQ(run_command(session, "otp dump OTP2"), expected);
            EXPECT_EQ(run_command(session, "otp dump OTP1"), unprogrammed_dump());

            // Clearing more bits of a programmed byte works; setting one back does not, and changes nothing.
            (void)session.exchange("otp program OTP2 A458\r");
            // A5 to A4 clears only bit 0, and 5A to 58 clears only bit 1, so this program only
            // clears bits and succeeds.
            EXPECT_EQ(session.exchange("Y"), "Programming OTP...\r\nDone\r\n\r\n>: ");
            (void)session.exchange("otp program OTP2 A4FF\r");
            // FF would set bits of 58 back to 1. That is refused, and the dump below still shows
            // A4 58 00.
            EXPECT_EQ(session.exchange("y"), "Programming OTP...\r\nProgramming error\r\n\r\n>: ");
            expected.replace(0, 9, "A4 58 00 ");
            EXPECT_EQ(run_command(session, "otp dump OTP2"), expected);
        },
        m_options);
    // After the run the host file holds the result: A4 58 00, with the fourth byte still FF.
    const std::string block = file_block(2);
    ASSERT_EQ(block.size(), 64U);
    EXPECT_EQ(block.substr(0, 4), std::string("\xA4\x58\x00\xFF", 4));
    // Block 1 was never named in a program, so all 64 of its bytes are still FF.
    EXPECT_EQ(file_block(1), std::string(64, '\xFF'));
}

TEST_F(CliDeviceOtp, Program_NoOrCtrlC_Cancels_AndWritesNothing) {
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            (void)session.exchange("otp program OTP3 00\r");
            // Other characters are not an answer.
            EXPECT_EQ(session.exchange("xq"), "");
            EXPECT_EQ(session.exchange("n"), "\r\nCancelled.\r\n>: ");
            (void)session.exchange("otp program OTP3 00\r");
            // Ctrl+C (0x03) answers as "n" does.
            EXPECT_EQ(session.exchange("\x03"), "\r\nCancelled.\r\n>: ");
            EXPECT_EQ(run_command(session, "otp dump OTP3"), unprogrammed_dump());
        },
        m_options);
    // An empty result means the state file never reached 256 bytes, so neither cancelled program
    // wrote to it.
    EXPECT_EQ(file_block(3), std::string());
}

TEST_F(CliDeviceOtp, BadArguments_PrintTheUsage) {
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            const std::string usage = "otp <cmd>\r\n\tdump - dump OTP content\r\n\tprogram - program OTP\r\n"
                                      "otp dump <OTP1/OTP2/OTP3/OTP4>\r\n"
                                      "otp program <OTP1/OTP2/OTP3/OTP4> <hex bytes>\r\n";
            // 130 hex characters are 65 bytes, one more than a 64-byte block holds.
            const std::string too_long(2 * 65, 'A');
            // The lines cover no subcommand, an unknown one, a missing block, blocks OTP0 and OTP5
            // outside 1 to 4, an extra argument, an odd number of hex digits, non-hex text and too
            // many bytes.
            for (const std::string& line : std::initializer_list<std::string>{
                     "otp", "otp erase", "otp dump", "otp dump OTP5", "otp dump OTP1 OTP2",
                     "otp program OTP1", "otp program OTP1 ABC", "otp program OTP1 XY", "otp program OTP0 00",
                     "otp program OTP1 " + too_long}) {
                EXPECT_EQ(run_command(session, line), usage) << line;
            }
        },
        m_options);
}

// ---- factory_reset
// -----------------------------------------------------------------------------------------

namespace {

CliOptions factory_reset_options() {
    // The options add the debug flag and a card that already holds the name file, so the test can
    // show that the refused reset left the data in place.
    CliOptions options = debug_options();
    options.with_storage = true;
    options.storage.prepare = [](const std::string& state_dir) {
        storage_test::write_host_file(state_dir + "/card/ext/apps_data/settings/name.txt", "Desk of Kim");
    };
    return options;
}

} // namespace

TEST(CliDeviceFactoryReset, StepsThatCannotRun_RefuseUpFront_WithoutAskingOrChangingAnything) {
    // GIVEN a card with data, and services of the reset's later steps that do not exist yet
    // WHEN factory_reset runs and "y" is typed after it
    // THEN it refuses at once, asks nothing, and the card keeps its data
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            EXPECT_EQ(
                run_command(session, "factory_reset"),
                "Factory reset is not possible: Bluetooth pairing reset and firmware installation are not "
                "built yet. Nothing was changed.\r\n");
            // The "y" typed afterwards runs as a command line of its own, which shows that no
            // prompt was left waiting for it.
            EXPECT_EQ(run_command(session, "y"), "\033[31mcould not find command `y`, try `help`\033[0m");
            EXPECT_TRUE(ext_has("/ext/apps_data/settings/name.txt"));
            Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
            // The card is still mounted, not just still holding the file.
            EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
            kivo_record_close(RECORD_STORAGE);
        },
        factory_reset_options());
    // The refusal is also written to the device log under the FactoryReset tag.
    EXPECT_NE(host_test::device_log().find("[FactoryReset] \033[0mRefused: "), std::string::npos);
}
