// SPDX-License-Identifier: Apache-2.0
// The API frame through real clients: access rules per interface and mode, the version rule, the access
// and version endpoints, the preflight, the fall-through replies and the static files.

#include "web_server_fixture.h"

#include <device_test.h>
#include <gtest/gtest.h>
#include <tcp_test_client.h>

#include "core/kernel.h"

#include <regex>
#include <string>
#include <vector>

namespace {

using web_test::curl;
using web_test::error_body;
using web_test::HttpResult;
using web_test::internal_request;
using web_test::kOkBody;
using web_test::Ports;
using web_test::run_with_server;

constexpr const char* kCorsBlock = "Access-Control-Allow-Origin: *\r\n"
                                   "Access-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n"
                                   "Access-Control-Allow-Headers: *\r\n";

const char* kAccessFile = "apps_data/web_server/access.json";

enum class Peer { Usb, Wifi, Internal };

const char* peer_name(Peer peer) {
    switch (peer) {
    case Peer::Usb:
        return "usb";
    case Peer::Wifi:
        return "wifi";
    case Peer::Internal:
        return "internal";
    }
    return "?";
}

// The same request from any of the three peers. Each Wi-Fi request comes from an address of its own, so
// that wrong keys of one case are not held against the next.
HttpResult request(const Ports& ports, Peer peer, const std::string& method, const std::string& target,
                   const std::vector<std::string>& headers = {}) {
    static int next_source = 0;
    if (peer == Peer::Internal) {
        std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const std::string& header : headers) {
            raw += header + "\r\n";
        }
        return internal_request(raw + "\r\n");
    }
    std::vector<std::string> args = {"-X", method};
    if (peer == Peer::Wifi) {
        args.push_back("--interface");
        args.push_back("127.0.1." + std::to_string(1 + next_source++ % 250));
    }
    for (const std::string& header : headers) {
        args.push_back("-H");
        args.push_back(header);
    }
    return curl(peer == Peer::Usb ? ports.usb : ports.wifi, target, args);
}

HttpResult post_access(const Ports& ports, const std::string& query) {
    return curl(ports.usb, "/api/access" + query, {"-X", "POST"});
}

std::string access_state(const Ports& ports) {
    return curl(ports.usb, "/api/access").body;
}

// ---- Access ----------------------------------------------------------------------------------------------

struct AccessCase {
    const char* mode_query; // POSTed first from the USB peer
    Peer peer;
    const char* token; // X-API-Token header, or null
    bool allowed;
};

