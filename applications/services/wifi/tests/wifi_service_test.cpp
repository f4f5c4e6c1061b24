// SPDX-License-Identifier: Apache-2.0
// The Wi-Fi service against the co-processor model's station over the real intercom, on virtual time.

#include "wifi_frame.h"
#include "wifi_test_fixture.h"

#include "core/kernel.h"

#include <coprocessor.h>
#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using wifi_test::Rig;
using wifi_test::run_with_wifi;
using wifi_test::WifiOptions;

// The strings are copied with strcpy, so the callers' literals must fit the SSID and passphrase
// fields.
WifiCredentials credentials(const char* ssid, const char* passphrase, WifiSecurityMode mode) {
    WifiCredentials c = {};
    std::strcpy(c.ssid, ssid);
    std::strcpy(c.passphrase, passphrase);
    c.security_mode = mode;
    return c;
}

WifiIpConfig static_config() {
    WifiIpConfig config = {};
    config.mgmt = WifiIpManagementStatic;
    config.ip4.address.bytes[0] = 192;
    config.ip4.address.bytes[1] = 168;
    config.ip4.address.bytes[2] = 1;
    config.ip4.address.bytes[3] = 50;
    return config;
}

const char* const kStoredStudio = R"({"version":0,"credentials":{"ssid":"Studio","psk":"quiet-hours-42",)"
                                  R"("security":"WPA2"},"ip":{"type":"v4","mgmt":"static","settings":)"
                                  R"({"address":"10.0.0.9","netmask":"255.0.0.0","gateway":"10.0.0.1"}}})";

TEST(WifiService, StartsWithoutNetworkAndRefusesOutOfStateRequests) {
    run_with_wifi([](Rig& rig) {
        ASSERT_TRUE(rig.wait_for_state(WifiStateDisconnected));
        // -99 stands for no link, before any join.
        EXPECT_EQ(rig.info().rssi, -99);
        EXPECT_EQ(wifi_disconnect(rig.wifi), WifiStatusAlreadyDisconnected);
        EXPECT_EQ(rig.model.request_count(3), 0U); // nothing sent

        WifiScanResult results[WIFI_SCAN_RESULTS_MAX];
        size_t count = 0;
        ASSERT_EQ(wifi_scan(rig.wifi, results, &count, 2), WifiStatusOk);
        ASSERT_EQ(count, 2U);
        EXPECT_STREQ(results[0].ssid, "Studio");
        EXPECT_EQ(results[0].security_mode, WifiSecurityModeWpa2);
        EXPECT_STREQ(results[1].ssid, "Guest");

        const WifiCredentials studio = credentials("Studio", "quiet-hours-42", WifiSecurityModeWpa2);
        const WifiIpConfig config = static_config();
        ASSERT_EQ(wifi_connect(rig.wifi, &studio, &config), WifiStatusOk);
        const WifiInfo info = rig.info();
        EXPECT_EQ(info.state, WifiStateConnected);
        EXPECT_STREQ(info.ssid, "Studio");
        EXPECT_EQ(info.ip_config.ip4.address.bytes[3], 50);
        // Signal and channel are not part of the connect answer. They come in later, so the test
        // waits for them instead of reading them at once.
        ASSERT_TRUE(host_test::wait_until([&] { return rig.info().rssi == -48; }));
        EXPECT_EQ(rig.info().channel, 6);

        // Once connected, a scan is refused and a second join returns AlreadyConnected. The counts
        // below show that neither sent a new frame to the station.
        EXPECT_EQ(wifi_scan(rig.wifi, results, &count, 2), WifiStatusScanNotPossible);
        EXPECT_EQ(wifi_connect(rig.wifi, &studio, &config), WifiStatusAlreadyConnected);
        EXPECT_EQ(rig.model.request_count(1), 1U);
        EXPECT_EQ(rig.model.request_count(2), 1U);

        ASSERT_EQ(wifi_disconnect(rig.wifi), WifiStatusOk);
        EXPECT_EQ(rig.info().state, WifiStateDisconnected);
        EXPECT_FALSE(rig.model.joined().has_value());
        // The whole state history, including the initial Unknown and the transient Connecting and
        // Disconnecting.
        const std::vector<WifiState> expected = {WifiStateUnknown,       WifiStateDisconnected,
                                                 WifiStateConnecting,    WifiStateConnected,
                                                 WifiStateDisconnecting, WifiStateDisconnected};
        EXPECT_EQ(rig.states(), expected);
    });
}

