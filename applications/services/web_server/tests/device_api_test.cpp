// SPDX-License-Identifier: Apache-2.0
// The device endpoint groups (status, name, audio, input) through the web server with real clients.

#include "device_api_fixture.h"

#include "device_name.h"
#include "storage.h"

#include "core/kernel.h"
#include "core/record.h"

#include <charger_model.h>
#include <device_test.h>
#include <tcp_test_client.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

using device_api_test::Device;
using device_api_test::Options;
using web_test::curl;
using web_test::error_body;
using web_test::HttpResult;
using web_test::kOkBody;

namespace {

// Header lines every JSON answer of the device endpoints must carry; answer() looks for each by
// substring, so their order in the response does not matter.
constexpr const char* kJsonHeaders[] = {
    "Access-Control-Allow-Origin: *\r\n",
    "Access-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n",
    "Access-Control-Allow-Headers: *\r\n",
    "Content-Type: application/json\r\n",
};

// Status and body, with the JSON header block checked on the way.
std::string answer(const HttpResult& result) {
    for (const char* header : kJsonHeaders) {
        EXPECT_NE(result.headers.find(header), std::string::npos) << header << " in " << result.headers;
    }
    // Status and body joined as one string, e.g. 200, a space and the body, so one EXPECT_EQ
    // compares both.
    return std::to_string(result.status) + " " + result.body;
}

std::string ok() {
    return std::string("200 ") + kOkBody;
}

// Refusals share the body format of web_test::error_body, so only the status and the message
// differ between them.
std::string refused(int status, const std::string& message) {
    return std::to_string(status) + " " + error_body(message);
}

// curl while the device's clock moves: for requests whose answer waits on timed hardware (the sound
// path's DMA).
HttpResult curl_ticking(uint16_t port, const std::string& target, const std::vector<std::string>& args) {
    // -i puts the status line and headers in the output so they can be split off below; --globoff
    // keeps curl from reading brackets and braces in the target as URL globs.
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "60", "--globoff"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + target);
    std::string raw;
    HttpResult result;
    // A failing curl leaves end at npos, so result keeps its default fields.
    const size_t end =
        web_test::run_process_ticking(argv, &raw) == 0 ? raw.find("\r\n\r\n") : std::string::npos;
    if (raw.rfind("HTTP/1.", 0) == 0 && end != std::string::npos) {
        // Offset 9 skips "HTTP/1.1 " to the status digits: "HTTP/1.1 200 OK" gives 200, as atoi
        // stops at the following space.
        result.status = std::atoi(raw.c_str() + 9);
        // The headers keep the blank line that ends them, so every line in them ends in \r\n like
        // the entries of kJsonHeaders.
        result.headers = raw.substr(0, end + 4);
        result.body = raw.substr(end + 4);
    }
    return result;
}

