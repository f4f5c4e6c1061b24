// SPDX-License-Identifier: Apache-2.0
// Who gets a shell: trusted peers, Wi-Fi peers as the API's access state says, at most four at a time.

#include "cli_socket_fixture.h"

#include "cli_socket.h"
#include "cli_socket_i.h"
#include "http_api_access.h"

#include "core/kernel.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using cli_socket_test::kPrompt;
using cli_socket_test::run_with_server;

// Registers a command "hello" that prints "hello". The right-key test passes it to run_with_server
// so that a command sent after the key line can show that it reaches the shell.
void add_hello(CliRegistry* registry) {
    cli_registry_add_command(
        registry, "hello", CliCommandFlagDefault, [](PipeSide*, KivoString*, void*) { kivo_printf("hello"); },
        nullptr);
}

// The greeting ends with the version line; the shell's first prompt follows it.
constexpr const char* kGreetingEnd = ")\r\n\r\n>: ";

// Each client waits for the prompt before the next one connects, so all CLI_SOCKET_MAX_CONNECTIONS
// places are taken before the fifth arrives.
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
        // cli_socket_refuse writes its text and then closes. The whole answer is therefore the
        // refusal text alone.
        ASSERT_TRUE(fifth.wait_closed());
        EXPECT_EQ(fifth.received(), CLI_SOCKET_TEXT_TOO_MANY);

        // WHEN one leaves THEN its place is free again.
        clients[0]->close();
        // Closing from this side is not instant on the device. Waiting until the client threads
        // drop by one keeps the next connect from racing the freed place.
        ASSERT_TRUE(net_test::wait_until([] {
            return cli_socket_test::thread_count("CliSocketClient") == CLI_SOCKET_MAX_CONNECTIONS - 1;
        }));
        net_test::TcpClient next;
        ASSERT_TRUE(next.connect(port));
        EXPECT_TRUE(next.wait_for(kPrompt));
        // The refusal and the departure left the other connections open.
        for (auto& client : clients) {
            ASSERT_FALSE(client->closed());
        }
    });
}