TEST(WifiService, ConnectFailuresReportTheStationsStatus) {
    run_with_wifi([](Rig& rig) {
        ASSERT_TRUE(rig.wait_for_state(WifiStateDisconnected));
        const WifiIpConfig config = static_config();
        const struct {
            WifiCredentials credentials;
            WifiStatus status;
        } cases[] = {
            {credentials("Nowhere", "x", WifiSecurityModeWpa2), WifiStatusAccessPointNotFound},
            {credentials("Studio", "wrong", WifiSecurityModeWpa2), WifiStatusAuthenticationFailed},
            {credentials("Attic", "far-away", WifiSecurityModeWpa2), WifiStatusTimeout},
        };
        // After each refused join the service is back in Disconnected, so the next case starts
        // from the same state.
        for (const auto& c : cases) {
            EXPECT_EQ(wifi_connect(rig.wifi, &c.credentials, &config), c.status) << c.credentials.ssid;
            EXPECT_EQ(rig.info().state, WifiStateDisconnected);
        }
    });
}

// Read anew on each call, so each check sees the file as the service last wrote it.
std::string stored_file() {
    return storage_test::read_host_file(wifi_test::settings_path());
}

// GIVEN a stored network whose access point is off at start-up THEN the failed join keeps it stored, as
// does a user's join that finds no access point; only a user's join refused for its credentials forgets it.
TEST(WifiService, OnlyAUserJoinRefusedForItsCredentialsForgetsTheStoredNetwork) {
    WifiOptions options;
    options.settings_file = kStoredStudio;
    // Only Guest is on the air, so the start-up join of the stored Studio network finds no access
    // point.
    options.access_points = "Guest\topen\t\t-60\t1\n";
    run_with_wifi(
        [](Rig& rig) {
            ASSERT_TRUE(host_test::wait_until([&] { return rig.model.request_count(2) == 1; }));
            ASSERT_TRUE(host_test::wait_until([&] { return rig.states().back() == WifiStateDisconnected; }));
            EXPECT_NE(stored_file().find("\"Studio\""), std::string::npos);

            const WifiIpConfig config = static_config();
            const WifiCredentials nowhere = credentials("Nowhere", "x", WifiSecurityModeWpa2);
            EXPECT_EQ(wifi_connect(rig.wifi, &nowhere, &config), WifiStatusAccessPointNotFound);
            EXPECT_NE(stored_file().find("\"Studio\""), std::string::npos);

            // Guest is open, so asking for WPA2 makes the station report an authentication
            // failure. This is the one case that deletes the stored network.
            const WifiCredentials guest_wpa2 = credentials("Guest", "x", WifiSecurityModeWpa2);
            EXPECT_EQ(wifi_connect(rig.wifi, &guest_wpa2, &config), WifiStatusAuthenticationFailed);
            EXPECT_EQ(stored_file().find("\"Studio\""), std::string::npos) << stored_file();
        },
        options);
}

// GIVEN a stored network with its passphrase in clear text THEN the service joins it at start-up and the
// file keeps the passphrase sealed only.
TEST(WifiService, JoinsTheStoredNetworkAndSealsItsPassphrase) {
    WifiOptions options;
    options.settings_file = kStoredStudio;
    run_with_wifi(
        [](Rig& rig) {
            ASSERT_TRUE(rig.wait_for_state(WifiStateConnected));
            EXPECT_STREQ(rig.info().ssid, "Studio");
            EXPECT_EQ(rig.info().ip_config.ip4.address.bytes[0], 10);
        },
        options);
    // Read after the run has ended, so the service has finished rewriting the file. The tab after
    // each colon follows the file's own formatting.
    const std::string stored = stored_file();
    EXPECT_EQ(stored.find("quiet-hours-42"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"psk\":\t\"enc1:"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"address\":\t\"10.0.0.9\""), std::string::npos) << stored;
}

TEST(WifiService, LinkLossAndReturn) {
    run_with_wifi([](Rig& rig) {
        ASSERT_TRUE(rig.wait_for_state(WifiStateDisconnected));
        const WifiCredentials guest = credentials("Guest", "", WifiSecurityModeOpen);
        const WifiIpConfig config = static_config();
        ASSERT_EQ(wifi_connect(rig.wifi, &guest, &config), WifiStatusOk);
        // Losing the link moves the service to Reconnecting, and a scan is refused in that state
        // too.
        ASSERT_TRUE(rig.model.lose_link());
        ASSERT_TRUE(rig.wait_for_state(WifiStateReconnecting));
        WifiScanResult result;
        size_t count = 0;
        EXPECT_EQ(wifi_scan(rig.wifi, &result, &count, 1), WifiStatusScanNotPossible);
        // A restored link keeps the joined network and its static address.
        ASSERT_TRUE(rig.model.restore_link());
        ASSERT_TRUE(rig.wait_for_state(WifiStateConnected));
        EXPECT_STREQ(rig.info().ssid, "Guest");
        EXPECT_EQ(rig.info().ip_config.ip4.address.bytes[3], 50);
        ASSERT_TRUE(rig.model.lose_link());
        ASSERT_TRUE(rig.wait_for_state(WifiStateReconnecting));
        // Ending the link for good clears the SSID and sets the signal back to -99.
        ASSERT_TRUE(rig.model.end_link());
        ASSERT_TRUE(rig.wait_for_state(WifiStateDisconnected));
        EXPECT_EQ(rig.info().rssi, -99);
        EXPECT_STREQ(rig.info().ssid, "");
    });
}