TEST(WebServerAccess, MatrixOfInterfacesModesAndRoutes) {
    // GIVEN each access mode in turn, WHEN the three peers ask for a few routes (the preflight among them),
    // THEN the USB and internal peers always pass and the Wi-Fi peer passes only as the mode says.
    const AccessCase cases[] = {
        {"?mode=disabled", Peer::Usb, nullptr, true},
        {"?mode=disabled", Peer::Internal, nullptr, true},
        {"?mode=disabled", Peer::Wifi, nullptr, false},
        {"?mode=disabled", Peer::Wifi, "abcd", false},
        {"?mode=enabled", Peer::Usb, nullptr, true},
        {"?mode=enabled", Peer::Internal, nullptr, true},
        {"?mode=enabled", Peer::Wifi, nullptr, true},
        {"?mode=key&key=abcd", Peer::Usb, nullptr, true},
        {"?mode=key&key=abcd", Peer::Internal, nullptr, true},
        {"?mode=key&key=abcd", Peer::Wifi, nullptr, false},
        {"?mode=key&key=abcd", Peer::Wifi, "abcd", true},
        {"?mode=key&key=abcd", Peer::Wifi, "abce", false},
        {"?mode=key&key=abcd", Peer::Wifi, "abc", false},
        {"?mode=key&key=abcd", Peer::Wifi, "abcde", false},
        {"?mode=key&key=abcd", Peer::Wifi, "ABCD", false},
    };
    struct Route {
        const char* method;
        const char* target;
        int status;
        const char* body;
    };
    const Route routes[] = {
        {"GET", "/api/version", 200, "{\"api_semver\":\"2.0.0\"}\n"},
        {"GET", "/api/access", 200, nullptr},
        {"GET", "/api/storage/status", 200, nullptr},
        {"OPTIONS", "/api/storage/list", 200, ""},
        {"OPTIONS", "/api/anything/else", 200, ""},
        {"OPTIONS", "/api/input", 200, ""}, // a group that answers any method it does not know
    };
    run_with_server([&](const Ports& ports) {
        std::string mode;
        for (const AccessCase& c : cases) {
            if (mode != c.mode_query) {
                mode = c.mode_query;
                ASSERT_EQ(post_access(ports, mode).body, kOkBody) << mode;
            }
            for (const Route& route : routes) {
                std::vector<std::string> headers;
                if (c.token != nullptr) {
                    headers.push_back(std::string("X-API-Token: ") + c.token);
                }
                const HttpResult result = request(ports, c.peer, route.method, route.target, headers);
                const std::string where = mode + " " + peer_name(c.peer) + " " + (c.token ? c.token : "-") +
                                          " " + route.method + " " + route.target;
                if (c.allowed) {
                    EXPECT_EQ(result.status, route.status) << where;
                    if (route.body != nullptr) {
                        EXPECT_EQ(result.body, route.body) << where;
                    }
                    EXPECT_NE(result.headers.find(kCorsBlock), std::string::npos) << where;
                } else {
                    EXPECT_EQ(result.status, 403) << where;
                    EXPECT_EQ(result.body, error_body("Forbidden")) << where;
                }
            }
        }
    });
}

TEST(WebServerAccess, PreflightCarriesTheBlockWithoutContentType) {
    run_with_server([](const Ports& ports) {
        const HttpResult result = curl(ports.usb, "/api/storage/write?path=/ext/x", {"-X", "OPTIONS"});
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.body, "");
        EXPECT_NE(result.headers.find(kCorsBlock), std::string::npos) << result.headers;
        EXPECT_EQ(result.headers.find("Content-Type"), std::string::npos) << result.headers;
        // The preflight reached no group: the write route never made a file.
        EXPECT_EQ(curl(ports.usb, "/api/storage/list?path=/ext").body.find("\"x\""), std::string::npos);
    });
}

TEST(WebServerAccess, RefusedRequestIsAnsweredOnceAndNeverRuns) {
    // GIVEN a Wi-Fi peer in mode "disabled", WHEN it sends a whole request with its body at once (and a
    // second one behind it), THEN it gets one 403, the connection closes and neither request ran.
    run_with_server([](const Ports& ports) {
        net_test::TcpClient client;
        ASSERT_TRUE(client.connect(ports.wifi));
        ASSERT_TRUE(
            client.send("POST /api/access?mode=enabled HTTP/1.1\r\nHost: d\r\nContent-Length: 3\r\n\r\n"
                        "abcPOST /api/access?mode=enabled HTTP/1.1\r\nHost: d\r\n\r\n"));
        EXPECT_TRUE(client.wait_closed());
        EXPECT_EQ(client.received().rfind("HTTP/1.1 403 ", 0), 0u) << client.received();
        EXPECT_EQ(client.received().find("HTTP/1.1", 1), std::string::npos) << client.received();
        EXPECT_EQ(access_state(ports), "{\"mode\":\"disabled\",\"key_valid\":false}\n");
    });
}

