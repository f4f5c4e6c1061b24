// SPDX-License-Identifier: Apache-2.0
// WebSocket: Node's client for the handshake, text and binary echo, the server's ping and the close; raw
// frames for pings from the client, fragmented messages and protocol errors.

#include "mg_test_fixture.h"
#include "test_server.h"

#include <tcp_test_client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using mg_test::Ports;

// Sends four messages on open and records each echo as text or hex. Text longer than 100
// characters is recorded by its length. After the fourth echo it closes with 1000 and prints the
// list and the close code as JSON.
constexpr const char* kNodeClient = R"(
const ws = new WebSocket(process.argv[1]);
ws.binaryType = 'arraybuffer';
const got = [];
ws.onopen = () => {
  ws.send('hello');
  ws.send(new Uint8Array([0, 1, 2, 255]).buffer);
  ws.send('x'.repeat(70000));
  ws.send('ping-me');
};
ws.onmessage = (e) => {
  got.push(typeof e.data === 'string' ? 'text:' + (e.data.length > 100 ? e.data.length : e.data)
                                      : 'bin:' + Buffer.from(e.data).toString('hex'));
  if (got.length === 4) ws.close(1000, 'done');
};
ws.onclose = (e) => { console.log(JSON.stringify({got, code: e.code})); };
ws.onerror = (e) => { console.log('error ' + e.message); };
)";

TEST(MgWs, NodeClient_EchoesTextAndBinary_AnswersTheServersPing_Closes) {
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [](const Ports& ports) {
            // --experimental-websocket enables Node's global WebSocket client.
            const auto result =
                mg_test::run({"node", "--experimental-websocket", "--no-warnings", "-e", kNodeClient,
                              "ws://127.0.0.1:" + std::to_string(ports.usb) + "/ws"});
            EXPECT_EQ(result.out,
                      "{\"got\":[\"text:hello\",\"bin:000102ff\",\"text:70000\",\"text:ping-me\"],"
                      "\"code\":1000}\n")
                << result.err;
            EXPECT_TRUE(mg_test::has_event("WS_OPEN"));
            EXPECT_TRUE(mg_test::has_event("WS_MSG 2 4"));
            // 10 and 8 are the standard pong and close opcodes.
            EXPECT_TRUE(mg_test::has_event("WS_CTL 10")) << "no pong for the server's ping";
            EXPECT_TRUE(mg_test::has_event("WS_CTL 8"));
            // The server's close may come after node has exited, so it is waited for.
            EXPECT_TRUE(net_test::wait_until([] { return mg_test::has_event("CLOSE"); }));
        });
}

// A client frame: masked with a fixed key.
std::string frame(uint8_t first, const std::string& payload) {
    // The mask bit is 0x80 in the second byte, and the low seven bits carry the length, so
    // payloads must stay under 126 bytes. Byte i is XORed with mask[i % 4].
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    std::string out;
    out += static_cast<char>(first);
    out += static_cast<char>(0x80 | payload.size()); // short payloads only
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i) {
        out += static_cast<char>(payload[i] ^ mask[i & 3]);
    }
    return out;
}

// The reply must match byte for byte: the accept value the standard derives from this key, then
// X-Test from the test server. A change in header order or an extra header fails the wait.
void handshake(net_test::TcpClient& client, uint16_t port) {
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(
        client.send("GET /ws HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    ASSERT_TRUE(
        client.wait_for("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nX-Test: 1\r\n\r\n"));
}

TEST(MgWs, RawFrames_PingFragmentsAndClose) {
    mg_test::run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                             [](const Ports& ports) {
                                 net_test::TcpClient client;
                                 handshake(client, ports.usb);
                                 // A ping is answered with a pong carrying the same bytes.
                                 ASSERT_TRUE(client.send(frame(0x89, "abc")));
                                 ASSERT_TRUE(client.wait_for("\x8a\x03"
                                                             "abc"));
                                 // A message in two fragments with a ping between them arrives whole.
                                 ASSERT_TRUE(
                                     client.send(frame(0x01, "Hel") + frame(0x89, "") + frame(0x80, "lo")));
                                 // The length is given explicitly because the second byte is zero,
                                 // which would end a C string.
                                 ASSERT_TRUE(client.wait_for(std::string("\x8a\x00", 2)));
                                 ASSERT_TRUE(client.wait_for("\x81\x05"
                                                             "Hello"));
                                 // The close is answered with the same code, then the connection ends.
                                 ASSERT_TRUE(client.send(frame(0x88, "\x03\xe8")));
                                 ASSERT_TRUE(client.wait_for("\x88\x02\x03\xe8"));
                                 EXPECT_TRUE(client.wait_closed());
                             });
}