// For every access mode, loopback and USB are always Open, and Wi-Fi follows the switch in
// cli_socket_peer_admission.
TEST(CliSocketAdmission, PeerRule_TrustsLoopbackAndUsb_WifiFollowsTheApiAccessMode) {
    struct Case {
        ApiAccessMode mode;
        CliSocketAdmission wifi;
    };
    for (const Case c :
         {Case{ApiAccessDisabled, CliSocketAdmissionRefused}, Case{ApiAccessEnabled, CliSocketAdmissionOpen},
          Case{ApiAccessKeyRequired, CliSocketAdmissionKey}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        host_test::run_device([&] {
            http_api_access_publish(c.mode, "1234");
            EXPECT_EQ(cli_socket_peer_admission(NetIfLoopback), CliSocketAdmissionOpen);
            EXPECT_EQ(cli_socket_peer_admission(NetIfUsb), CliSocketAdmissionOpen);
            EXPECT_EQ(cli_socket_peer_admission(NetIfWifi), c.wifi);
            // Resets the access state to disabled, so the next case does not start from this one.
            http_api_access_publish(ApiAccessDisabled, "");
        });
    }
}

TEST(CliSocketAdmission, WifiPeerWhileAccessIsDisabled_IsRefusedWithAMessage_UsbPeerOfAnyAddressIsAdmitted) {
    run_with_server([](uint16_t port) {
        net_test::TcpClient stranger;
        // The fixture's Wi-Fi port makes the connection arrive as Wi-Fi. cli_socket_on_accept
        // refuses it before any client starts, so no client thread exists and the log names the
        // reason.
        ASSERT_TRUE(stranger.connect(cli_socket_test::wifi_port()));
        ASSERT_TRUE(stranger.wait_closed());
        EXPECT_EQ(stranger.received(), CLI_SOCKET_TEXT_ACCESS_DENIED);
        EXPECT_NE(host_test::device_log().find("peer not admitted"), std::string::npos);
        EXPECT_EQ(cli_socket_test::thread_count("CliSocketClient"), 0u);

        // The address does not matter on the USB network.
        net_test::TcpClient usb_peer;
        // A source address other than the default still gets the prompt, because admission goes by
        // interface and not by address.
        ASSERT_TRUE(usb_peer.connect(port, "127.0.0.2"));
        EXPECT_TRUE(usb_peer.wait_for(kPrompt));
        usb_peer.close();
    });
}

// Filling the Wi-Fi limit leaves at least one place for a trusted interface. One more Wi-Fi peer
// gets CLI_SOCKET_TEXT_TOO_MANY, and a USB peer still gets in.
TEST(CliSocketAdmission, WifiPeersWhileAccessIsEnabled_GetAShell_ButNeverTheLastPlace) {
    run_with_server([](uint16_t port) {
        http_api_access_publish(ApiAccessEnabled, "");
        std::array<std::unique_ptr<net_test::TcpClient>, CLI_SOCKET_MAX_WIFI_CONNECTIONS> wifi;
        for (auto& client : wifi) {
            client = std::make_unique<net_test::TcpClient>();
            ASSERT_TRUE(client->connect(cli_socket_test::wifi_port()));
            // An open Wi-Fi peer gets the shell at once, with no key prompt, so its greeting
            // arrives directly.
            ASSERT_TRUE(client->wait_for(kGreetingEnd)) << client->received();
        }
        net_test::TcpClient one_more;
        ASSERT_TRUE(one_more.connect(cli_socket_test::wifi_port()));
        ASSERT_TRUE(one_more.wait_closed());
        EXPECT_EQ(one_more.received(), CLI_SOCKET_TEXT_TOO_MANY);

        net_test::TcpClient usb_peer;
        ASSERT_TRUE(usb_peer.connect(port));
        EXPECT_TRUE(usb_peer.wait_for(kPrompt));
        // Turning access off admits no new Wi-Fi peer.
        http_api_access_publish(ApiAccessDisabled, "");
        wifi[0]->close();
        // One Wi-Fi peer has left and the USB peer has joined, so CLI_SOCKET_MAX_WIFI_CONNECTIONS
        // threads remain.
        ASSERT_TRUE(net_test::wait_until([] {
            return cli_socket_test::thread_count("CliSocketClient") == CLI_SOCKET_MAX_WIFI_CONNECTIONS;
        }));
        net_test::TcpClient refused;
        ASSERT_TRUE(refused.connect(cli_socket_test::wifi_port()));
        ASSERT_TRUE(refused.wait_closed());
        // Places are now free, yet the admission check runs before the count check. The answer is
        // therefore the access-denied text, not the too-many text.
        EXPECT_EQ(refused.received(), CLI_SOCKET_TEXT_ACCESS_DENIED);
    });
}

// Each line end is tried alone, because gate_take ends the key line on the first CR or LF.
TEST(CliSocketAdmission, WifiPeerWithTheRightKey_GetsTheShell_AndWhatFollowsTheKeyRuns) {
    const char* line_ends[] = {"\r", "\n"};
    for (const char* end : line_ends) {
        SCOPED_TRACE(testing::PrintToString(end));
        run_with_server(
            [&](uint16_t) {
                http_api_access_publish(ApiAccessKeyRequired, "4321");
                net_test::TcpClient client;
                ASSERT_TRUE(client.connect(cli_socket_test::wifi_port()));
                ASSERT_TRUE(client.wait_for(CLI_SOCKET_TEXT_KEY_PROMPT));
                // Nothing comes before the key: no greeting and no shell prompt.
                EXPECT_EQ(client.received(), CLI_SOCKET_TEXT_KEY_PROMPT) << "the prompt comes alone";
                // A telnet client's option negotiation comes first; it is no part of the key.
                ASSERT_TRUE(
                    client.send(std::string("\xff\xfd\x03\xff\xfb\x18") + "4321" + end + "hello" + end));
                ASSERT_TRUE(client.wait_for(kGreetingEnd));
                EXPECT_TRUE(client.wait_for("hello" + std::string("\r\n") + "hello\r\n>: "))
                    << client.unread();
                EXPECT_NE(host_test::device_log().find("Access key accepted"), std::string::npos);
                // The device log is searched for the key itself.
                EXPECT_EQ(host_test::device_log().find("4321"), std::string::npos)
                    << "the key is never logged";
            },
            add_hello);
    }
}

// A Wi-Fi client that sends `key` and a line end: "shell" when it got one, else what it read before the
// connection closed.
std::string try_key(const std::string& key, const char* source = "127.0.0.1") {
    net_test::TcpClient client;
    EXPECT_TRUE(client.connect(cli_socket_test::wifi_port(), source));
    EXPECT_TRUE(client.wait_for(CLI_SOCKET_TEXT_KEY_PROMPT));
    EXPECT_TRUE(client.send(key + "\r"));
    // The long limit covers the throttle's waits. Once the key line is complete, the gate stops
    // its deadline timer, so the check may come later than the key timeout.
    if (client.wait_for(kGreetingEnd, 120.0)) {
        client.close();
        return "shell";
    }
    return client.unread();
}

// The checks of access keys in the device log: tick and what was logged after "key " ("accepted from
// 127.0.0.1:<port>" becomes "accepted from 127.0.0.1").
std::vector<std::pair<uint32_t, std::string>> key_checks() {
    std::vector<std::pair<uint32_t, std::string>> checks;
    // The first alternative captures the tick and "accepted from" plus the dotted address,
    // dropping ":<port>". The second captures the tick and "from …(n in a row)".
    const std::regex line(
        R"((\d+) [^\n]*Access key (accepted from [0-9.]+)|(\d+) [^\n]*Wrong access key (from .*\)))");
    const std::string log = host_test::device_log();
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        // Takes the groups of whichever alternative matched.
        checks.emplace_back(static_cast<uint32_t>(std::stoul(m[1].matched ? m[1].str() : m[3].str())),
                            m[2].matched ? m[2].str() : m[4].str());
    }
    return checks;
}