TEST(WebServerAccess, WebSocketUpgradeCarriesTheTokenInTheQuery) {
    run_with_server([](const Ports& ports) {
        ASSERT_EQ(post_access(ports, "?mode=key&key=s3cr3t").body, kOkBody);
        const std::vector<std::string> upgrade = {"-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "-H",
                                                  "X-API-Token: s3cr3t"};
        // The header does not count for an upgrade; the query variable does (checked on a path that then
        // falls through: no group takes a WebSocket there).
        EXPECT_EQ(curl(ports.wifi, "/api/nothing", upgrade).status, 403);
        EXPECT_EQ(curl(ports.wifi, "/api/nothing?x-api-token=s3cr3t", upgrade).status, 404);
        EXPECT_EQ(curl(ports.wifi, "/api/nothing?x-api-token=s3cr3", upgrade).status, 403);
    });
}

// GIVEN mode "key" WHEN one Wi-Fi peer keeps sending wrong keys THEN after three failures it waits before
// its next key is looked at (429 with Retry-After, right or wrong key alike), twice as long at each further
// failure; another peer with the right key passes meanwhile, and the right key after the wait clears the
// count. Time moves only when the test waits on the device's clock.
TEST(WebServerAccess, WrongKeysSlowThePeerDownAndNoOneElse) {
    run_with_server([](const Ports& ports) {
        ASSERT_EQ(post_access(ports, "?mode=key&key=4711").body, kOkBody);
        auto from = [&](const char* source, const char* key) {
            return curl(ports.wifi, "/api/version",
                        {"--interface", source, "-H", std::string("X-API-Token: ") + key});
        };
        auto retry_after = [](const HttpResult& result) {
            std::smatch match;
            return std::regex_search(result.headers, match, std::regex("Retry-After: ([0-9]+)\r\n"))
                       ? std::stoi(match[1])
                       : -1;
        };
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(from("127.0.0.2", "0000").status, 403) << i;
        }
        HttpResult held = from("127.0.0.2", "4711");
        EXPECT_EQ(held.status, 429);
        EXPECT_EQ(held.body, error_body("Too Many Requests"));
        EXPECT_EQ(retry_after(held), 1);
        EXPECT_EQ(from("127.0.0.2", "0001").status, 429);
        // Others are not held back, and their own failures are their own.
        EXPECT_EQ(from("127.0.0.3", "4711").status, 200);
        EXPECT_EQ(from("127.0.0.3", "0000").status, 403);
        EXPECT_EQ(curl(ports.usb, "/api/version").status, 200);

        kivo_delay_ms(1000);
        EXPECT_EQ(from("127.0.0.2", "0002").status, 403); // the fifth failure: two seconds
        const uint32_t failed_at = kivo_get_tick();       // an exchange takes no device time
        held = from("127.0.0.2", "4711");
        EXPECT_EQ(held.status, 429);
        EXPECT_EQ(retry_after(held), 2);
        kivo_delay_tick(failed_at + 1999 - kivo_get_tick());
        EXPECT_EQ(from("127.0.0.2", "4711").status, 429);
        kivo_delay_tick(failed_at + 2000 - kivo_get_tick());
        EXPECT_EQ(from("127.0.0.2", "4711").status, 200);
        // The right key cleared the count: three free failures again.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(from("127.0.0.2", "0000").status, 403) << i;
        }
        EXPECT_EQ(from("127.0.0.2", "0000").status, 429);
    });
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("Wrong access key from 127.0.0.2 (4 failures): its next key is looked at in 1000 ms"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Wrong access key from 127.0.0.3 (1 failures)"), std::string::npos);
}

