// SPDX-License-Identifier: Apache-2.0
// "device_info" with the co-processor model's own command line behind the real intercom link.

#include "cli_device_test_fixture.h"

#include "applications_entries.h"
#include "cli_intercom.h"
#include "device_name.h"
#include "intercom.h"
#include "storage.h"
#include "storage_test_fixture.h"
#include "version.h"

#include "core/record.h"
#include "core/thread.h"

#include <cli_service.h>
#include <intercom_test_fixture.h>
#include <intercom_wires.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

using cli_device_test::run_command;
using cli_test::ShellSession;

namespace {

constexpr uint32_t kCliIntercomStack = 2048;
constexpr uint32_t kIntercomStack = 2048;

// The command line's start-up hook and the co-processor command-line client beside the intercom link and
// the co-processor model (`channel_service`: the model's command line, or null for none), the storage
// service over a card prepared by `prepare` (may be null) and the device name service.
void run_with_coprocessor(coproc::ChannelService* channel_service,
                          const std::function<void(Storage* storage, CliRegistry*)>& body,
                          const std::function<void(const std::string& state_dir)>& prepare = nullptr) {
    storage_test::StorageOptions options;
    options.prepare = prepare;
    storage_test::run_with_storage(
        [&](Storage* storage) {
            // The intercom link as its own fixture brings it up.
            host::intercom_wires().device_power_on();
            coproc::Coprocessor& model = coproc::coprocessor_restart();
            model.set_responsive(false);
            if (channel_service != nullptr) {
                model.add_service(channel_service);
            }
            KivoThread* service =
                kivo_thread_alloc_service("IntercomSrv", kIntercomStack, intercom_srv, nullptr);
            kivo_thread_set_appid(service, "intercom");
            kivo_thread_start(service);
            auto* intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
            model.set_responsive(true);
            ASSERT_TRUE(intercom_test::wait_until([&] { return intercom_is_in_sync(intercom); }, 3000));
            kivo_delay_ms(100); // the transmit slot is freed 100 ms after the link came up

            device_name_startup();
            cli_on_system_start();
            auto* registry = static_cast<CliRegistry*>(kivo_record_open("cli"));
            KivoThread* thread =
                kivo_thread_alloc_service("CliIntercomSrv", kCliIntercomStack, cli_intercom_srv, nullptr);
            kivo_thread_set_appid(thread, "cli_intercom");
            kivo_thread_start(thread);
            body(storage, registry);
            kivo_record_close("cli");
            kivo_record_close(RECORD_INTERCOM);
            // No interrupt from the model may reach the device once it stops.
            coproc::coprocessor_shutdown();
        },
        options);
}

std::string line(const std::string& key, const std::string& value) {
    std::string padded = key;
    padded.resize(30, ' ');
    return padded + ": " + value + "\r\n";
}

// The device's own part: the name, then the board's information list.
std::string device_part(const std::string& output, const std::string& name) {
    const std::regex pattern(line("name", name) + "(u5_[a-z_]+ *: [^\r\n]*\r\n){10}");
    std::smatch match;
    return std::regex_search(output, match, pattern, std::regex_constants::match_continuous) ? match.str()
                                                                                             : std::string();
}

} // namespace

TEST(CliDeviceInfo, PrintsTheDeviceNameTheBoardsListAndTheCoprocessorsOwnInformation) {
    // GIVEN a device its owner named "Desk of Kim"
    coproc::CliService service;
    run_with_coprocessor(
        &service,
        [](Storage*, CliRegistry* registry) {
            ShellSession session(registry);
            const std::string output = run_command(session, "device_info");
            const std::string own = device_part(output, "Desk of Kim");
            ASSERT_FALSE(own.empty()) << output;
            // The board keeps the product's name.
            EXPECT_NE(own.find(line("u5_hardware_name", "VORN Bar")), std::string::npos) << own;
            EXPECT_NE(own.find(line("u5_firmware_version", version_get_version(nullptr))), std::string::npos)
                << own;
            EXPECT_NE(own.find(line("u5_firmware_branch", version_get_gitbranch(nullptr))), std::string::npos)
                << own;
            EXPECT_EQ(output.substr(own.size()), line("sl_nwp_firmware", "1711.2.12.3.0.0.7") +
                                                     line("sl_app_firmware", "1.0.0") +
                                                     line("sl_intercom_status", "ok"));
        },
        [](const std::string& state_dir) {
            storage_test::write_host_file(state_dir + "/card/ext/apps_data/settings/name.txt", "Desk of Kim");
        });
}

TEST(CliDeviceInfo, SilentCoprocessor_EndsWithTheErrorStatus) {
    run_with_coprocessor(nullptr, [](Storage*, CliRegistry* registry) {
        ShellSession session(registry);
        const std::string output =
            run_command(session, "device_info", CLI_INTERCOM_COMMAND_TIMEOUT_TICKS + 500);
        const std::string own = device_part(output, DEVICE_NAME_DEFAULT);
        ASSERT_FALSE(own.empty()) << output;
        EXPECT_EQ(output.substr(own.size()), line("sl_intercom_status", "error"));
    });
}

TEST(CliDeviceInfo, NameFileOpenElsewhere_WaitsForIt_UntilCtrlC) {
    // GIVEN the name file held open by another handle (as "storage write" on it in another shell)
    // THEN device_info waits for it and Ctrl+C ends the wait; once the file is free it answers
    coproc::CliService service;
    run_with_coprocessor(&service, [](Storage* storage, CliRegistry* registry) {
        ShellSession session(registry);
        File* held = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(held, DEVICE_NAME_FILE, FSAM_WRITE, FSOM_OPEN_APPEND));
        EXPECT_EQ(session.exchange("device_info\r", 500), "device_info\r\n");
        EXPECT_EQ(session.exchange("\x03"), "\r\n>: ");
        EXPECT_EQ(session.exchange("device_info\r", 500), "device_info\r\n");
        storage_file_free(held);
        EXPECT_FALSE(device_part(session.read(500), DEVICE_NAME_DEFAULT).empty());
    });
}
