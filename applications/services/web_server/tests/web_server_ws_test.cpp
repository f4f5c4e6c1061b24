// SPDX-License-Identifier: Apache-2.0
// /ws_test with Node's WebSocket client: ticks from the server's timer on the virtual clock, and the echo.

#include "web_server_fixture.h"

#include "core/kernel.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <string>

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

TEST(WebServerWsTest, PlainGetIsNotAWebSocket) {
    web_test::run_with_server([](const web_test::Ports& ports) {
        EXPECT_EQ(web_test::curl(ports.usb, "/ws_test").status, 404);
        EXPECT_EQ(web_test::curl(ports.usb, "/ws_test", {"-X", "POST"}).status, 400);
    });
}

} // namespace