// GIVEN the access file held open by another thread (a shell writing it) WHEN requests arrive THEN none
// waits for it: the server starts with access disabled, a change of the mode is refused with 503, and once
// the file is free the stored settings take effect at the next request.
TEST(WebServerAccess, AccessFileOpenElsewhere_NeverStallsTheServer) {
    web_test::WebOptions options;
    options.prepare = [](const std::string& state) {
        storage_test::write_host_file(state + "/card/ext/" + kAccessFile,
                                      "{\"access_mode\":1,\"access_key\":\"abcd\"}");
    };
    options.hold_path = "/ext/apps_data/web_server/access.json";
    run_with_server(
        [](const Ports& ports) {
            EXPECT_EQ(access_state(ports), "{\"mode\":\"disabled\",\"key_valid\":false}\n");
            EXPECT_EQ(curl(ports.wifi, "/api/version").status, 403);
            const HttpResult refused = post_access(ports, "?mode=disabled");
            EXPECT_EQ(refused.status, 503);
            EXPECT_EQ(refused.body, error_body("Settings file is in use, try again"));
            web_test::release_held_file();
            EXPECT_EQ(curl(ports.wifi, "/api/version").status, 200);
            EXPECT_EQ(access_state(ports), "{\"mode\":\"enabled\",\"key_valid\":true}\n");
            EXPECT_EQ(post_access(ports, "?mode=disabled").body, kOkBody);
        },
        options);
}

TEST(WebServerAccess, PostRulesAndStoredForm) {
    struct Case {
        const char* method;
        const char* query;
        int status;
    };
    const Case cases[] = {
        {"POST", "", 400},
        {"POST", "?key=abcd", 400},
        {"POST", "?mode=key", 400},
        {"POST", "?mode=key&key=abc", 400},
        {"POST", "?mode=key&key=abcdefghijk", 400},
        {"POST", "?mode=enabled&key=abc", 400},
        {"POST", "?mode=enabled&key=abcdefghijk", 400},
        {"POST", "?mode=open", 400},
        {"POST", "?mode=disabledx", 400},
        {"DELETE", "?mode=enabled", 400},
        {"PUT", "?mode=enabled", 400},
    };
    run_with_server([&](const Ports& ports) {
        for (const Case& c : cases) {
            const HttpResult result = curl(ports.usb, std::string("/api/access") + c.query, {"-X", c.method});
            EXPECT_EQ(result.status, c.status) << c.method << c.query;
            EXPECT_EQ(result.body, error_body("Bad Request")) << c.method << c.query;
        }
        EXPECT_EQ(access_state(ports), "{\"mode\":\"disabled\",\"key_valid\":false}\n");

        EXPECT_EQ(post_access(ports, "?mode=key&key=abcdefghij").body, kOkBody);
        EXPECT_EQ(access_state(ports), "{\"mode\":\"key\",\"key_valid\":true}\n");
        EXPECT_EQ(post_access(ports, "?mode=enabled").body, kOkBody);
        EXPECT_EQ(access_state(ports), "{\"mode\":\"enabled\",\"key_valid\":true}\n");
        EXPECT_EQ(post_access(ports, "?mode=disabled&key=wxyz").body, kOkBody);
        EXPECT_EQ(access_state(ports), "{\"mode\":\"disabled\",\"key_valid\":true}\n");
    });
    // The key is on the card in its sealed form only.
    const std::string file = storage_test::read_host_file(web_test::ext_path(kAccessFile));
    EXPECT_TRUE(std::regex_search(file, std::regex("\"access_mode\":\\s*0\\b"))) << file;
    EXPECT_NE(file.find("enc1:"), std::string::npos) << file;
    EXPECT_EQ(file.find("wxyz"), std::string::npos) << file;
}