TEST(CliSocketAdmission, WrongKeys_AreRefused_AndEachPeerWaitsLongerBeforeItsNextKeyIsChecked) {
    // GIVEN mode "key"; WHEN one peer sends wrong keys in a row THEN each is refused, and each next key of
    // that peer is checked only after a wait that grows: 1 s, 1 s, 2 s, then 4 s, which the right key
    // waits out too; another peer is not held up by it, and the right key clears the record
    const struct {
        const char* key;
        const char* source;
        const char* answer;
    } attempts[] = {
        {"1234", "127.0.0.1", CLI_SOCKET_TEXT_ACCESS_DENIED},
        {"43210", "127.0.0.1", CLI_SOCKET_TEXT_ACCESS_DENIED},
        {"", "127.0.0.1", CLI_SOCKET_TEXT_ACCESS_DENIED},
        {"432", "127.0.0.1", CLI_SOCKET_TEXT_ACCESS_DENIED},
        {"0000", "127.0.0.2", CLI_SOCKET_TEXT_ACCESS_DENIED},
        {"4321", "127.0.0.1", "shell"},
        {"9999", "127.0.0.1", CLI_SOCKET_TEXT_ACCESS_DENIED},
    };
    std::vector<std::pair<uint32_t, std::string>> checks;
    run_with_server([&](uint16_t) {
        http_api_access_publish(ApiAccessKeyRequired, "4321");
        for (const auto& a : attempts) {
            EXPECT_EQ(try_key(a.key, a.source), a.answer) << a.key << " from " << a.source;
        }
        checks = key_checks();
    });
    // Every complete key line is checked once, whether it is accepted or wrong.
    ASSERT_EQ(checks.size(), 7u);
    const std::vector<std::string> outcomes = {"from 127.0.0.1 (1 in a row)", "from 127.0.0.1 (2 in a row)",
                                               "from 127.0.0.1 (3 in a row)", "from 127.0.0.1 (4 in a row)",
                                               "from 127.0.0.2 (1 in a row)", "accepted from 127.0.0.1",
                                               "from 127.0.0.1 (1 in a row)"};
    for (size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].second, outcomes[i]) << i;
    }
    EXPECT_GE(checks[1].first - checks[0].first, 1000u);
    EXPECT_GE(checks[2].first - checks[1].first, 1000u);
    EXPECT_GE(checks[3].first - checks[2].first, 2000u);
    EXPECT_LT(checks[4].first - checks[3].first, 4000u) << "the other peer was held up";
    // The right key waits out the full 4000 ms after the fourth wrong key.
    EXPECT_GE(checks[5].first - checks[3].first, 4000u);
}

TEST(CliSocketAdmission, WifiPeerThatSendsNoKey_IsTurnedAwayAfterTheTimeLimit_OrWhenItStopsSending) {
    run_with_server([](uint16_t) {
        http_api_access_publish(ApiAccessKeyRequired, "4321");
        net_test::TcpClient silent;
        ASSERT_TRUE(silent.connect(cli_socket_test::wifi_port()));
        ASSERT_TRUE(silent.wait_for(CLI_SOCKET_TEXT_KEY_PROMPT));
        const uint32_t start = kivo_get_tick();
        // Nothing is sent, so gate_on_deadline finds no complete line and turns the peer away with
        // the access-denied text.
        ASSERT_TRUE(silent.wait_closed(120.0));
        EXPECT_EQ(silent.unread(), CLI_SOCKET_TEXT_ACCESS_DENIED);
        // start is taken only after the prompt arrived, and the deadline was armed before the
        // prompt was sent. The measured time falls a little short of the timeout, hence the slack.
        EXPECT_GE(kivo_get_tick() - start, CLI_SOCKET_KEY_TIMEOUT_MS - 100u);

        net_test::TcpClient leaving;
        ASSERT_TRUE(leaving.connect(cli_socket_test::wifi_port()));
        ASSERT_TRUE(leaving.wait_for(CLI_SOCKET_TEXT_KEY_PROMPT));
        // Two key bytes arrive without a line end. When the input ends,
        // cli_socket_key_gate_on_input_ended finds no whole line and ends the client without an
        // answer, and its thread ends.
        ASSERT_TRUE(leaving.send("43"));
        leaving.close();
        EXPECT_TRUE(
            net_test::wait_until([] { return cli_socket_test::thread_count("CliSocketClient") == 0; }));
    });
}

} // namespace
