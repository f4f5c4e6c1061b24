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

TEST(CliSocketAdmission, WifiPeer_IsRefusedWithAMessage_UsbPeerOfAnyAddressIsAdmitted) {
    run_with_server([](uint16_t port) {
        net_test::TcpClient stranger;
        ASSERT_TRUE(stranger.connect(cli_socket_test::wifi_port()));
        ASSERT_TRUE(stranger.wait_closed());
        EXPECT_EQ(stranger.received(), CLI_SOCKET_TEXT_ACCESS_DENIED);
        EXPECT_NE(host_test::device_log().find("peer not admitted"), std::string::npos);
        EXPECT_EQ(cli_socket_test::thread_count("CliSocketClient"), 0u);

        // The address does not matter on the USB network.
        net_test::TcpClient usb_peer;
        ASSERT_TRUE(usb_peer.connect(port, "127.0.0.2"));
        EXPECT_TRUE(usb_peer.wait_for(kPrompt));
        usb_peer.close();
    });
}

TEST(CliSocketAdmission, PeerRule_AdmitsTheDevicesOwnLoopbackAndTheUsbNetworkOnly) {
    EXPECT_TRUE(cli_socket_peer_is_admitted(NetIfLoopback));
    EXPECT_TRUE(cli_socket_peer_is_admitted(NetIfUsb));
    EXPECT_FALSE(cli_socket_peer_is_admitted(NetIfWifi));
}

} // namespace