TEST(WebServerAccess, RestartReadsTheFile) {
    struct Case {
        const char* file;
        const char* state;
        int wifi_status; // GET /api/version from Wi-Fi with token "abcd"
    };
    const Case cases[] = {
        {"{\"access_mode\":1}", "{\"mode\":\"disabled\",\"key_valid\":false}\n", 403},
        {"{\"access_mode\":1,\"access_key\":\"abc\"}", "{\"mode\":\"disabled\",\"key_valid\":false}\n", 403},
        {"{\"access_mode\":7,\"access_key\":\"abcd\"}", "{\"mode\":\"disabled\",\"key_valid\":true}\n", 403},
        {"{\"access_mode\":1,\"access_key\":\"abcd\"}", "{\"mode\":\"enabled\",\"key_valid\":true}\n", 200},
        {"{\"access_mode\":2,\"access_key\":\"abcd\"}", "{\"mode\":\"key\",\"key_valid\":true}\n", 200},
        {"{\"access_mode\":2,\"access_key\":\"enc1:AAAA\"}", "{\"mode\":\"disabled\",\"key_valid\":false}\n",
         403},
        {"not json", "{\"mode\":\"disabled\",\"key_valid\":false}\n", 403},
    };
    for (const Case& c : cases) {
        web_test::WebOptions options;
        options.prepare = [&](const std::string& state) {
            storage_test::write_host_file(state + "/card/ext/" + kAccessFile, c.file);
        };
        run_with_server(
            [&](const Ports& ports) {
                EXPECT_EQ(access_state(ports), c.state) << c.file;
                EXPECT_EQ(curl(ports.wifi, "/api/version", {"-H", "X-API-Token: abcd"}).status, c.wifi_status)
                    << c.file;
            },
            options);
    }
}

TEST(WebServerAccess, ClearTextKeyIsSealedAtTheNextWrite) {
    web_test::WebOptions options;
    options.prepare = [](const std::string& state) {
        storage_test::write_host_file(state + "/card/ext/" + kAccessFile,
                                      "{\"access_mode\":2,\"access_key\":\"plain7\"}");
    };
    run_with_server(
        [](const Ports& ports) {
            EXPECT_EQ(curl(ports.wifi, "/api/version", {"-H", "X-API-Token: plain7"}).status, 200);
            EXPECT_EQ(post_access(ports, "?mode=key").status, 400); // refused: nothing written
            EXPECT_EQ(post_access(ports, "?mode=enabled").body, kOkBody);
            EXPECT_EQ(post_access(ports, "?mode=key").status, 400);
        },
        options);
    const std::string file = storage_test::read_host_file(web_test::ext_path(kAccessFile));
    EXPECT_EQ(file.find("plain7"), std::string::npos) << file;
    EXPECT_NE(file.find("enc1:"), std::string::npos) << file;
    // And the sealed key still opens after a restart.
    options.prepare = [&](const std::string& state) {
        storage_test::write_host_file(
            state + "/card/ext/" + kAccessFile,
            std::regex_replace(file, std::regex("\"access_mode\":\\s*1"), "\"access_mode\":2"));
    };
    run_with_server(
        [](const Ports& ports) {
            EXPECT_EQ(curl(ports.wifi, "/api/version", {"-H", "X-API-Token: plain7"}).status, 200);
            EXPECT_EQ(curl(ports.wifi, "/api/version", {"-H", "X-API-Token: plain8"}).status, 403);
        },
        options);
}

// ---- Version ---------------------------------------------------------------------------------------------

TEST(WebServerVersion, HeaderRule) {
    struct Case {
        const char* version; // null: no header
        const char* target;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "/api/storage/status", 200, nullptr},
        {"2.9.1", "/api/storage/status", 200, nullptr},
        {"2", "/api/storage/status", 200, nullptr},
        {"002.0.0", "/api/storage/status", 200, nullptr},
        {"3.0.0", "/api/storage/status", 405, "Incompatible API version"},
        {"1.0.0", "/api/storage/status", 405, "Incompatible API version"},
        {"255.0.0", "/api/storage/status", 405, "Incompatible API version"},
        {"x.1", "/api/storage/status", 400, "Bad Request"},
        {"256.0.0", "/api/storage/status", 400, "Bad Request"},
        {".2", "/api/storage/status", 400, "Bad Request"},
        {"-2.0", "/api/storage/status", 400, "Bad Request"},
        {"3.0.0", "/api/version", 200, nullptr},
        {"x.1", "/api/version", 200, nullptr},
    };
    run_with_server([&](const Ports& ports) {
        for (const Case& c : cases) {
            std::vector<std::string> args;
            if (c.version != nullptr) {
                args = {"-H", std::string("X-API-Sem-Ver: ") + c.version};
            }
            const HttpResult result = curl(ports.usb, c.target, args);
            const std::string where = std::string(c.version ? c.version : "-") + " " + c.target;
            EXPECT_EQ(result.status, c.status) << where;
            if (c.error != nullptr) {
                EXPECT_EQ(result.body, error_body(c.error)) << where;
            }
        }
        // A WebSocket upgrade names its version in the query.
        const std::vector<std::string> upgrade = {"-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "-H",
                                                  "X-API-Sem-Ver: 2.0.0"};
        EXPECT_EQ(curl(ports.usb, "/api/nothing?x-api-sem-ver=3.1", upgrade).status, 405);
        EXPECT_EQ(curl(ports.usb, "/api/nothing?x-api-sem-ver=2.1", upgrade).status, 404);
    });
}

