// SPDX-License-Identifier: Apache-2.0
// Who gets a shell: trusted peers only, at most four at a time.

#include "cli_socket_fixture.h"

#include "cli_socket.h"
#include "cli_socket_i.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using cli_socket_test::kPrompt;
using cli_socket_test::run_with_server;

TEST(CliSocketAdmission, FifthConnection_IsRefusedWithAMessage_UntilOneCloses) {
    run_with_server([](uint16_t port) {
        std::array<std::unique_ptr<net_test::TcpClient>, CLI_SOCKET_MAX_CONNECTIONS> clients;
        for (auto& client : clients) {
            client = std::make_unique<net_test::TcpClient>();
            ASSERT_TRUE(client->connect(port));
            ASSERT_TRUE(client->wait_for(kPrompt));
        }

        net_test::TcpClient fifth;
        ASSERT_TRUE(fifth.connect(port));
        ASSERT_TRUE(fifth.wait_closed());
        EXPECT_EQ(fifth.received(), CLI_SOCKET_TEXT_TOO_MANY);

        // WHEN one leaves THEN its place is free again.
        clients[0]->close();
        ASSERT_TRUE(net_test::wait_until([] {
            return cli_socket_test::thread_count("CliSocketClient") == CLI_SOCKET_MAX_CONNECTIONS - 1;
        }));
        net_test::TcpClient next;
        ASSERT_TRUE(next.connect(port));
        EXPECT_TRUE(next.wait_for(kPrompt));
        for (auto& client : clients) {
            ASSERT_FALSE(client->closed());
        }
    });
}

TEST(CliSocketAdmission, PeerOutsideTheTrustedNetworks_IsRefusedWithAMessage) {
    run_with_server([](uint16_t port) {
        net_test::TcpClient stranger;
        ASSERT_TRUE(stranger.connect(port, "127.0.0.2"));
        ASSERT_TRUE(stranger.wait_closed());
        EXPECT_EQ(stranger.received(), CLI_SOCKET_TEXT_ACCESS_DENIED);
        EXPECT_NE(host_test::device_log().find("Refused 127.0.0.2:"), std::string::npos);
        EXPECT_EQ(cli_socket_test::thread_count("CliSocketClient"), 0u);
    });
}

TEST(CliSocketAdmission, PeerRule_AdmitsOnlyTheLoopbackAddressWhileThereIsNoUsbNetwork) {
    const struct {
        NetIpAddr ip;
        bool admitted;
    } cases[] = {
        {net_ip4(127, 0, 0, 1), true}, {net_ip4(127, 0, 0, 2), false}, {net_ip4(192, 168, 1, 20), false},
        {net_ip4(10, 0, 0, 1), false}, {net_ip4(0, 0, 0, 0), false},   {net_ip4(255, 255, 255, 255), false},
    };
    for (const auto& c : cases) {
        char text[NET_IP_ADDR_STRLEN];
        EXPECT_EQ(cli_socket_peer_is_admitted(c.ip), c.admitted) << net_ip_ntoa(c.ip, text, sizeof(text));
    }
}

} // namespace