// POSTs the body as JSON with plain curl, which holds the clock still, and checks the JSON header
// block.
std::string post_json(uint16_t port, const std::string& target, const std::string& body) {
    return answer(
        curl(port, target, {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", body}));
}

} // namespace

TEST(DeviceApiStatus, UptimeAndEveryPartInOrder) {
    constexpr uint32_t kUptime = 93784; // 1 d 2 h 3 min 4 s
    Options options;
    // The fixture jumps the clock to one second short of the target uptime, 93783000 ms, before
    // any service starts.
    options.start_tick = (kUptime - 1) * 1000;
    device_api_test::run(
        [&](Device& device) {
            // Starting the services may have moved the clock already; it must not be past the
            // target, or the unsigned delay below would wrap.
            ASSERT_LE(kivo_get_tick(), kUptime * 1000);
            kivo_delay_tick(kUptime * 1000 - kivo_get_tick());
            // The clock stands still while curl runs.
            const HttpResult system = curl(device.port, "/api/status/system");
            EXPECT_EQ(system.status, 200);
            // The system part is one JSON line with a newline; 93784 s renders as 01d 02h 03m 04s,
            // every field two digits.
            EXPECT_TRUE(std::regex_match(system.body,
                                         std::regex("\\{\"version\":\"[^\"]+\",\"branch\":\"[^\"]*\","
                                                    "\"build_date\":\"[0-9-]+\",\"commit_hash\":\"[0-9a-f]{8}"
                                                    "(-dirty)?\",\"uptime\":\"01d 02h 03m 04s\"\\}\n")))
                << system.body;

            // The combined answer holds system, power and ble in that order; with no USB the power
            // part reports discharging and a usb_voltage of 0.
            const std::string all = answer(curl(device.port, "/api/status"));
            EXPECT_TRUE(
                std::regex_match(all, std::regex("200 \\{\"system\":\\{[^{}]+\\},\"power\":\\{\"state\":"
                                                 "\"discharging\",\"battery_charge\":[0-9]+,"
                                                 "\"battery_voltage\":3[0-9]{3},\"battery_current\":-?[0-9]+,"
                                                 "\"usb_voltage\":0\\},\"ble\":\\{\"state\":\"not "
                                                 "implemented\"\\}\\}\n")))
                << all;
            EXPECT_EQ(answer(curl(device.port, "/api/status/ble")), "200 {\"state\":\"not implemented\"}\n");
            // A GET no API route takes ends at the static files: not found.
            EXPECT_EQ(curl(device.port, "/api/status/other").status, 404);
            // A POST to the status group is refused with 400, not 405.
            EXPECT_EQ(answer(curl(device.port, "/api/status", {"-X", "POST"})), refused(400, "Bad Request"));
        },
        options);
}

TEST(DeviceApiStatus, UptimeGoesOnPastTheWrapOfTheTick) {
    // GIVEN a device 49.7 days up, three seconds before its 32-bit millisecond tick wraps
    Options options;
    // 0xFFFFFFFF - 2999 is 2^32 - 3000, so the delay to a tick of 2000 below is 5000 ms in
    // unsigned arithmetic.
    options.start_tick = 0xFFFFFFFFu - 2999u;
    device_api_test::run(
        [&](Device& device) {
            // WHEN the tick has wrapped and shows 2000
            kivo_delay_tick(2000u - kivo_get_tick());
            ASSERT_EQ(kivo_get_tick(), 2000u);
            // THEN the uptime counts on: 2^32 + 2000 ms
            const HttpResult system = curl(device.port, "/api/status/system");
            // 2^32 + 2000 ms is 4294969 s: 49 days (4233600 s) leave 61369 s, that is 17 h (61200
            // s), 2 min and 49 s.
            EXPECT_NE(system.body.find("\"uptime\":\"49d 17h 02m 49s\""), std::string::npos) << system.body;
        },
        options);
}

TEST(DeviceApiStatus, PowerStateWords) {
    struct Case {
        bool usb;
        host::ChargerModel::ChargeState charge;
        const char* state;
    };
    // Each case sets USB presence and the charger's state, and names the word the power part must
    // start with.
    const std::vector<Case> cases = {
        {false, host::ChargerModel::ChargeState::Not, "discharging"},
        {true, host::ChargerModel::ChargeState::Fast, "charging"},
        {true, host::ChargerModel::ChargeState::Done, "charged"},
    };
    device_api_test::run([&](Device& device) {
        for (const Case& c : cases) {
            host::ChargerModel::Usb usb;
            usb.present = c.usb;
            host::charger().set_usb(usb);
            host::charger().set_charge_state(c.charge);
            kivo_delay_tick(3000); // the power service reads the charger once a second
            const HttpResult power = curl(device.port, "/api/status/power");
            EXPECT_EQ(power.status, 200);
            EXPECT_EQ(power.body.rfind(std::string("{\"state\":\"") + c.state + "\",", 0), 0U) << power.body;
            // Without USB the first key starting with usb must be usb_voltage closing the object
            // with 0; with USB no usb_voltage of 0 may close it at all.
            EXPECT_EQ(power.body.find("\"usb_voltage\":0}"),
                      c.usb ? std::string::npos : power.body.find("\"usb"))
                << power.body;
        }
    });
}

TEST(DeviceApiStatus, PartThatCannotBeMadeAnswers500) {
    Options options;
    // Without the power service any answer that includes the power part fails with 500, while the
    // system part alone still answers.
    options.with_power = false;
    device_api_test::run(
        [&](Device& device) {
            EXPECT_EQ(answer(curl(device.port, "/api/status")), refused(500, "Failed to get status"));
            EXPECT_EQ(answer(curl(device.port, "/api/status/power")), refused(500, "Failed to get status"));
            EXPECT_EQ(curl(device.port, "/api/status/system").status, 200);
        },
        options);
}

TEST(DeviceApiName, ReadSetAndRefuse) {
    device_api_test::run([&](Device& device) {
        EXPECT_EQ(answer(curl(device.port, "/api/name")), "200 {\"name\":\"VORN Bar\"}\n");
        const std::vector<std::pair<std::string, std::string>> refusals = {
            {"", "Bad Request"},
            {"{\"name\":", "Bad Request"},
            {"{\"name\":7}", "Bad Request"},
            {"[\"name\"]", "Bad Request"},
            {"{\"name\":\"\"}", "Name is empty"},
            {"{\"name\":\"123456789012345678901\"}", "Name exceeds 20 characters"},
            {"{\"name\":\"Desk#4\"}", "Disallowed character: #"},
            {"{\"name\":\"Desk\\\\4\"}", "Disallowed character: \\\\"},
            {"{\"name\":\"Caf\xc3\xa9\"}", "Disallowed character: \\u00c3"},
            {"{\"name\":\"  \"}", "Name can't consist of only spaces"},
        };
        for (const auto& [body, message] : refusals) {
            EXPECT_EQ(post_json(device.port, "/api/name", body), refused(400, message)) << body;
        }
        // An unknown extra member is ignored and the name is taken.
        EXPECT_EQ(post_json(device.port, "/api/name", "{\"name\":\"Desk 4 (Anna)\",\"x\":1}"), ok());
        EXPECT_EQ(answer(curl(device.port, "/api/name")), "200 {\"name\":\"Desk 4 (Anna)\"}\n");
        EXPECT_EQ(answer(curl(device.port, "/api/name", {"-X", "DELETE"})),
                  refused(405, "Method Not Allowed"));
        EXPECT_EQ(answer(curl(device.port, "/api/name", {"-X", "PUT"})), refused(405, "Method Not Allowed"));
        // A GET below /api/name reaches no API route and ends at the static files, while a POST
        // there is refused with 400.
        EXPECT_EQ(curl(device.port, "/api/name/x").status, 404);
        EXPECT_EQ(answer(curl(device.port, "/api/name/x", {"-X", "POST"})), refused(400, "Bad Request"));
    });
    // The device log is checked after the run ends, for the line written by the accepted change.
    EXPECT_NE(host_test::device_log().find("New name: Desk 4 (Anna)"), std::string::npos);
}

// A body the parser would read other than sent, or whose tree the device could not hold, is refused with its
// reason, and the name stays.
TEST(DeviceApiName, BodiesThatCannotBeTakenAsSent) {
    // Zeros are appended two characters at a time until the body passes 120 KiB, about 61000 array
    // elements, a tree the device cannot hold.
    std::string numbers = "{\"name\":\"Big\",\"x\":[0";
    while (numbers.size() < 120 * 1024) {
        numbers += ",0";
    }
    numbers += "]}";
    device_api_test::run([&](Device& device) {
        // The zero character would cut the name to "Desk" unseen.
        EXPECT_EQ(post_json(device.port, "/api/name", "{\"name\":\"Desk\\u0000Evil\"}"),
                  refused(400, "Disallowed character: \\\\u0000"));
        // An escaped backslash followed by u0000 is a literal backslash, so the backslash is what
        // gets reported, not a zero character.
        EXPECT_EQ(post_json(device.port, "/api/name", "{\"name\":\"Desk\\\\u0000\"}"),
                  refused(400, "Disallowed character: \\\\"));
        // Nesting the parser would follow down the thread's stack.
        EXPECT_EQ(
            post_json(device.port, "/api/name",
                      "{\"name\":\"Deep\",\"x\":" + std::string(1000, '[') + std::string(1000, ']') + "}"),
            refused(400, "Bad Request"));
        // A tree larger than the heap: refused before the heap runs out.
        EXPECT_EQ(post_json(device.port, "/api/name", numbers), refused(413, "Payload Too Large"));
        // After every refusal the name read back is still the default.
        EXPECT_EQ(answer(curl(device.port, "/api/name")), "200 {\"name\":\"VORN Bar\"}\n");
    });
}

// GIVEN the name file held open by another thread of the device (a shell writing it) WHEN the name is read
// and set over HTTP THEN neither request waits for the file: the read gives the last known name, the change
// is refused with 503 and its reason, and the server goes on answering.
TEST(DeviceApiName, NameFileOpenElsewhere_NeverStallsTheServer) {
    device_api_test::run([](Device& device) {
        EXPECT_EQ(post_json(device.port, "/api/name", "{\"name\":\"Desk 9\"}"), ok());
        // Holds the name file open read-write through storage until storage_file_free below.
        Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
        File* held = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(held, DEVICE_NAME_FILE, FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        // The read answers with the last name set, not an error.
        EXPECT_EQ(answer(curl(device.port, "/api/name")), "200 {\"name\":\"Desk 9\"}\n");
        EXPECT_EQ(post_json(device.port, "/api/name", "{\"name\":\"Desk 10\"}"),
                  refused(503, "Name file is in use"));
        // Another endpoint still answers while the file is held.
        EXPECT_EQ(curl(device.port, "/api/version").status, 200);
        storage_file_free(held);
        kivo_record_close(RECORD_STORAGE);
        // Once the file is released, the same change that was refused with 503 is taken.
        EXPECT_EQ(post_json(device.port, "/api/name", "{\"name\":\"Desk 10\"}"), ok());
    });
}

TEST(DeviceApiAudio, VolumeReadsBackEveryPercentSet) {
    device_api_test::run([&](Device& device) {
        // Every value from 0 to 100 is set by query and must read back exactly.
        for (int percent = 0; percent <= 100; ++percent) {
            const std::string target = "/api/audio/volume?volume=" + std::to_string(percent);
            ASSERT_EQ(answer(curl(device.port, target, {"-X", "POST"})), ok()) << percent;
            ASSERT_EQ(answer(curl(device.port, "/api/audio/volume")),
                      "200 {\"volume\":" + std::to_string(percent) + "}\n");
        }
        // Refused values: above range, negative, no number, empty, trailing characters, leading
        // zeros with a suffix, an exponent and a sign.
        for (const char* value : {"101", "-1", "abc", "", "5x", "0100x", "1e2", "+5"}) {
            EXPECT_EQ(
                answer(curl(device.port, std::string("/api/audio/volume?volume=") + value, {"-X", "POST"})),
                refused(400, "Bad Request"))
                << value;
        }
        EXPECT_EQ(answer(curl(device.port, "/api/audio/volume", {"-X", "POST"})),
                  refused(400, "Bad Request"));
        // The refused requests left the last valid volume, 100, in place.
        EXPECT_EQ(answer(curl(device.port, "/api/audio/volume")), "200 {\"volume\":100}\n");
    });
}

TEST(DeviceApiAudio, PlayOnlyInsideTheApplicationsAssets) {
    Options options;
    // Two sounds go inside the app's assets folder and one outside it, in the card's ext root; no
    // request may reach the outside one.
    options.prepare = [](const std::string& state) {
        storage_test::write_host_file(state + "/card/ext/assets/app/beep.snd", std::string(4000, '\x10'));
        storage_test::write_host_file(state + "/card/ext/assets/app/sub/tone.snd", std::string(4000, '\x20'));
        storage_test::write_host_file(state + "/card/ext/secret.snd", std::string(4000, '\x30'));
    };
    device_api_test::run(
        [&](Device& device) {
            const auto play = [&](const std::string& query) {
                // Plays use curl_ticking because the answer waits on the sound path's DMA, which
                // needs the clock to move.
                return answer(curl_ticking(device.port, "/api/audio/play" + query, {"-X", "POST"}));
            };
            EXPECT_EQ(play("?app_id=app&path=beep.snd"), ok());
            EXPECT_EQ(play("?app_id=app&path=sub/tone.snd"), ok());
            // DELETE on the play endpoint answers ok without any query.
            EXPECT_EQ(answer(curl(device.port, "/api/audio/play", {"-X", "DELETE"})), ok());
            // Refused queries: missing parameters, an unknown file, dot or nested app ids, empty
            // values, parent steps written plainly, percent-encoded or joined by encoded
            // backslashes, a double slash, and 32-character names.
            for (const std::string& query : std::vector<std::string>{
                     "", "?app_id=app", "?path=beep.snd", "?app_id=app&path=missing.snd",
                     "?app_id=..&path=secret.snd", "?app_id=.&path=app/beep.snd",
                     "?app_id=app/sub&path=tone.snd", "?app_id=&path=beep.snd",
                     "?app_id=app&path=../../secret.snd", "?app_id=app&path=sub/../beep.snd",
                     "?app_id=app&path=%2e%2e/%2e%2e/secret.snd", "?app_id=app&path=sub//tone.snd",
                     "?app_id=app&path=sub%5c..%5c..%5csecret.snd",
                     "?app_id=app&path=", "?app_id=app&path=" + std::string(32, 'a'),
                     "?app_id=" + std::string(32, 'a') + "&path=x"}) {
                EXPECT_EQ(play(query), refused(400, "Bad Request")) << query;
            }
            // GET has no play route and falls through to the static files.
            EXPECT_EQ(curl(device.port, "/api/audio/play").status, 404);
            // A target that only starts with the volume route's path is refused with 400 rather
            // than treated as volume.
            EXPECT_EQ(answer(curl(device.port, "/api/audio/volumes", {"-X", "POST"})),
                      refused(400, "Bad Request"));
        },
        options);
    // No request may have touched the outside file, not even in a log line.
    EXPECT_EQ(host_test::device_log().find("secret"), std::string::npos);
}

TEST(DeviceApiInput, PostPressesTheFirstMatchingWord) {
    Options options;
    options.with_input = true;
    device_api_test::run(
        [&](Device& device) {
            // Each word is a prefix of a key name and the expected key is listed beside it, e.g.
            // "s" gives Start, "se" Settings, "up" Down and "d" Up.
            const std::vector<std::pair<const char*, const char*>> words = {
                {"s", "Start"}, {"se", "Settings"}, {"up", "Down"},
                {"d", "Up"},    {"of", "Off"},      {"back", "Back"},
            };
            for (const auto& [word, key] : words) {
                EXPECT_EQ(answer(curl(device.port, std::string("/api/input?key=") + word, {"-X", "POST"})),
                          ok());
                std::vector<std::string> seen;
                // Events are collected right after each POST; the check at the end expects nothing
                // more after the refusals.
                const std::vector<input_test::Received> received = device.events->collect();
                for (const input_test::Received& r : received) {
                    // Keys from the network never pass for the device's own.
                    EXPECT_EQ(r.event.sequence_source, InputSequenceSourceNetwork) << word;
                }
                for (const std::string& line : input_test::describe(received)) {
                    if (line.rfind("Press", 0) == 0 || line.rfind("Release", 0) == 0) {
                        // Only press and release lines count, cut before their " #" part, so a
                        // line reads e.g. "Press Start".
                        seen.push_back(line.substr(0, line.find(" #")));
                    }
                }
                EXPECT_EQ(seen, (std::vector<std::string>{std::string("Press ") + key,
                                                          std::string("Release ") + key}))
                    << word;
            }
            // An empty or missing key, an unknown word and words longer than any key name are
            // refused.
            for (const char* query : {"", "?key=", "?key=x", "?key=startx", "?key=settingsxx"}) {
                EXPECT_EQ(answer(curl(device.port, std::string("/api/input") + query, {"-X", "POST"})),
                          refused(400, "Bad Request"))
                    << query;
            }
            // Only POST is a method of the input endpoint: GET and PUT get 405.
            EXPECT_EQ(answer(curl(device.port, "/api/input")), refused(405, "Method Not Allowed"));
            EXPECT_EQ(answer(curl(device.port, "/api/input?key=s", {"-X", "PUT"})),
                      refused(405, "Method Not Allowed"));
            EXPECT_TRUE(device.events->collect().empty());
        },
        options);
}

TEST(DeviceApiInput, WebSocketHoldsKeysAndReleasesThemOnClose) {
    Options options;
    options.with_input = true;
    // Node's client: holds "up" (the Down key), swaps it for Ok, leaves Ok held and closes.
    const std::string script = R"(
        const ws = new WebSocket(process.argv[1]);
        ws.onopen = () => {
            ws.send('{"up":1}');
            ws.send('{"up":1,"back":2,"start":"1"}');
            ws.send('{"up":0,"ok":1}');
            ws.close();
        };
        ws.onclose = (event) => { console.log("closed " + event.code); };
        ws.onerror = () => { console.log("error"); process.exit(1); };
    )";
    device_api_test::run(
        [&](Device& device) {
            std::string output;
            // The same /api/input path answers plain POSTs and WebSocket upgrades.
            const std::string url = "ws://127.0.0.1:" + std::to_string(device.port) + "/api/input";
            // The clock may move meanwhile: a wake-up the server's poll missed is then caught at its next
            // time-out instead of hanging the exchange.
            EXPECT_EQ(web_test::run_process_ticking(
                          {"node", "--experimental-websocket", "--no-warnings", "-e", script, url}, &output),
                      0);
            // The script prints "closed" with the close code and exits with 1 on an error; only
            // the prefix is checked, not the code.
            EXPECT_EQ(output.rfind("closed ", 0), 0U) << output;
            std::vector<std::string> seen;
            const std::vector<input_test::Received> received = device.events->collect();
            for (const input_test::Received& r : received) {
                EXPECT_EQ(r.event.sequence_source, InputSequenceSourceNetwork);
            }
            for (const std::string& line : input_test::describe(received)) {
                if (line.rfind("Press", 0) == 0 || line.rfind("Release", 0) == 0) {
                    seen.push_back(line.substr(0, line.find(" #")));
                }
            }
            // The first message holds Down; the second keeps it and presses nothing for back given
            // 2 or start given a string; the third releases Down and presses Ok; closing the
            // socket releases Ok.
            EXPECT_EQ(seen,
                      (std::vector<std::string>{"Press Down", "Release Down", "Press Ok", "Release Ok"}));
        },
        options);
    // The server logs the socket's close.
    EXPECT_NE(host_test::device_log().find("WS close"), std::string::npos);
}

// A key message nests one level; a deeply nested one (which would run the parser down a small stack) is
// not this protocol: the socket is closed with 1003 and the device goes on.
TEST(DeviceApiInput, DeeplyNestedMessage_ClosesTheSocket) {
    Options options;
    options.with_input = true;
    device_api_test::run(
        [&](Device& device) {
            // A raw TCP client, so a hand-made frame can be sent after the upgrade.
            net_test::TcpClient client;
            ASSERT_TRUE(client.connect(device.port));
            ASSERT_TRUE(
                client.send("GET /api/input HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
            // The end of the upgrade answer's headers; frames may be sent from here on.
            ASSERT_TRUE(client.wait_for("\r\n\r\n"));
            // 80 bytes stay below 126, so the frame's 7-bit length field holds the size in one
            // byte.
            const std::string text = std::string(40, '[') + std::string(40, ']');
            // 0x81 marks a final text frame; OR-ing 0x80 into the length sets the mask bit that
            // client frames must carry, and four mask-key bytes follow.
            std::string frame = {'\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
            frame += text; // masked with a zero key
            ASSERT_TRUE(client.send(frame));
            // The server answers with a close frame (0x88) of two payload bytes holding code 1003,
            // 0x03EB.
            EXPECT_TRUE(client.wait_for(std::string("\x88\x02\x03\xEB", 4)));
            // The device still answers other requests after closing the socket.
            EXPECT_EQ(curl(device.port, "/api/status").status, 200);
        },
        options);
}

TEST(DeviceApiInput, RefusedUpgradeLeavesTheKeysOfOtherSocketsHeld) {
    Options options;
    options.with_input = true;
    // Drains the events gathered so far and keeps only press and release lines, cut before their "
    // #" part.
    const auto presses_and_releases = [](Device& device) {
        std::vector<std::string> seen;
        for (const std::string& line : input_test::describe(device.events->collect())) {
            if (line.rfind("Press", 0) == 0 || line.rfind("Release", 0) == 0) {
                seen.push_back(line.substr(0, line.find(" #")));
            }
        }
        return seen;
    };
    device_api_test::run(
        [&](Device& device) {
            // GIVEN a socket holding Ok
            net_test::TcpClient holder;
            ASSERT_TRUE(holder.connect(device.port));
            ASSERT_TRUE(
                holder.send("GET /api/input HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
            ASSERT_TRUE(holder.wait_for("\r\n\r\n"));
            const std::string text = "{\"ok\":1}";
            std::string frame = {'\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
            frame += text; // masked with a zero key
            ASSERT_TRUE(holder.send(frame));
            // The frame travels through the host's sockets, which the device's clock does not wait for.
            const auto until_some = [&] {
                std::vector<std::string> seen;
                (void)net_test::wait_until([&] {
                    for (const std::string& line : presses_and_releases(device)) {
                        seen.push_back(line);
                    }
                    return !seen.empty();
                });
                return seen;
            };
            // Exactly one press, of Ok, has arrived from the holder's frame.
            EXPECT_EQ(until_some(), std::vector<std::string>{"Press Ok"});
            // WHEN another client's upgrade is refused and its connection ends
            EXPECT_EQ(
                curl(device.port, "/api/input",
                     {"-H", "Upgrade: websocket", "-H", "Connection: Upgrade", "-H", "Sec-WebSocket-Key;"})
                    .status,
                426);
            // THEN Ok stays held until its own socket ends
            EXPECT_TRUE(presses_and_releases(device).empty());
            // Closing the holder is what ends its held key, as the release awaited below shows.
            holder.close();
            EXPECT_EQ(until_some(), std::vector<std::string>{"Release Ok"});
        },
        options);
}
