// SPDX-License-Identifier: Apache-2.0
// The storage and assets groups through curl: every route with its replies, streamed uploads (large, broken
// off, concurrent), and path traversal refused on every route that takes a path.

#include "web_server_fixture.h"

#include "storage.h"

#include "core/memmgr.h"
#include "core/record.h"

#include <cjson/cJSON.h>

#include <device_test.h>
#include <gtest/gtest.h>
#include <tcp_test_client.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using storage_test::read_host_file;
using storage_test::write_host_file;
using web_test::curl;
using web_test::error_body;
using web_test::ext_path;
using web_test::HttpResult;
using web_test::kOkBody;
using web_test::Ports;
using web_test::run_with_server;

// A host file beside the run's state (unique per process, so parallel runs do not meet).
std::string temp_path(const std::string& name) {
    // The process id makes the name its own; for example, "vorn-web-small.bin" in process 4321
    // becomes "vorn-web-small.bin-4321" in the system's temporary folder.
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

// Each caller in this file removes the returned file itself once its server run is over.
std::string temp_file(const std::string& name, const std::string& content) {
    const std::string path = temp_path(name);
    write_host_file(path, content);
    return path;
}

// The "@" makes curl send the host file's bytes as they are, NULs included. The request always
// goes to the USB port, so it passes whatever access mode is set. The path goes into the query
// unescaped.
HttpResult write_file(const Ports& ports, const std::string& path, const std::string& data_file) {
    return curl(ports.usb, "/api/storage/write?path=" + path, {"--data-binary", "@" + data_file});
}

// The files are captured by value because run_with_server calls prepare later, when the caller's
// vector may be gone. Each path is relative to the card's /ext folder in the run's state.
web_test::WebOptions with_card(const std::vector<std::pair<std::string, std::string>>& files) {
    web_test::WebOptions options;
    options.prepare = [files](const std::string& state) {
        for (const auto& [path, content] : files) {
            write_host_file(state + "/card/ext/" + path, content);
        }
    };
    return options;
}

TEST(WebServerStorage, RoutesAndReplies) {
    // The length argument keeps the NUL in the middle, so the 11 bytes reach the card whole; built
    // from the bare literal the string would stop after "hello".
    const std::string data = temp_file("vorn-web-small.bin", std::string("hello\0world", 11));
    run_with_server(
        [&](const Ports& ports) {
            // write: creates the missing parent (one level), replies OK when the body is in.
            EXPECT_EQ(write_file(ports, "/ext/new/one.bin", data).body, kOkBody);
            EXPECT_EQ(write_file(ports, "/ext/no/such/deep.bin", data).body,
                      error_body("Failed to open file for writing"));
            // A file called by the name the temporary files take.
            EXPECT_EQ(write_file(ports, "/ext/new/.upload.part", data).body, kOkBody);
            EXPECT_EQ(curl(ports.usb, "/api/storage/read?path=/ext/new/.upload.part").body,
                      std::string("hello\0world", 11));
            EXPECT_EQ(
                curl(ports.usb, "/api/storage/remove?path=/ext/new/.upload.part", {"-X", "DELETE"}).body,
                kOkBody);

            // read: the file as an attachment of type octet-stream.
            HttpResult result = curl(ports.usb, "/api/storage/read?path=/ext/new/one.bin");
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.body, std::string("hello\0world", 11));
            EXPECT_NE(result.headers.find("Content-Disposition: attachment; filename=\"one.bin\"\r\n"),
                      std::string::npos)
                << result.headers;
            EXPECT_NE(result.headers.find("Content-Type: application/octet-stream"), std::string::npos)
                << result.headers;
            EXPECT_NE(result.headers.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
            // A missing file and a directory both get Bad Request from read, not a not-found.
            EXPECT_EQ(curl(ports.usb, "/api/storage/read?path=/ext/new/none.bin").body,
                      error_body("Bad Request"));
            EXPECT_EQ(curl(ports.usb, "/api/storage/read?path=/ext/new").body, error_body("Bad Request"));

            // list: "/ext/" is the root; a directory and a file entry.
            EXPECT_EQ(curl(ports.usb, "/api/storage/list?path=/ext/new/").body,
                      "{\"list\":[{\"type\":\"file\",\"name\":\"one.bin\",\"size\":11}]}\n");
            // Directory entries carry no size; top.txt, with its 3 bytes, comes from with_card.
            result = curl(ports.usb, "/api/storage/list?path=/ext/");
            EXPECT_NE(result.body.find("{\"type\":\"dir\",\"name\":\"new\"}"), std::string::npos)
                << result.body;
            EXPECT_NE(result.body.find("{\"type\":\"file\",\"name\":\"top.txt\",\"size\":3}"),
                      std::string::npos)
                << result.body;
            EXPECT_EQ(curl(ports.usb, "/api/storage/list?path=/ext/none").body, error_body("Bad Request"));

            // mkdir, then remove of a whole tree.
            EXPECT_EQ(curl(ports.usb, "/api/storage/mkdir?path=/ext/tree", {"-X", "POST"}).body, kOkBody);
            // A second mkdir of an existing directory is still OK, but mkdir over an existing file
            // is refused.
            EXPECT_EQ(curl(ports.usb, "/api/storage/mkdir?path=/ext/tree", {"-X", "POST"}).body, kOkBody);
            EXPECT_EQ(curl(ports.usb, "/api/storage/mkdir?path=/ext/top.txt", {"-X", "POST"}).body,
                      error_body("Bad Request"));
            EXPECT_EQ(write_file(ports, "/ext/tree/a.bin", data).body, kOkBody);
            EXPECT_EQ(curl(ports.usb, "/api/storage/mkdir?path=/ext/tree/sub", {"-X", "POST"}).body, kOkBody);
            EXPECT_EQ(write_file(ports, "/ext/tree/sub/b.bin", data).body, kOkBody);
            // A tree holding a file and a sub-folder with a file goes in one call. Once the tree
            // is gone, the same call is refused, and so is removing the root.
            EXPECT_EQ(curl(ports.usb, "/api/storage/remove?path=/ext/tree", {"-X", "DELETE"}).body, kOkBody);
            EXPECT_EQ(curl(ports.usb, "/api/storage/remove?path=/ext/tree", {"-X", "DELETE"}).body,
                      error_body("Bad Request"));
            EXPECT_EQ(curl(ports.usb, "/api/storage/remove?path=/ext/", {"-X", "DELETE"}).body,
                      error_body("Bad Request"));

            // status: three figures of /ext.
            result = curl(ports.usb, "/api/storage/status");
            // The total must be non-zero; used and free may be any count of digits.
            EXPECT_TRUE(
                std::regex_match(result.body, std::regex("\\{\"used_bytes\":[0-9]+,\"free_bytes\":[0-9]+,"
                                                         "\"total_bytes\":[1-9][0-9]*\\}\n")))
                << result.body;

            // Bad queries and sub-paths that are not a route's own.
            for (const char* target :
                 {"/api/storage/list", "/api/storage/list?path=/data", "/api/storage/list?path=/bkp",
                  "/api/storage/list?path=ext", "/api/storage/list?path=/extra",
                  "/api/storage/list?path=/ext/"
                  "0123456789012345678901234567890123456789012345678901234567890"}) {
                EXPECT_EQ(curl(ports.usb, target).body, error_body("Bad Request")) << target;
            }
            // An unknown sub-route under a GET falls through to the static files' 404. A PUT to
            // mkdir gets 400 instead.
            EXPECT_EQ(curl(ports.usb, "/api/storage/listing?path=/ext").status, 404);
            EXPECT_EQ(curl(ports.usb, "/api/storage/mkdir?path=/ext/x", {"-X", "PUT"}).status, 400);
        },
        with_card({{"top.txt", "top"}}));
    std::filesystem::remove(data);
}

TEST(WebServerStorage, TenMiBUploadReadsBackByteIdentical) {
    std::string content(10 * 1024 * 1024, '\0');
    // A fixed seed gives the same 10 MiB on every run. Each byte is the low 8 bits of one 32-bit
    // output.
    std::mt19937 random(8);
    for (char& c : content) {
        c = static_cast<char>(random());
    }
    const std::string upload = temp_file("vorn-web-10mib.bin", content);
    const std::string download = temp_path("vorn-web-10mib.out");
    run_with_server([&](const Ports& ports) {
        EXPECT_EQ(write_file(ports, "/ext/big.bin", upload).body, kOkBody);
        std::string output;
        // "-o" sends the body to the download file and "-w" prints only the status code into
        // output. The file is overwritten by the second call.
        EXPECT_EQ(web_test::run_process({"curl", "-s", "-o", download, "-w", "%{http_code}",
                                         "http://127.0.0.1:" + std::to_string(ports.wifi) +
                                             "/api/storage/read?path=/ext/big.bin"},
                                        &output),
                  0);
        // No mode has been posted in this run, and by default the Wi-Fi port gets 403.
        EXPECT_EQ(output, "403"); // Wi-Fi is disabled; the USB peer reads it
        output.clear();
        EXPECT_EQ(web_test::run_process({"curl", "-s", "-o", download, "-w", "%{http_code}",
                                         "http://127.0.0.1:" + std::to_string(ports.usb) +
                                             "/api/storage/read?path=/ext/big.bin"},
                                        &output),
                  0);
        EXPECT_EQ(output, "200");
    });
    // The comparison sits in EXPECT_TRUE so that a failure does not print two 10 MiB strings.
    EXPECT_TRUE(read_host_file(download) == content);
    EXPECT_TRUE(read_host_file(ext_path("big.bin")) == content);
    std::filesystem::remove(download);
    std::filesystem::remove(upload);
}

// The storage service, from the test's own device thread.
Storage* card() {
    // Closing at once keeps the record's opens and closes paired. The pointer is only used inside
    // run_with_server.
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    kivo_record_close(RECORD_STORAGE); // the service lives as long as the run
    return storage;
}

// Whether a device path is open somewhere, asked without waiting.
bool in_use(const char* path) {
    File* file = storage_file_alloc(card());
    // Only the FSE_ALREADY_OPEN error counts as busy. A successful open, or any other failure such
    // as a missing file, reports the path as free.
    const bool busy = !storage_file_try_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING) &&
                      storage_file_get_error(file) == FSE_ALREADY_OPEN;
    storage_file_free(file);
    return busy;
}