// GIVEN a station that never answers THEN each call ends at its time limit and the state is sound.
TEST(WifiService, SilentRadioEndsRequestsAtTheirLimit) {
    WifiOptions options;
    options.silent = true;
    run_with_wifi(
        [](Rig& rig) {
            // No answer ever arrives, so the state stays Unknown after the first Init.
            ASSERT_TRUE(host_test::wait_until([&] { return rig.model.request_count(0) >= 1; }, 1000));
            EXPECT_EQ(rig.info().state, WifiStateUnknown);
            // Init is tried again after each limit.
            ASSERT_TRUE(host_test::wait_until([&] { return rig.model.request_count(0) >= 2; },
                                              WIFI_RESPONSE_TIMEOUT_MS + 1000));
            // With answers back, the next Init succeeds. Silence is then restored to time the
            // connect.
            rig.model.set_silent(false);
            ASSERT_TRUE(rig.wait_for_state(WifiStateDisconnected, WIFI_RESPONSE_TIMEOUT_MS + 1000));
            rig.model.set_silent(true);
            const WifiCredentials guest = credentials("Guest", "", WifiSecurityModeOpen);
            const WifiIpConfig config = static_config();
            // Ticks are on the virtual clock, so the call must take at least the response limit
            // and not end early.
            const uint32_t start = kivo_get_tick();
            EXPECT_EQ(wifi_connect(rig.wifi, &guest, &config), WifiStatusTimeout);
            EXPECT_GE(kivo_get_tick() - start, kivo_ms_to_ticks(WIFI_RESPONSE_TIMEOUT_MS));
            EXPECT_EQ(rig.info().state, WifiStateDisconnected);
        },
        options);
}

// GIVEN dynamic addressing and no address arriving THEN the join ends with a timeout after 30 s.
TEST(WifiService, NoDynamicAddressEndsTheJoinWithTimeout) {
    run_with_wifi([](Rig& rig) {
        ASSERT_TRUE(rig.wait_for_state(WifiStateDisconnected));
        const WifiCredentials guest = credentials("Guest", "", WifiSecurityModeOpen);
        // Dynamic addressing with no address ever offered. The join is bounded by the DHCP limit,
        // not by the response limit.
        WifiIpConfig config = {};
        config.mgmt = WifiIpManagementDynamic;
        const uint32_t start = kivo_get_tick();
        EXPECT_EQ(wifi_connect(rig.wifi, &guest, &config), WifiStatusTimeout);
        EXPECT_GE(kivo_get_tick() - start, kivo_ms_to_ticks(WIFI_DHCP_TIMEOUT_MS));
        EXPECT_EQ(rig.info().state, WifiStateDisconnected);
    });
}

TEST(WifiServiceDeathTest, BrokenResponsesAreFatal) {
    // run_with_wifi starts threads of its own, which the threadsafe death-test style needs so the
    // child re-runs the test body.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        size_t size;
        uint8_t type;
        const char* message;
    } cases[] = {
        {WIFI_RESPONSE_SIZE - 1, 0, "Wifi response of wrong size"},
        {WIFI_RESPONSE_SIZE + 1, 0, "Wifi response of wrong size"},
        {WIFI_RESPONSE_SIZE, 9, "Wifi frame of unknown type"},
    };
    // Each case sends a broken frame straight from the co-processor side on the service's channel.
    // The 200 ms wait keeps the body alive until the service ends the process with the expected
    // message.
    for (const auto& c : cases) {
        EXPECT_EXIT(run_with_wifi([&](Rig& rig) {
                        std::vector<uint8_t> frame(c.size, 0);
                        frame[0] = c.type;
                        (void)rig.coprocessor->send(coproc::WifiService::kChannel, frame.data(),
                                                    frame.size());
                        (void)host_test::wait_until([] { return false; }, 200);
                    }),
                    ::testing::ExitedWithCode(86), c.message)
            << c.size << " " << +c.type;
    }
}

} // namespace
