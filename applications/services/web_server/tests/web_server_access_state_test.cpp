// SPDX-License-Identifier: Apache-2.0
// The access state the web server publishes for the TCP shell: as read at start-up and after every change
// through the access endpoint.

#include "web_server_fixture.h"

#include "http_api_access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using web_test::curl;
using web_test::Ports;
using web_test::run_with_server;

void post_access(const Ports& ports, const std::string& query) {
    EXPECT_EQ(curl(ports.usb, "/api/access" + query, {"-X", "POST"}).body, web_test::kOkBody) << query;
}

TEST(WebServerAccessState, PublishedAtStartUp_AndAfterEveryChange_AndGoneWithTheServer) {
    web_test::WebOptions options;
    options.prepare = [](const std::string& state) {
        storage_test::write_host_file(state + "/card/ext/apps_data/web_server/access.json",
                                      "{\"access_mode\":2,\"access_key\":\"abcd\"}");
    };
    run_with_server(
        [](const Ports& ports) {
            EXPECT_EQ(http_api_access_get_mode(), ApiAccessKeyRequired);
            EXPECT_TRUE(http_api_access_key_matches("abcd", 4));
            for (const char* wrong : {"abc", "abcde", "abce", ""}) {
                EXPECT_FALSE(http_api_access_key_matches(wrong, std::string(wrong).size())) << wrong;
            }

            post_access(ports, "?mode=key&key=2468097531");
            EXPECT_EQ(http_api_access_get_mode(), ApiAccessKeyRequired);
            EXPECT_TRUE(http_api_access_key_matches("2468097531", 10));
            EXPECT_FALSE(http_api_access_key_matches("abcd", 4));
            post_access(ports, "?mode=enabled");
            EXPECT_EQ(http_api_access_get_mode(), ApiAccessEnabled);
            post_access(ports, "?mode=disabled");
            EXPECT_EQ(http_api_access_get_mode(), ApiAccessDisabled);
            post_access(ports, "?mode=key&key=wxyz");
        },
        options);
    // Without a server nothing is admitted by the key any more.
    EXPECT_EQ(http_api_access_get_mode(), ApiAccessDisabled);
    EXPECT_FALSE(http_api_access_key_matches("wxyz", 4));
}

} // namespace
