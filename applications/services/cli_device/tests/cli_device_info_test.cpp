// SPDX-License-Identifier: Apache-2.0
// "device_info" with the co-processor model's own command line behind the real intercom link.

#include "cli_device_test_fixture.h"

#include "applications_entries.h"
#include "cli_intercom.h"
#include "version.h"

#include "core/record.h"
#include "core/thread.h"

#include <cli_service.h>
#include <intercom_test_fixture.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

using cli_device_test::run_command;
using cli_test::ShellSession;

namespace {

constexpr uint32_t kCliIntercomStack = 2048;

// The command line's start-up hook and the co-processor command-line client beside the intercom link and
// the co-processor model (`channel_service`: the model's command line, or null for none).
void run_with_coprocessor(coproc::ChannelService* channel_service,
                          const std::function<void(CliRegistry*)>& body) {
    intercom_test::LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) {
        if (channel_service != nullptr) {
            model.add_service(channel_service);
        }
    };
    intercom_test::run_with_link(
        [&](intercom_test::Link& link) {
            ASSERT_TRUE(intercom_test::wait_ready(link));
            cli_on_system_start();
            auto* registry = static_cast<CliRegistry*>(kivo_record_open("cli"));
            KivoThread* thread =
                kivo_thread_alloc_service("CliIntercomSrv", kCliIntercomStack, cli_intercom_srv, nullptr);
            kivo_thread_set_appid(thread, "cli_intercom");
            kivo_thread_start(thread);
            body(registry);
            kivo_record_close("cli");
        },
        options);
}

std::string line(const std::string& key, const std::string& value) {
    std::string padded = key;
    padded.resize(30, ' ');
    return padded + ": " + value + "\r\n";
}

// The device's own part: the name, then the board's information list.
std::string device_part(const std::string& output) {
    const std::regex pattern(line("name", "VORN Bar") + "(u5_[a-z_]+ *: [^\r\n]*\r\n){10}");
    std::smatch match;
    return std::regex_search(output, match, pattern, std::regex_constants::match_continuous) ? match.str()
                                                                                             : std::string();
}

} // namespace

TEST(CliDeviceInfo, PrintsTheNameTheBoardsListAndTheCoprocessorsOwnInformation) {
    coproc::CliService service;
    run_with_coprocessor(&service, [](CliRegistry* registry) {
        ShellSession session(registry);
        const std::string output = run_command(session, "device_info");
        const std::string own = device_part(output);
        ASSERT_FALSE(own.empty()) << output;
        EXPECT_NE(own.find(line("u5_hardware_name", "VORN Bar")), std::string::npos) << own;
        EXPECT_NE(own.find(line("u5_firmware_version", version_get_version(nullptr))), std::string::npos)
            << own;
        EXPECT_NE(own.find(line("u5_firmware_branch", version_get_gitbranch(nullptr))), std::string::npos)
            << own;
        EXPECT_EQ(output.substr(own.size()), line("sl_nwp_firmware", "1711.2.12.3.0.0.7") +
                                                 line("sl_app_firmware", "1.0.0") +
                                                 line("sl_intercom_status", "ok"));
    });
}

TEST(CliDeviceInfo, SilentCoprocessor_EndsWithTheErrorStatus) {
    run_with_coprocessor(nullptr, [](CliRegistry* registry) {
        ShellSession session(registry);
        const std::string output =
            run_command(session, "device_info", CLI_INTERCOM_COMMAND_TIMEOUT_TICKS + 500);
        const std::string own = device_part(output);
        ASSERT_FALSE(own.empty()) << output;
        EXPECT_EQ(output.substr(own.size()), line("sl_intercom_status", "error"));
    });
}