// Each case uses a fresh connection and expects a close frame with the given code, then the end of
// the connection.
TEST(MgWs, ProtocolErrors_CloseWithTheStandardCode_AnUpgradeNeedsItsHeaders) {
    const std::string protocol_error("\x88\x02\x03\xea", 4); // 1002
    const std::string invalid_text("\x88\x02\x03\xef", 4);   // 1007
    // 0x83 uses a reserved data opcode, 0x09 is a ping without the final bit, 0xC1 and 0x91 set
    // reserved bits, and 0x03ed is 1005. `close` refers to the two strings above, which outlive
    // the table.
    const struct {
        const char* name;
        std::string frames;
        const std::string& close;
    } cases[] = {
        {"unknown opcode", frame(0x83, "x"), protocol_error},
        {"continuation without a start", frame(0x80, "orphan"), protocol_error},
        {"fragmented ping", frame(0x09, ""), protocol_error},
        {"unmasked frame", std::string("\x81\x01x", 3), protocol_error},
        {"reserved bit 1", frame(0xC1, "x"), protocol_error},
        {"reserved bit 3", frame(0x91, "x"), protocol_error},
        {"text that is no UTF-8", frame(0x81, "\xff"), invalid_text},
        {"overlong form", frame(0x81, "\xc0\xaf"), invalid_text},
        {"surrogate", frame(0x81, "\xed\xa0\x80"), invalid_text},
        {"sequence cut at the message end", frame(0x01, "ok\xe2") + frame(0x80, "\x82"), invalid_text},
        {"close with one byte", frame(0x88, "\x03"), protocol_error},
        {"close with a reserved code", frame(0x88, "\x03\xed"), protocol_error},
        {"close reason that is no UTF-8", frame(0x88, "\x03\xe8\xff"), invalid_text},
    };
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [&](const Ports& ports) {
            // Every case completes a handshake, so each adds one WS_OPEN.
            for (const auto& c : cases) {
                net_test::TcpClient client;
                handshake(client, ports.usb);
                ASSERT_TRUE(client.send(c.frames));
                EXPECT_TRUE(client.wait_for(c.close)) << c.name;
                EXPECT_TRUE(client.wait_closed()) << c.name;
            }
            // A character split between two fragments is still text.
            net_test::TcpClient split;
            handshake(split, ports.usb);
            // A three-byte UTF-8 sequence split two plus one across fragments. Validation must
            // span the fragments, and the echo carries all three bytes as one frame.
            ASSERT_TRUE(split.send(frame(0x01, "\xe2\x82") + frame(0x80, "\xac")));
            EXPECT_TRUE(split.wait_for("\x81\x03\xe2\x82\xac"));

            // Three requests without a complete WebSocket upgrade: no upgrade headers, a key
            // alone, and an upgrade to another protocol. Each must get 426 and then a closed
            // connection.
            for (const std::string& head :
                 {std::string("GET /ws HTTP/1.1\r\nHost: d\r\n\r\n"),
                  std::string(
                      "GET /ws HTTP/1.1\r\nHost: d\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"),
                  std::string("GET /ws HTTP/1.1\r\nHost: d\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")}) {
                net_test::TcpClient plain;
                ASSERT_TRUE(plain.connect(ports.usb));
                ASSERT_TRUE(plain.send(head));
                EXPECT_TRUE(plain.wait_for("HTTP/1.1 426 Upgrade Required\r\n")) << head;
                EXPECT_TRUE(plain.wait_closed());
            }
            // Only the upgrades that succeeded opened a WebSocket.
            const auto events = mg_test::server_events();
            // The 13 error cases plus the split-character connection give 14. The refused upgrades
            // add none.
            EXPECT_EQ(static_cast<size_t>(std::count(events.begin(), events.end(), "WS_OPEN")),
                      std::size(cases) + 1);
        });
}

} // namespace
