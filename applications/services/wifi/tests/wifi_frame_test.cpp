// SPDX-License-Identifier: Apache-2.0
// The frames of the Wi-Fi control channel against their bytes.

#include "wifi_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The array starts zeroed, so any byte the encoder does not write compares as 0 against the
// expected arrays.
std::array<uint8_t, WIFI_REQUEST_SIZE> encode(const WifiRequest& request) {
    std::array<uint8_t, WIFI_REQUEST_SIZE> bytes{};
    wifi_request_encode(&request, bytes.data());
    return bytes;
}

std::array<uint8_t, WIFI_RESPONSE_SIZE> encode(const WifiResponse& response) {
    std::array<uint8_t, WIFI_RESPONSE_SIZE> bytes{};
    wifi_response_encode(&response, bytes.data());
    return bytes;
}

// Every type but Connect encodes its type byte alone. The SSID written into the request must not
// reach the wire, and the rest of the frame stays zero.
TEST(WifiFrame, RequestsHaveTheirBytes) {
    for (const WifiRequestType type :
         {WifiRequestTypeInit, WifiRequestTypeScan, WifiRequestTypeDisconnect, WifiRequestTypeBackendInfo}) {
        WifiRequest request = {};
        request.type = type;
        std::strcpy(request.credentials.ssid, "ignored"); // only Connect carries credentials
        std::array<uint8_t, WIFI_REQUEST_SIZE> expected{};
        expected[0] = type;
        EXPECT_EQ(encode(request), expected) << +type;
    }

    // Connect layout traced from the expected bytes: the type (2) at 0, the SSID field at 1 to 34,
    // the passphrase at 35 to 98, and the security mode at 99 (6 for WPA3 transition).
    WifiRequest connect = {};
    connect.type = WifiRequestTypeConnect;
    std::strcpy(connect.credentials.ssid, "Studio");
    std::strcpy(connect.credentials.passphrase, "pass word");
    connect.credentials.security_mode = WifiSecurityModeWpa3Transition;
    std::array<uint8_t, WIFI_REQUEST_SIZE> expected{};
    expected[0] = 2;
    std::memcpy(&expected[1], "Studio", 6);
    std::memcpy(&expected[35], "pass word", 9);
    expected[99] = 6;
    const auto bytes = encode(connect);
    EXPECT_EQ(bytes, expected);

    // Decoding the encoded bytes must give back the same strings and mode.
    WifiRequest decoded = {};
    ASSERT_EQ(wifi_request_decode(bytes.data(), bytes.size(), &decoded), WifiFrameOk);
    EXPECT_STREQ(decoded.credentials.ssid, "Studio");
    EXPECT_STREQ(decoded.credentials.passphrase, "pass word");
    EXPECT_EQ(decoded.credentials.security_mode, WifiSecurityModeWpa3Transition);
}

// GIVEN fields filled to their last byte THEN the wire keeps a terminating zero and decoding terminates.
TEST(WifiFrame, FullTextFieldsStayTerminated) {
    WifiRequest connect = {};
    connect.type = WifiRequestTypeConnect;
    // Both fields are filled to their last byte with no terminator. The encoder writes at most 33
    // SSID characters and 63 passphrase characters, so bytes 34 and 98 stay 0.
    std::memset(connect.credentials.ssid, 'S', sizeof(connect.credentials.ssid));
    std::memset(connect.credentials.passphrase, 'P', sizeof(connect.credentials.passphrase));
    const auto bytes = encode(connect);
    EXPECT_EQ(bytes[34], 0);
    EXPECT_EQ(bytes[98], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1])), std::string(33, 'S'));

    // A hostile frame: bytes 1 to 98 all 'x' with no zero at all. The decoder cuts each field one
    // short of its size, to 33 and 63 characters, and terminates it.
    std::array<uint8_t, WIFI_REQUEST_SIZE> raw{};
    raw[0] = WifiRequestTypeConnect;
    std::memset(&raw[1], 'x', 98); // no zero anywhere
    WifiRequest decoded = {};
    ASSERT_EQ(wifi_request_decode(raw.data(), raw.size(), &decoded), WifiFrameOk);
    EXPECT_EQ(std::string(decoded.credentials.ssid), std::string(33, 'x'));
    EXPECT_EQ(std::string(decoded.credentials.passphrase), std::string(63, 'x'));

    char field[WIFI_SSID_SIZE];
    std::memset(field, 'z', sizeof(field));
    // The 50-character source is cut to 33 characters plus a terminator in the field, which was
    // prefilled with 'z'.
    wifi_copy_text(field, sizeof(field), std::string(50, 'a').c_str());
    EXPECT_EQ(std::string(field), std::string(33, 'a'));
}

