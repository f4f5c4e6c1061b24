// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "wifi_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using coproc::WifiService;
using Bytes = std::vector<uint8_t>;

// Builds a request of kRequestSize bytes: type at 0, ssid from byte 1 (at most 34 bytes),
// passphrase from byte 35 (at most 64) and security at byte 99. Longer strings are cut; shorter
// ones are zero-padded, so they end in a zero byte.
Bytes request(uint8_t type, const std::string& ssid = "", const std::string& passphrase = "",
              uint8_t security = 0) {
    Bytes bytes(WifiService::kRequestSize, 0);
    bytes[0] = type;
    std::memcpy(&bytes[1], ssid.data(), std::min<size_t>(ssid.size(), 34));
    std::memcpy(&bytes[35], passphrase.data(), std::min<size_t>(passphrase.size(), 64));
    bytes[99] = security;
    return bytes;
}

class WifiServiceTest : public testing::Test {
  protected:
    void SetUp() override { std::filesystem::remove_all(m_dir); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::unique_ptr<WifiService> make() {
        auto service = std::make_unique<WifiService>(m_dir, m_log.fn());
        service->attach(m_capture.fn());
        return service;
    }
    // Feeds one request and returns the frames sent back.
    std::vector<coproc_test::Sent> exchange(WifiService& service, const Bytes& bytes) {
        (void)m_capture.take();
        service.on_frame(bytes.data(), bytes.size());
        return m_capture.take();
    }

    std::filesystem::path m_dir =
        std::filesystem::temp_directory_path() / ("vorn_wifi_model_" + std::to_string(getpid()));
    coproc_test::Capture m_capture;
    coproc_test::LogCapture m_log;
};

TEST_F(WifiServiceTest, DefaultAccessPointsAreWrittenAndScannedStrongestFirst) {
    auto service = make();
    // A new service writes its default access point file into the empty folder.
    ASSERT_TRUE(std::filesystem::exists(m_dir / WifiService::kAccessPointsFile));
    const auto sent = exchange(*service, request(1));
    ASSERT_EQ(sent.size(), 1U);
    const Bytes& frame = sent[0].data;
    ASSERT_EQ(frame.size(), WifiService::kResponseSize);
    EXPECT_EQ(sent[0].channel, 1);
    // A scan answer (type 1) has status 0 at byte 1. Entries of 36 bytes start at byte 4, each
    // with the ssid in 34 bytes, security at offset 34 and signed signal at 35. The count sits at
    // 4 + 1008, after 28 entries of 36 bytes.
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[4 + 1008], 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(&frame[4]), "Studio");
    EXPECT_EQ(frame[4 + 34], 2);
    EXPECT_EQ(static_cast<int8_t>(frame[4 + 35]), -48);
    EXPECT_STREQ(reinterpret_cast<const char*>(&frame[4 + 36]), "Guest");
    // Attic is the fourth entry, at index 3, in strongest-first order.
    EXPECT_STREQ(reinterpret_cast<const char*>(&frame[4 + 3 * 36]), "Attic");

    const auto init = exchange(*service, request(0));
    ASSERT_EQ(init.size(), 1U);
    // The init answer (type 0) carries kMacAddress from byte 4.
    EXPECT_TRUE(std::equal(WifiService::kMacAddress.begin(), WifiService::kMacAddress.end(),
                           init[0].data.begin() + 4));
}

// GIVEN 30 access points THEN a scan reports the 28 strongest and a count of 28.
TEST_F(WifiServiceTest, ScanReportsAtMost28) {
    std::filesystem::create_directories(m_dir);
    std::ofstream file(m_dir / WifiService::kAccessPointsFile);
    for (int i = 0; i < 30; ++i) {
        // Each line is tab-separated: ssid, security, an empty passphrase, the signal and a final
        // field. Signals run from -40 down to -69, so net0 is the strongest.
        file << "net" << i << "\topen\t\t" << -40 - i << "\t1\n";
    }
    // The malformed line is skipped with one log line; all 30 good entries load.
    file << "broken line\n";
    file.close();
    auto service = make();
    EXPECT_EQ(service->access_points().size(), 30U);
    EXPECT_EQ(m_log.lines().size(), 1U);
    const auto sent = exchange(*service, request(1));
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].data[4 + 1008], 28);
    // Only 28 fit in the answer, so net27, the 28th strongest, is the last.
    EXPECT_STREQ(reinterpret_cast<const char*>(&sent[0].data[4 + 27 * 36]), "net27");
}

