// SPDX-License-Identifier: Apache-2.0
// Static files: served below the root only, with content types, extra headers and not-found replies.

#include "mg_test_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using mg_test::Ports;
using mg_test::run;

// One curl result: the status code, the raw header block and the body.
struct Fetched {
    std::string status;
    std::string headers;
    std::string body;
};

// `-D -` writes the headers to stdout ahead of the body, and `-w` appends "|" and the status code
// after it. `--path-as-is` keeps ".." segments so the server sees them unchanged. For example,
// "HTTP/1.1 200 OK\r\n...\r\n\r\nhi|200" gives status "200" and body "hi".
Fetched fetch(uint16_t port, const std::string& path, const std::string& method = "GET") {
    const auto result = run({"curl", "-sS", "--path-as-is", method == "HEAD" ? "--head" : "--get", "-D", "-",
                             "-w", "|%{http_code}", "http://127.0.0.1:" + std::to_string(port) + path});
    const size_t split = result.out.find("\r\n\r\n");
    const size_t bar = result.out.rfind('|');
    // If either marker is missing, curl produced no response. The status then carries curl's
    // stderr, so a failed expectation prints it.
    if (split == std::string::npos || bar == std::string::npos) {
        return {"curl failed: " + result.err, "", ""};
    }
    // The last '|' is used, so a '|' inside the body does not cut it short.
    return {result.out.substr(bar + 1), result.out.substr(0, split),
            result.out.substr(split + 4, bar - split - 4)};
}

TEST(MgStatic, ServeDir_ServesFilesBelowTheRootAndRefusesEverythingElse) {
    const std::string dir = mg_test::temp_dir();
    mkdir((dir + "/www").c_str(), 0755);
    mkdir((dir + "/www/sub").c_str(), 0755);
    mg_test::write_file(dir + "/www/index.html", "<h1>index</h1>");
    mg_test::write_file(dir + "/www/sub/style.css", "body{}");
    mg_test::write_file(dir + "/www/sub/my file.js", "let a;");
    mg_test::write_file(dir + "/secret.txt", "SECRET");
    // 300 * 1024 = 307200 bytes, the Content-Length checked below. Every 97th byte varies, so
    // misplaced or repeated chunks would change the body.
    std::string big(300 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 97) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    mg_test::write_file(dir + "/www/big.bin", big);

    mg_test::run_with_server(
        [&](mg_mgr* mgr) { mg_test::start_test_server(mgr, dir + "/www"); },
        [&](const Ports& ports) {
            const Fetched index = fetch(ports.usb, "/");
            EXPECT_EQ(index.status, "200");
            EXPECT_EQ(index.body, "<h1>index</h1>");
            EXPECT_NE(index.headers.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
            EXPECT_NE(index.headers.find("Access-Control-Allow-Origin: *"), std::string::npos);

            const Fetched css = fetch(ports.usb, "/sub/style.css");
            EXPECT_EQ(css.body, "body{}");
            EXPECT_NE(css.headers.find("Content-Type: text/x-test-css"), std::string::npos);
            // The %20 must be decoded to reach "my file.js".
            const Fetched js = fetch(ports.usb, "/sub/my%20file.js");
            EXPECT_EQ(js.body, "let a;");
            EXPECT_NE(js.headers.find("Content-Type: text/javascript"), std::string::npos);

            // Larger than a chunk and the send buffer: streamed as room frees.
            const Fetched large = fetch(ports.usb, "/big.bin");
            EXPECT_EQ(large.status, "200");
            EXPECT_TRUE(large.body == big) << large.body.size();
            const Fetched head = fetch(ports.usb, "/big.bin", "HEAD");
            EXPECT_NE(head.headers.find("Content-Length: 307200"), std::string::npos);

            const Fetched missing = fetch(ports.usb, "/missing.html");
            EXPECT_EQ(missing.status, "404");
            EXPECT_EQ(missing.body, "Not found\n");

            // Each path tries to leave the root or is malformed: plain or encoded dots, encoded
            // slashes (even one leading to an existing file), backslashes, a NUL byte and an
            // invalid escape. Every one must get 400 and none may return the outside file's
            // content.
            for (const char* attack :
                 {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt",
                  "/sub/%2E%2E/%2e%2e/secret.txt", "/..%2fsecret.txt", "/sub%2f..%2f..%2fsecret.txt",
                  "/sub%2fstyle.css", "/index.html%00.png", "/..%5csecret.txt", "/..\\secret.txt",
                  "/%00/../secret.txt", "/%zz"}) {
                const Fetched refused = fetch(ports.usb, attack);
                EXPECT_EQ(refused.status, "400") << attack;
                EXPECT_EQ(refused.body.find("SECRET"), std::string::npos) << attack;
            }
        });
}

} // namespace
