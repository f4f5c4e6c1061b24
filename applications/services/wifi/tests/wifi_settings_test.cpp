// SPDX-License-Identifier: Apache-2.0
// The settings file: what is accepted, what is refused, and the passphrase kept sealed.

#include "wifi_settings.h"

#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string file_path() {
    return storage_test::volume_dir("ext") + "/apps_data/test/settings.json";
}

// Writes the text in the storage prepare hook, so the file is on the host before storage starts,
// then loads it inside the storage run. The result starts as Missing, so a run whose body never
// executes reports Missing.
WifiSettingsLoad load_text(const std::string& text, WifiSettings* settings) {
    WifiSettingsLoad result = WifiSettingsLoadMissing;
    storage_test::StorageOptions options;
    options.prepare = [&](const std::string&) { storage_test::write_host_file(file_path(), text); };
    storage_test::run_with_storage([&](Storage* storage) { result = wifi_settings_load(storage, settings); },
                                   options);
    return result;
}

// Joins raw inner JSON pieces into a whole document; for example file(R"("ssid":"a")", kDhcp)
// gives {"version":0,"credentials":{"ssid":"a"},"ip":{"type":"v4","mgmt":"dhcp"}}. The version
// defaults to 0, and the case that passes "1" is refused.
std::string file(const std::string& credentials, const std::string& ip, const std::string& version = "0") {
    return R"({"version":)" + version + R"(,"credentials":{)" + credentials + R"(},"ip":{)" + ip + "}}";
}

const std::string kDhcp = R"("type":"v4","mgmt":"dhcp")";
const std::string kStatic =
    R"("type":"v4","mgmt":"static","settings":{"address":"10.0.0.9","netmask":"255.255.255.0","gateway":"10.0.0.1"})";

// Each case breaks one rule of the file format. The loader must answer Invalid and also leave the
// SSID empty, so a refused file never hands over part of its credentials.
TEST(WifiSettings, InvalidFilesAreRefused) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"version 1", file(R"("ssid":"a","security":"open")", kDhcp, "1")},
        {"wpa2 without psk", file(R"("ssid":"a","security":"wpa2")", kDhcp)},
        {"unknown security", file(R"("ssid":"a","security":"wpa9","psk":"x")", kDhcp)},
        {"address part 256", file(R"("ssid":"a","security":"open")",
                                  R"("type":"v4","mgmt":"static","settings":{"address":"10.0.0.256",)"
                                  R"("netmask":"255.0.0.0","gateway":"10.0.0.1"})")},
        {"three parts", file(R"("ssid":"a","security":"open")",
                             R"("type":"v4","mgmt":"static","settings":{"address":"10.0.0",)"
                             R"("netmask":"255.0.0.0","gateway":"10.0.0.1"})")},
        {"static v6", file(R"("ssid":"a","security":"open")", R"("type":"v6","mgmt":"static")")},
        {"not json", "{\"version\":0,"},
        {"sealed elsewhere",
         file(R"("ssid":"a","security":"wpa2","psk":"enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")", kDhcp)},
    };
    for (const auto& c : cases) {
        // Settings are zeroed for each case, so every case starts from an empty SSID and does not
        // depend on the one before it.
        WifiSettings settings = {};
        EXPECT_EQ(load_text(c.text, &settings), WifiSettingsLoadInvalid) << c.name;
        EXPECT_EQ(settings.credentials.ssid[0], '\0') << c.name;
    }
}

// GIVEN an SSID and passphrase longer than their fields THEN the copies are cut and stay terminated.
TEST(WifiSettings, LongTextsAreCutAndTerminated) {
    WifiSettings settings = {};
    const std::string ssid(40, 's');
    const std::string psk(80, 'p');
    // The security is written in upper case here and still maps to Wpa2. A passphrase written in
    // plain text loads as ClearPassphrase, not Ok.
    ASSERT_EQ(load_text(file(R"("ssid":")" + ssid + R"(","security":"WPA2","psk":")" + psk + "\"", kStatic),
                        &settings),
              WifiSettingsLoadClearPassphrase);
    // A 40-character SSID keeps WIFI_SSID_SIZE - 1 characters, so the last byte stays free for the
    // terminating zero; the passphrase is cut the same way.
    EXPECT_EQ(std::string(settings.credentials.ssid), ssid.substr(0, WIFI_SSID_SIZE - 1));
    EXPECT_EQ(std::string(settings.credentials.passphrase), psk.substr(0, WIFI_PASSPHRASE_SIZE - 1));
    EXPECT_EQ(settings.credentials.security_mode, WifiSecurityModeWpa2);
    EXPECT_EQ(settings.ip_config.ip4.mask.bytes[3], 0);
    EXPECT_EQ(settings.ip_config.ip4.gateway.bytes[3], 1);
}

// Saves and then loads on the same storage run. The passphrase must come back intact, while the
// file text on the host must never contain it.
TEST(WifiSettings, SavedFileSealsThePassphraseAndReadsBack) {
    WifiSettings saved = {};
    std::strcpy(saved.credentials.ssid, "Studio");
    std::strcpy(saved.credentials.passphrase, "quiet-hours-42");
    saved.credentials.security_mode = WifiSecurityModeWpa3;
    saved.ip_config.mgmt = WifiIpManagementDynamic;
    WifiSettings loaded = {};
    WifiSettingsLoad result = WifiSettingsLoadMissing;
    storage_test::run_with_storage([&](Storage* storage) {
        ASSERT_TRUE(wifi_settings_save(storage, &saved));
        result = wifi_settings_load(storage, &loaded);
    });
    EXPECT_EQ(result, WifiSettingsLoadOk);
    EXPECT_STREQ(loaded.credentials.passphrase, "quiet-hours-42");
    EXPECT_EQ(loaded.ip_config.mgmt, WifiIpManagementDynamic);
    const std::string text = storage_test::read_host_file(file_path());
    EXPECT_EQ(text.find("quiet-hours-42"), std::string::npos) << text;
    // The saved text puts a tab after each key's colon, so the search includes that tab.
    EXPECT_NE(text.find("\"security\":\t\"wpa3\""), std::string::npos) << text;
    // Dynamic management writes no "settings" object at all.
    EXPECT_EQ(text.find("settings"), std::string::npos) << text; // dynamic: no addresses
    // The keys are written in a fixed order: ssid, then psk, then security.
    EXPECT_LT(text.find("\"ssid\""), text.find("\"psk\""));
    EXPECT_LT(text.find("\"psk\""), text.find("\"security\""));
}

} // namespace