// The hidden temporary files of uploads left in a host folder.
std::vector<std::string> upload_leftovers(const std::string& dir) {
    std::vector<std::string> names;
    // The scan looks at one folder, not its sub-folders. The folder must exist, because the
    // iterator's constructor throws otherwise.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 is a prefix test: ".upload.part" matches, while "keep.txt.part"
        // does not.
        if (name.rfind(".upload", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// An upload that ends before its announced length: the connection is taken over, the old file is kept, and
// a second upload of the same file meanwhile writes a temporary file of its own and wins. The user's own
// "<name>.part" file is never taken for a temporary one.
TEST(WebServerStorage, BrokenOffUploadLeavesTheOldFile) {
    run_with_server(
        [](const Ports& ports) {
            // Both upload routes are broken off in the same way: they get the same short body and
            // are checked by the same wait.
            for (const char* target :
                 {"/api/storage/write?path=/ext/keep.txt", "/api/assets/upload?app_id=app&file=keep.txt"}) {
                net_test::TcpClient client;
                ASSERT_TRUE(client.connect(ports.usb));
                // 100000 bytes are announced but only 30000 are sent, and then the client closes.
                // The body can never be complete.
                ASSERT_TRUE(client.send(std::string("POST ") + target +
                                        " HTTP/1.1\r\nHost: d\r\nContent-Length: 100000\r\n\r\n" +
                                        std::string(30000, 'x')));
                client.close();
                // The wait ends only when the server has cleared the hidden temporary files from
                // both folders. Without it, the reads below could run while the broken upload is
                // still being taken down.
                ASSERT_TRUE(net_test::wait_until([&] {
                    return upload_leftovers(ext_path("")).empty() &&
                           upload_leftovers(ext_path("assets/app")).empty();
                }));
            }
            EXPECT_EQ(curl(ports.usb, "/api/storage/read?path=/ext/keep.txt").body, "old content");
            EXPECT_EQ(curl(ports.usb, "/api/storage/read?path=/ext/assets/app/keep.txt").body, "old asset");

            // This upload stays open mid-body, 70000 bytes short, while the next request replaces
            // the same file.
            net_test::TcpClient slow;
            ASSERT_TRUE(slow.connect(ports.usb));
            ASSERT_TRUE(slow.send("POST /api/storage/write?path=/ext/keep.txt HTTP/1.1\r\nHost: d\r\n"
                                  "Content-Length: 100000\r\n\r\n" +
                                  std::string(30000, 'x')));
            EXPECT_EQ(curl(ports.usb, "/api/storage/write?path=/ext/keep.txt", {"--data-binary", "new"}).body,
                      kOkBody);
            // Exactly one hidden file remains, the slow upload's own. The user's keep.txt.part is
            // not counted, because its name lacks the ".upload" prefix.
            EXPECT_EQ(upload_leftovers(ext_path("")).size(), 1u); // the slow one's, hidden
            slow.close();
            // Once the slow client is gone, its temporary file goes too, and the file written by
            // the faster upload stays.
            ASSERT_TRUE(net_test::wait_until([] { return upload_leftovers(ext_path("")).empty(); }));
        },
        with_card({{"keep.txt", "old content"},
                   {"keep.txt.part", "the user's part"},
                   {"assets/app/keep.txt", "old asset"}}));
    EXPECT_EQ(read_host_file(ext_path("keep.txt")), "new");
    EXPECT_EQ(read_host_file(ext_path("keep.txt.part")), "the user's part");
    EXPECT_EQ(read_host_file(ext_path("assets/app/keep.txt")), "old asset");
}

// Bytes after the announced length are dropped, and an empty body makes an empty file.
TEST(WebServerStorage, BodyLengthEdges) {
    run_with_server([](const Ports& ports) {
        net_test::TcpClient client;
        ASSERT_TRUE(client.connect(ports.usb));
        // Content-Length is 5, so "12345" is the whole body and the GET right behind it is extra
        // bytes.
        ASSERT_TRUE(client.send("POST /api/storage/write?path=/ext/five.txt HTTP/1.1\r\nHost: d\r\n"
                                "Content-Length: 5\r\n\r\n12345GET /api/version HTTP/1.1\r\n\r\n"));
        EXPECT_TRUE(client.wait_for(kOkBody));
        // After the OK the server closes the connection instead of reading on, so no version reply
        // ever follows.
        EXPECT_TRUE(client.wait_closed());
        EXPECT_EQ(client.received().find("api_semver"), std::string::npos);
        // An empty body still makes the file, with a size of 0.
        EXPECT_EQ(curl(ports.usb, "/api/storage/write?path=/ext/empty.txt", {"--data-binary", ""}).body,
                  kOkBody);
    });
    EXPECT_EQ(read_host_file(ext_path("five.txt")), "12345");
    EXPECT_TRUE(std::filesystem::exists(ext_path("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(ext_path("empty.txt")), 0u);
}

TEST(WebServerStorage, CardFailures) {
    // A full card: the write stops short, the old file stays.
    web_test::WebOptions small = with_card({{"f.bin", "old"}});
    // The card gets 256 KiB beyond backup_bytes, half of the 512 KiB upload, so the write runs out
    // of room partway.
    small.card.card_bytes = small.card.backup_bytes + 256 * 1024;
    const std::string big = temp_file("vorn-web-512k.bin", std::string(512 * 1024, 'b'));
    run_with_server(
        [&](const Ports& ports) {
            EXPECT_EQ(write_file(ports, "/ext/f.bin", big).body, error_body("Failed to write file chunk"));
            // The read below waits until no f.bin.part is left on the card.
            EXPECT_TRUE(
                net_test::wait_until([] { return !std::filesystem::exists(ext_path("f.bin.part")); }));
            EXPECT_EQ(curl(ports.usb, "/api/storage/read?path=/ext/f.bin").body, "old");
        },
        small);
    std::filesystem::remove(big);

    // No /ext volume: every route answers its error.
    web_test::WebOptions unmounted;
    // With /ext unmounted, status and list answer Bad Request, while write fails at the open.
    unmounted.card.external_mount_fails = true;
    run_with_server(
        [](const Ports& ports) {
            EXPECT_EQ(curl(ports.usb, "/api/storage/status").body, error_body("Bad Request"));
            EXPECT_EQ(curl(ports.usb, "/api/storage/list?path=/ext").body, error_body("Bad Request"));
            EXPECT_EQ(curl(ports.usb, "/api/storage/write?path=/ext/x", {"--data-binary", "x"}).body,
                      error_body("Failed to open file for writing"));
        },
        unmounted);
}

// GIVEN a client that stalls while downloading a large file (a static file and the same file by path) WHEN
// others read it meanwhile THEN they get it whole; a replacing upload is refused as in use at once; once the
// stalled client's connection is gone, the file is free again.
TEST(WebServerStorage, StalledDownloadDoesNotLockTheFile) {
    // The file repeats the alphabet over 4 MiB, so a short or shifted download differs from it.
    std::string content(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + i % 26);
    }
    const std::string download = temp_path("vorn-web-big.out");
    run_with_server(
        [&](const Ports& ports) {
            // The same file is stalled once as a static file and once by its storage path, each
            // time with a fresh server-side connection.
            for (const char* stalled_target :
                 {"/big.js", "/api/storage/read?path=/ext/apps_assets/web_server/www/big.js"}) {
                SCOPED_TRACE(stalled_target);
                net_test::TcpClient reader;
                ASSERT_TRUE(reader.connect(ports.usb, "127.0.0.1", 4096));
                ASSERT_TRUE(
                    reader.send(std::string("GET ") + stalled_target + " HTTP/1.1\r\nHost: d\r\n\r\n"));
                // Once the head has arrived the test reads nothing more from this client, so its
                // transfer is left unfinished.
                ASSERT_TRUE(reader.wait_for("\r\n\r\n"));

                for (const char* target :
                     {"/big.js", "/api/storage/read?path=/ext/apps_assets/web_server/www/big.js"}) {
                    std::string code;
                    // Full copies by both routes must still come while the stalled transfer is
                    // open.
                    EXPECT_EQ(
                        web_test::run_process({"curl", "-s", "-o", download, "-w", "%{http_code}",
                                               "http://127.0.0.1:" + std::to_string(ports.usb) + target},
                                              &code),
                        0);
                    EXPECT_EQ(code, "200") << target;
                    EXPECT_TRUE(read_host_file(download) == content) << target;
                }
                const HttpResult replace =
                    curl(ports.usb, "/api/storage/write?path=/ext/apps_assets/web_server/www/big.js",
                         {"--data-binary", "new"});
                // The replacing upload is answered at once with 409 instead of waiting for the
                // stalled reader.
                EXPECT_EQ(replace.status, 409);
                EXPECT_EQ(replace.body, error_body("File is in use"));
                // reset ends the connection abruptly, not with a normal close, and the file must
                // still be freed.
                reader.reset();
                // The connection's end releases the file, however it ends.
                EXPECT_TRUE(
                    net_test::wait_until([] { return !in_use("/ext/apps_assets/web_server/www/big.js"); }));
            }
            // Both stalled readers are gone now, so the replacement is written.
            EXPECT_EQ(curl(ports.usb, "/api/storage/write?path=/ext/apps_assets/web_server/www/big.js",
                           {"--data-binary", "new"})
                          .body,
                      kOkBody);
        },
        with_card({{"apps_assets/web_server/www/big.js", content}}));
    EXPECT_EQ(read_host_file(ext_path("apps_assets/web_server/www/big.js")), "new");
    std::filesystem::remove(download);
}

// GIVEN a file held open by another thread of the device (a shell writing it) WHEN requests name it or a
// folder holding it THEN each is answered at once, 409 "File is in use", and the server goes on answering.
TEST(WebServerFiles, FileOpenElsewhere_IsInUseNotAStall) {
    // One options object serves every case; only hold_path changes between them.
    web_test::WebOptions options = with_card({{"tree/sub/held.txt", "held"},
                                              {"tree/other.txt", "other"},
                                              {"assets/app/held.txt", "held"},
                                              {"apps_assets/web_server/www/held.html", "held"}});
    struct Case {
        const char* hold;
        const char* method;
        const char* target;
    };
    // A held file inside /ext/tree blocks removing the whole tree, and deleting the app's assets
    // is blocked by one held asset.
    const Case cases[] = {
        {"/ext/tree/sub/held.txt", "DELETE", "/api/storage/remove?path=/ext/tree"},
        {"/ext/tree/sub/held.txt", "GET", "/api/storage/read?path=/ext/tree/sub/held.txt"},
        {"/ext/tree/sub/held.txt", "POST", "/api/storage/write?path=/ext/tree/sub/held.txt"},
        {"/ext/assets/app/held.txt", "DELETE", "/api/assets/upload?app_id=app"},
        {"/ext/assets/app/held.txt", "POST", "/api/assets/upload?app_id=app&file=held.txt"},
        {"/ext/apps_assets/web_server/www/held.html", "GET", "/held.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        options.hold_path = c.hold;
        // Each case starts its own server, because the held file is released during the run and
        // must be held again for the next case.
        run_with_server(
            [&](const Ports& ports) {
                std::vector<std::string> args = {"-X", c.method};
                if (std::string(c.method) == "POST") {
                    args.insert(args.end(), {"--data-binary", "new"});
                }
                const HttpResult result = curl(ports.usb, c.target, args);
                EXPECT_EQ(result.status, 409);
                EXPECT_EQ(result.body, error_body("File is in use"));
                // The server goes on answering other requests after the 409.
                EXPECT_EQ(curl(ports.usb, "/api/version").status, 200);
                web_test::release_held_file();
                // The same request, repeated after the release, succeeds.
                EXPECT_EQ(curl(ports.usb, c.target, args).status, 200);
            },
            options);
    }
}

// GIVEN a folder of 8,000 files WHEN it is listed THEN every entry comes, as one JSON reply of exactly its
// announced length, while the heap never holds more than a small part of it.
TEST(WebServerStorage, ListingOfEightThousandFilesIsStreamed) {
    // Each name is 49 characters, so one entry is 83 bytes of JSON and a comma: about 672,000
    // bytes for 8000 files. That is more than twice the 256 KiB heap bound checked below.
    constexpr int kFiles = 8000;
    web_test::WebOptions options;
    options.prepare = [](const std::string& state) {
        const std::string dir = state + "/card/ext/many";
        std::filesystem::create_directories(dir);
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            // %05d gives 00000 to 07999. With the leading slash that makes 54 characters, which
            // fit the 64-byte buffer.
            snprintf(name, sizeof(name), "/a-rather-long-file-name-for-the-listing-%05d.bin", i);
            write_host_file(dir + name, "x");
        }
    };
    HttpResult result;
    size_t deepest = 0;
    run_with_server(
        [&](const Ports& ports) {
            // The minimum free heap can only fall, so the difference is how much deeper the heap
            // dipped during the listing. If the listing stayed above the old low mark, it is 0.
            const size_t low_before = memmgr_get_minimum_free_heap();
            result = curl(ports.usb, "/api/storage/list?path=/ext/many");
            deepest = low_before - memmgr_get_minimum_free_heap();
        },
        options);
    EXPECT_EQ(result.status, 200);
    EXPECT_LT(deepest, 256u * 1024) << "the listing took that much more of the heap";
    EXPECT_NE(result.headers.find("Content-Length: " + std::to_string(result.body.size()) + "\r\n"),
              std::string::npos);
    // Every name shares this prefix, so the test holds whichever file is listed first.
    EXPECT_EQ(result.body.rfind("{\"list\":[{\"type\":\"file\",\"name\":\"a-rather-long", 0), 0u);
    EXPECT_EQ(result.body.substr(result.body.size() - 4), "}]}\n");
    // Every file holds "x", so each entry ends in "\"size\":1}". The count of those endings is the
    // count of entries.
    size_t entries = 0;
    for (size_t at = result.body.find("\"size\":1}"); at != std::string::npos;
         at = result.body.find("\"size\":1}", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, static_cast<size_t>(kFiles));
    EXPECT_NE(
        result.body.find("{\"type\":\"file\",\"name\":\"a-rather-long-file-name-for-the-listing-07999.bin\","
                         "\"size\":1}"),
        std::string::npos);
}

// GIVEN a listing on its way to a slow client WHEN files go and come meanwhile THEN the reply is still valid
// JSON of exactly the announced length.
TEST(WebServerStorage, ListingOfAChangingFolderStaysValid) {
    web_test::WebOptions options;
    options.prepare = [](const std::string& state) {
        // The folder starts with 2000 files, f0 to f1999.
        for (int i = 0; i < 2000; ++i) {
            write_host_file(state + "/card/ext/many/f" + std::to_string(i), "x");
        }
    };
    // One run removes all 2000 files during the listing; the other adds 2000 new files named g0 to
    // g1999.
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grows" : "shrinks");
        run_with_server(
            [&](const Ports& ports) {
                net_test::TcpClient reader;
                ASSERT_TRUE(reader.connect(ports.usb, "127.0.0.1", 4096));
                ASSERT_TRUE(reader.send("GET /api/storage/list?path=/ext/many HTTP/1.1\r\nHost: d\r\n\r\n"));
                // The folder is changed only after the body has begun to arrive.
                ASSERT_TRUE(reader.wait_for("{\"list\":["));
                Storage* storage = card();
                for (int i = 0; i < 2000; ++i) {
                    const std::string path =
                        grow ? "/ext/many/g" + std::to_string(i) : "/ext/many/f" + std::to_string(i);
                    if (grow) {
                        File* file = storage_file_alloc(storage);
                        // FSOM_CREATE_NEW makes each g file new, so the folder grows by 2000
                        // entries.
                        EXPECT_TRUE(storage_file_open(file, path.c_str(), FSAM_WRITE, FSOM_CREATE_NEW));
                        storage_file_free(file);
                    } else {
                        EXPECT_EQ(storage_common_remove(storage, path.c_str()), FSE_OK);
                    }
                }
                ASSERT_TRUE(reader.wait_for("]}\n"));
                const std::string& raw = reader.received();
                const size_t head_end = raw.find("\r\n\r\n");
                // 16 is the length of "Content-Length: ", so strtoul starts at the first digit.
                const size_t length =
                    std::strtoul(raw.c_str() + raw.find("Content-Length: ") + 16, nullptr, 10);
                const std::string body = raw.substr(head_end + 4);
                // The body must match the announced length even though the folder changed during
                // the listing.
                EXPECT_EQ(body.size(), length);
                cJSON* json = cJSON_ParseWithLength(body.data(), body.size());
                EXPECT_TRUE(cJSON_IsArray(cJSON_GetObjectItem(json, "list")))
                    << body.substr(body.size() - 200);
                cJSON_Delete(json);
            },
            options);
    }
}

TEST(WebServerAssets, UploadAndDelete) {
    const std::string data = temp_file("vorn-web-asset.bin", "asset bytes");
    run_with_server([&](const Ports& ports) {
        EXPECT_EQ(
            curl(ports.usb, "/api/assets/upload?app_id=myapp&file=pic.bin", {"--data-binary", "@" + data})
                .body,
            kOkBody);
        EXPECT_EQ(
            curl(ports.usb, "/api/assets/upload?app_id=myapp&file=two.bin", {"--data-binary", "@" + data})
                .body,
            kOkBody);
        // An asset lands under /ext/assets/<app_id>/ with its bytes unchanged.
        EXPECT_EQ(read_host_file(ext_path("assets/myapp/pic.bin")), "asset bytes");
        EXPECT_EQ(curl(ports.usb, "/api/assets/upload?app_id=myapp", {"--data-binary", "x"}).body,
                  error_body("Bad Request"));
        EXPECT_EQ(curl(ports.usb, "/api/assets/upload?file=x", {"--data-binary", "x"}).body,
                  error_body("Bad Request"));
        // The file name here is 34 characters, and the route refuses it as Bad Request.
        EXPECT_EQ(curl(ports.usb, "/api/assets/upload?app_id=myapp&file=0123456789012345678901234567890123",
                       {"--data-binary", "x"})
                      .body,
                  error_body("Bad Request"));
        // Deleting removes the app's folder with both files in it but leaves the assets folder
        // itself.
        EXPECT_EQ(curl(ports.usb, "/api/assets/upload?app_id=myapp", {"-X", "DELETE"}).body, kOkBody);
        EXPECT_FALSE(std::filesystem::exists(ext_path("assets/myapp")));
        EXPECT_TRUE(std::filesystem::is_directory(ext_path("assets")));
        EXPECT_EQ(curl(ports.usb, "/api/assets/upload", {"-X", "DELETE"}).body, error_body("Bad Request"));
    });
    std::filesystem::remove(data);
}

// Every route that takes a path or a name refuses to leave its folder.
TEST(WebServerFiles, TraversalRefusedOnEveryRoute) {
    struct Case {
        const char* method;
        const char* target;
        const char* error;
    };
    // The storage routes answer Bad Request, while the asset upload fails at the open. An empty
    // app_id fails at the open on upload but is Bad Request on delete.
    const Case cases[] = {
        {"POST", "/api/storage/write?path=/ext/../bkp/x", "Bad Request"},
        {"POST", "/api/storage/write?path=/ext/a/../../x", "Bad Request"},
        {"POST", "/api/storage/write?path=/ext/%2e%2e/x", "Bad Request"},
        {"POST", "/api/storage/write?path=/ext/..%5cx", "Bad Request"},
        {"POST", "/api/storage/write?path=/ext/a%00b", "Bad Request"},
        {"GET", "/api/storage/read?path=/ext/../bkp/x", "Bad Request"},
        {"GET", "/api/storage/read?path=/ext/./secret/k", "Bad Request"},
        {"DELETE", "/api/storage/remove?path=/ext/..", "Bad Request"},
        {"DELETE", "/api/storage/remove?path=/ext/secret/..", "Bad Request"},
        {"POST", "/api/storage/mkdir?path=/ext/../x", "Bad Request"},
        {"GET", "/api/storage/list?path=/ext/..", "Bad Request"},
        {"GET", "/api/storage/list?path=/ext/../bkp", "Bad Request"},
        {"POST", "/api/assets/upload?app_id=..&file=x", "Failed to open file for writing"},
        {"POST", "/api/assets/upload?app_id=a&file=..", "Failed to open file for writing"},
        {"POST", "/api/assets/upload?app_id=a&file=../../secret/k", "Failed to open file for writing"},
        {"POST", "/api/assets/upload?app_id=..%2Fsecret&file=k", "Failed to open file for writing"},
        {"POST", "/api/assets/upload?app_id=a&file=b%5Cc", "Failed to open file for writing"},
        {"POST", "/api/assets/upload?app_id=&file=k", "Failed to open file for writing"},
        {"DELETE", "/api/assets/upload?app_id=", "Bad Request"},
        {"DELETE", "/api/assets/upload?app_id=.", "Bad Request"},
        {"DELETE", "/api/assets/upload?app_id=..", "Bad Request"},
        {"DELETE", "/api/assets/upload?app_id=../secret", "Bad Request"},
    };
    run_with_server(
        [&](const Ports& ports) {
            for (const Case& c : cases) {
                std::vector<std::string> args = {"-X", c.method};
                // A POST carries a body, so that a write would have bytes to put down if the path
                // were taken.
                if (std::string(c.method) == "POST") {
                    args.insert(args.end(), {"--data-binary", "evil"});
                }
                const HttpResult result = curl(ports.usb, c.target, args);
                EXPECT_EQ(result.body, error_body(c.error)) << c.method << " " << c.target;
            }
        },
        with_card({{"secret/k", "key"}, {"assets/keep/a", "a"}}));
    // After the run, the files outside the routes' folders are unchanged, and nothing was written
    // to /ext/x or to the bkp volume.
    EXPECT_EQ(read_host_file(ext_path("secret/k")), "key");
    EXPECT_EQ(read_host_file(ext_path("assets/keep/a")), "a");
    EXPECT_FALSE(std::filesystem::exists(ext_path("x")));
    EXPECT_FALSE(std::filesystem::exists(storage_test::volume_dir("bkp") + "/x"));
}

} // namespace