// ---- Routing, replies, static files ----------------------------------------------------------------------

TEST(WebServerRouting, UnclaimedRequestsAndStaticFiles) {
    web_test::WebOptions options;
    options.prepare = [](const std::string& state) {
        const std::string www = state + "/card/ext/apps_assets/web_server/www/";
        storage_test::write_host_file(www + "index.html", "<h1>VORN</h1>");
        storage_test::write_host_file(www + "app/main.js", "let x = 1;");
        storage_test::write_host_file(state + "/card/ext/apps_assets/web_server/secret.txt", "secret");
    };
    run_with_server(
        [](const Ports& ports) {
            HttpResult result = curl(ports.wifi, "/index.html");
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.body, "<h1>VORN</h1>");
            EXPECT_NE(result.headers.find(kCorsBlock), std::string::npos) << result.headers;
            EXPECT_EQ(curl(ports.wifi, "/").body, "<h1>VORN</h1>");
            EXPECT_EQ(curl(ports.wifi, "/app/main.js").body, "let x = 1;");
            EXPECT_EQ(curl(ports.wifi, "/app/%6Dain.js").body, "let x = 1;");
            EXPECT_EQ(curl(ports.wifi, "/missing.html").status, 404);

            // Nothing leaves the folder, however it is spelt.
            for (const char* target :
                 {"/../secret.txt", "/app/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                  "/app%2f..%2f..%2fsecret.txt", "/..%5csecret.txt", "/./index.html", "/%00/index.html"}) {
                result = curl(ports.wifi, target, {"--path-as-is"});
                EXPECT_TRUE(result.status == 400 || result.status == 404) << target << " " << result.status;
                EXPECT_EQ(result.body.find("secret"), std::string::npos) << target;
            }

            // An API request that no route takes: 400, or for a GET the static files' not-found.
            result = curl(ports.usb, "/api/nothing", {"-X", "POST"});
            EXPECT_EQ(result.status, 400);
            EXPECT_EQ(result.body, error_body("Bad Request"));
            EXPECT_EQ(curl(ports.usb, "/api/nothing").status, 404);
            EXPECT_EQ(curl(ports.usb, "/api/versionx").status, 404);
            EXPECT_EQ(curl(ports.usb, "/api/version", {"-X", "POST"}).status, 400);
            EXPECT_EQ(curl(ports.usb, "/nothing", {"-X", "DELETE"}).status, 400);
        },
        options);
}

TEST(WebServerRouting, LoggedQueryLeavesSecretsOut) {
    web_test::WebOptions options;
    options.log_level = KivoLogLevelDebug;
    run_with_server(
        [](const Ports& ports) {
            EXPECT_EQ(
                curl(ports.usb, "/api/version?x-api-token=T0KEN&a=1&KEY=S3CRET&%6bey=H1DDEN&b=2").status,
                200);
        },
        options);
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("GET /api/version"), std::string::npos) << log;
    EXPECT_NE(log.find("Query a=1&b=2"), std::string::npos) << log;
    for (const char* secret : {"T0KEN", "S3CRET", "H1DDEN"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

} // namespace