TEST(WifiFrame, ResponsesHaveTheirBytes) {
    // Response layout: the type at 0, the status at 1, and the body from 4. An Init answer is type
    // 0 with status 0, and the six hardware-address bytes sit at 4 to 9.
    WifiResponse init = {};
    init.type = WifiRequestTypeInit;
    const uint8_t mac[6] = {0x02, 0x56, 0x4f, 0x52, 0x4e, 0x01};
    std::memcpy(init.hw_address, mac, 6);
    auto bytes = encode(init);
    std::array<uint8_t, WIFI_RESPONSE_SIZE> expected{};
    std::memcpy(&expected[4], mac, 6);
    EXPECT_EQ(bytes, expected);

    WifiResponse backend = {};
    backend.type = WifiRequestTypeBackendInfo;
    // Backend body from 4: the state byte (2 for Reconnecting), the six address bytes, one zero
    // byte, then rssi as 32-bit little-endian two's complement. -67 is 0xFFFFFFBD, written bd ff
    // ff ff. The channel follows as 16-bit little-endian: 0x010b is written 0b 01.
    backend.backend = {WifiBackendStateReconnecting, {1, 2, 3, 4, 5, 6}, -67, 0x010b};
    bytes = encode(backend);
    expected = {};
    expected[0] = 4;
    const uint8_t body[] = {2, 1, 2, 3, 4, 5, 6, 0, 0xbd, 0xff, 0xff, 0xff, 0x0b, 0x01};
    std::memcpy(&expected[4], body, sizeof(body));
    EXPECT_EQ(bytes, expected);
    WifiResponse decoded = {};
    ASSERT_EQ(wifi_response_decode(bytes.data(), bytes.size(), &decoded), WifiFrameOk);
    EXPECT_EQ(decoded.backend.rssi, -67);
    EXPECT_EQ(decoded.backend.channel, 0x010b);
    EXPECT_EQ(decoded.backend.state, WifiBackendStateReconnecting);

    // Each scan entry is 36 bytes: the SSID field of 34, the security mode at +34 (Open 0, WPA2
    // 2), and the rssi byte at +35. The count byte is at 4 + 1008, after 28 such entries, and a
    // count of 29 is refused below.
    WifiResponse scan = {};
    scan.type = WifiRequestTypeScan;
    scan.count = 2;
    scan.results[0] = {"Guest", WifiSecurityModeOpen, 190};
    scan.results[1] = {"Studio", WifiSecurityModeWpa2, 208};
    bytes = encode(scan);
    expected = {};
    expected[0] = 1;
    std::memcpy(&expected[4], "Guest", 5);
    expected[4 + 34] = 0;
    expected[4 + 35] = 190;
    std::memcpy(&expected[4 + 36], "Studio", 6);
    expected[4 + 36 + 34] = 2;
    expected[4 + 36 + 35] = 208;
    expected[4 + 1008] = 2;
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(wifi_response_decode(bytes.data(), bytes.size(), &decoded), WifiFrameOk);
    EXPECT_EQ(decoded.count, 2);
    EXPECT_STREQ(decoded.results[1].ssid, "Studio");
    EXPECT_EQ(decoded.results[1].rssi, 208);

    // A refused Connect carries its status in byte 1 (7 for authentication failed) with an
    // all-zero body.
    WifiResponse refused = {};
    refused.type = WifiRequestTypeConnect;
    refused.status = WifiStatusAuthenticationFailed;
    bytes = encode(refused);
    expected = {};
    expected[0] = 2;
    expected[1] = 7;
    EXPECT_EQ(bytes, expected);
}