TEST_F(WifiServiceTest, ConnectAnswersWithTheStationsStatus) {
    struct Case {
        const char* name;
        Bytes request;
        uint8_t status;
    };
    // Cases run in order on one service, so after Guest joins, the correct Studio credentials get
    // status 3 because a network is already joined.
    const Case cases[] = {
        {"unknown ssid", request(2, "Nowhere", "x", 2), 6},
        {"wrong passphrase", request(2, "Studio", "quiet-hours-43", 2), 7},
        {"wrong security", request(2, "Studio", "quiet-hours-42", 5), 7},
        {"too weak", request(2, "Attic", "far-away", 2), 2},
        {"open, any passphrase", request(2, "Guest", "whatever", 0), 0},
        {"already connected", request(2, "Studio", "quiet-hours-42", 2), 3},
    };
    auto service = make();
    for (const Case& c : cases) {
        const auto sent = exchange(*service, c.request);
        ASSERT_FALSE(sent.empty()) << c.name;
        EXPECT_EQ(sent[0].data[0], 2) << c.name;
        EXPECT_EQ(sent[0].data[1], c.status) << c.name;
        // Only a join is followed by a backend report.
        EXPECT_EQ(sent.size(), c.status == 0 ? 2U : 1U) << c.name;
    }
    EXPECT_EQ(service->joined(), "Guest");
    // A disconnect (type 3) answers 0 the first time and 4 once nothing is joined.
    EXPECT_EQ(exchange(*service, request(3))[0].data[1], 0);
    EXPECT_EQ(exchange(*service, request(3))[0].data[1], 4);
    EXPECT_FALSE(service->joined().has_value());
    // All six connect requests are counted, whether they failed or not.
    EXPECT_EQ(service->request_count(2), 6U);
}

TEST_F(WifiServiceTest, LinkLossAndReturnAreReported) {
    auto service = make();
    // With nothing joined, there is no link to lose.
    EXPECT_FALSE(service->lose_link());
    const auto joined = exchange(*service, request(2, "Workshop", "solder and coffee", 5));
    ASSERT_EQ(joined.size(), 2U);
    const Bytes& report = joined[1].data;
    // A successful join is followed by a type-4 report with link state 1 at byte 4 and the BSSID
    // from bssid_of at bytes 5 to 10. The join's signal, -74, is at byte 12.
    EXPECT_EQ(report[0], 4);
    EXPECT_EQ(report[4], 1);
    const auto bssid = WifiService::bssid_of("Workshop");
    EXPECT_TRUE(std::equal(bssid.begin(), bssid.end(), report.begin() + 5));
    EXPECT_EQ(report[4 + 8], static_cast<uint8_t>(-74));
    EXPECT_EQ(report[4 + 11], 0xff);
    EXPECT_EQ(report[4 + 12], 1);

    // Switching off the joined access point reports link state 2.
    ASSERT_TRUE(service->set_access_point_on("Workshop", false));
    auto sent = m_capture.take();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].data[4], 2);
    // The link cannot come back while the access point is off.
    EXPECT_FALSE(service->restore_link()); // still off
    ASSERT_TRUE(service->set_access_point_on("Workshop", true));
    ASSERT_TRUE(service->restore_link());
    EXPECT_EQ(m_capture.take().at(0).data[4], 1);
    ASSERT_TRUE(service->lose_link());
    // end_link reports state 0 and forgets the joined network.
    ASSERT_TRUE(service->end_link());
    sent = m_capture.take();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1].data[4], 0);
    EXPECT_FALSE(service->joined().has_value());
}

TEST_F(WifiServiceTest, MalformedRequestsAndSilenceSendNothing) {
    auto service = make();
    // 99 bytes is too short to hold the security byte at offset 99.
    const Bytes short_request(99, 0);
    EXPECT_TRUE(exchange(*service, short_request).empty());
    EXPECT_TRUE(exchange(*service, request(7)).empty());
    EXPECT_TRUE(exchange(*service, request(4)).empty());
    // The short request and types 7 and 4 are each refused without an answer.
    EXPECT_EQ(service->rejected_count(), 3U);
    service->set_silent(true);
    // A silent service still counts the request but sends no answer.
    EXPECT_TRUE(exchange(*service, request(0)).empty());
    EXPECT_EQ(service->request_count(0), 1U);
}

} // namespace
