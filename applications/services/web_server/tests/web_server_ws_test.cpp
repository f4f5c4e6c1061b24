// SPDX-License-Identifier: Apache-2.0
// /ws_test with Node's WebSocket client: ticks from the server's timer on the virtual clock, and the echo.

#include "web_server_fixture.h"

#include "core/kernel.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef WS_TEST_CLIENT
#error "WS_TEST_CLIENT names the Node client script"
#endif

namespace {

TEST(WebServerWsTest, TicksEverySecondAndEchoes) {
    std::string output;
    uint32_t elapsed = 0;
    web_test::run_with_server([&](const web_test::Ports& ports) {
        const uint32_t start = kivo_get_tick();
        // Outside /api: no access check, so the Wi-Fi peer is served in mode "disabled".
        const int status = web_test::run_process_ticking(
            {"node", "--no-warnings", "--experimental-websocket", WS_TEST_CLIENT,
             "ws://127.0.0.1:" + std::to_string(ports.wifi) + "/ws_test", "3", "h\xC3\xA9llo \"ws\""},
            &output);
        elapsed = kivo_get_tick() - start;
        EXPECT_EQ(status, 0) << output;
    });
    EXPECT_EQ(output, "Tick\nTick\nTick\nh\xC3\xA9llo \"ws\"\nclosed\n");
    // Three ticks take at least three seconds of the device's clock (the client's start-up takes some more).
    EXPECT_GE(elapsed, 3000u);
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("[WsTest] \033[0mMsg flags: 81 len: 11"), std::string::npos) << log;
    EXPECT_NE(log.find("h\xC3\xA9llo \"ws\""), std::string::npos) << log;
}

TEST(WebServerWsTest, RefusedUpgradesLeaveNothingBehind) {
    // An upgrade the library refuses (no key, a key too long, no Upgrade header) gets 426, and nothing of
    // the endpoint may run for that connection afterwards: no tick timer, no hook called through the wrong
    // member.
    const std::vector<std::vector<std::string>> requests = {
        {"-H", "Upgrade: websocket", "-H", "Connection: Upgrade", "-H", "Sec-WebSocket-Key;"},
        {"-H", "Upgrade: websocket", "-H", "Connection: Upgrade", "-H",
         "Sec-WebSocket-Key: " + std::string(65, 'k')},
        {"-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="},
    };
    web_test::run_with_server([&](const web_test::Ports& ports) {
        for (const auto& headers : requests) {
            std::vector<std::string> args = {"--max-time", "5"};
            args.insert(args.end(), headers.begin(), headers.end());
            const web_test::HttpResult result = web_test::curl(ports.wifi, "/ws_test", args);
            EXPECT_EQ(result.status, 426) << headers.back();
        }
        // Ticks would have fired by now.
        kivo_delay_ms(3500);
        EXPECT_EQ(web_test::curl(ports.usb, "/api/version").status, 200);
    });
    EXPECT_EQ(host_test::device_log().find("[WsTest]"), std::string::npos) << host_test::device_log();
}

TEST(WebServerWsTest, LongMessageIsLoggedAsABoundedPrefix) {
    const std::string text(100 * 1000, 'x');
    std::string output;
    web_test::run_with_server([&](const web_test::Ports& ports) {
        EXPECT_EQ(web_test::run_process_ticking(
                      {"node", "--no-warnings", "--experimental-websocket", WS_TEST_CLIENT,
                       "ws://127.0.0.1:" + std::to_string(ports.usb) + "/ws_test", "1", text},
                      &output),
                  0);
    });
    // The echo came back whole (more ticks may arrive while it travels).
    const std::string ending = "\n" + text + "\nclosed\n";
    EXPECT_EQ(output.rfind("Tick\n", 0), 0u);
    ASSERT_GE(output.size(), ending.size());
    EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("Msg flags: 81 len: 100000"), std::string::npos);
    EXPECT_NE(log.find("[WsTest] \033[0m" + std::string(128, 'x') + "...\r\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(129, 'x')), std::string::npos) << "the whole message went to the log";
}

TEST(WebServerWsTest, PlainGetIsNotAWebSocket) {
    web_test::run_with_server([](const web_test::Ports& ports) {
        EXPECT_EQ(web_test::curl(ports.usb, "/ws_test").status, 404);
        EXPECT_EQ(web_test::curl(ports.usb, "/ws_test", {"-X", "POST"}).status, 400);
    });
}

} // namespace