TEST(WifiFrame, MalformedFramesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        WifiFrameError error;
    };
    // A valid all-zero response of the right size. Each case changes a single byte of it, so only
    // that byte can cause the refusal.
    std::vector<uint8_t> full(WIFI_RESPONSE_SIZE, 0);
    auto with = [&](size_t at, uint8_t value) {
        auto bytes = full;
        bytes[at] = value;
        return bytes;
    };
    // 29 entries do not fit the 28 slots of 36 bytes before the count byte.
    std::vector<uint8_t> scan_29 = with(0, WifiRequestTypeScan);
    scan_29[4 + 1008] = 29;
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(WIFI_RESPONSE_SIZE - 1, 0), WifiFrameErrorSize},
        {"oversized", std::vector<uint8_t>(WIFI_RESPONSE_SIZE + 1, 0), WifiFrameErrorSize},
        {"empty", {}, WifiFrameErrorSize},
        {"type 5", with(0, 5), WifiFrameErrorType},
        {"status 8", with(1, 8), WifiFrameErrorStatus},
        {"scan count 29", scan_29, WifiFrameErrorCount},
        {"backend state 3",
         [&] {
             // Byte 4 is the backend state, and 3 is past the last known state.
             auto bytes = with(0, WifiRequestTypeBackendInfo);
             bytes[4] = 3;
             return bytes;
         }(),
         WifiFrameErrorState},
    };
    for (const Case& c : cases) {
        WifiResponse out = {};
        // Prefilled with a non-zero count. Each refusal must leave out.count at 0, so no caller
        // can read entries from a failed decode.
        out.count = 9;
        EXPECT_EQ(wifi_response_decode(c.bytes.data(), c.bytes.size(), &out), c.error) << c.name;
        EXPECT_EQ(out.count, 0) << c.name;
    }
    EXPECT_STREQ(wifi_frame_error_text(WifiFrameErrorSize), "Wifi frame of wrong size");

    // Requests are checked the same way, by size first and then by type.
    WifiRequest request = {};
    const std::vector<uint8_t> short_request(WIFI_REQUEST_SIZE - 1, 0);
    EXPECT_EQ(wifi_request_decode(short_request.data(), short_request.size(), &request), WifiFrameErrorSize);
    std::vector<uint8_t> bad_type(WIFI_REQUEST_SIZE, 0);
    bad_type[0] = 9;
    EXPECT_EQ(wifi_request_decode(bad_type.data(), bad_type.size(), &request), WifiFrameErrorType);
}

} // namespace

namespace {

// Words match in any letter case. The Unsupported mode has no word: it is not accepted as input,
// and asking for its word gives null.
TEST(WifiFrame, SecurityWordsAnyCase) {
    WifiSecurityMode mode = WifiSecurityModeUnsupported;
    ASSERT_TRUE(wifi_security_mode_from_word("WPA2", &mode));
    EXPECT_EQ(mode, WifiSecurityModeWpa2);
    ASSERT_TRUE(wifi_security_mode_from_word("Wpa3_Transition", &mode));
    EXPECT_EQ(mode, WifiSecurityModeWpa3Transition);
    EXPECT_FALSE(wifi_security_mode_from_word("unsupported", &mode));
    EXPECT_FALSE(wifi_security_mode_from_word("wpa4", &mode));
    EXPECT_STREQ(wifi_security_mode_word(WifiSecurityModeWpaWpa2Mixed), "wpa_wpa2_mixed");
    EXPECT_EQ(wifi_security_mode_word(WifiSecurityModeUnsupported), nullptr);
}

} // namespace
