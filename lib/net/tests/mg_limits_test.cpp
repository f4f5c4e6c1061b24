// SPDX-License-Identifier: Apache-2.0
// What one peer may hold: output it does not read, unfinished heads, idle connections, connections per
// interface and the receive budget of the Wi-Fi interface; also the status line's reason phrases and the
// client's frame masks. Real peers (raw TCP, curl, a Python client) on the device's virtual clock.

#include "mg_test_fixture.h"
#include "test_server.h"

#include "core/kernel.h"
#include "core/memmgr.h"

#include <host/net_stack.h>
#include <tcp_test_client.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using mg_test::on_server;
using mg_test::Ports;

// The checks below expect an unfinished head to draw 408 at this age, and an idle connection to
// close at kIdleTimeoutMs.
constexpr uint64_t kHeadTimeoutMs = 10000;
constexpr uint64_t kIdleTimeoutMs = 30000;
// Bound on a connection's queued output while its peer is held back; checked with a 4096-byte
// allowance.
constexpr size_t kHighWater = 64 * 1024;

std::string url(uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// A client frame of any size, masked.
std::string client_frame(uint8_t first, const std::string& payload) {
    // Fixed mask. Payload byte i is XORed with mask[i & 3], cycling through the four bytes.
    const uint8_t mask[4] = {0x9a, 0x0b, 0x3c, 0x4d};
    std::string out(1, static_cast<char>(first));
    const uint64_t n = payload.size();
    // Payload lengths below 126 fit in the second byte next to the mask bit 0x80. Up to 65535 the
    // marker is 126 with two big-endian bytes. Beyond that the marker is 127 with eight big-endian
    // bytes.
    if (n < 126) {
        out += static_cast<char>(0x80 | n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(0x80 | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
    } else {
        out += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out += static_cast<char>(n >> shift);
        }
    }
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < n; ++i) {
        out += static_cast<char>(payload[i] ^ mask[i & 3]);
    }
    return out;
}

// Server side: the accepted connections (not the listener).
std::vector<mg_connection*> accepted() {
    std::vector<mg_connection*> list;
    // Walks the server manager's list, keeping only connections with is_accepted set. Every caller
    // runs it inside on_server.
    for (mg_connection* c = mg_test::server_mgr()->conns; c != nullptr; c = c->next) {
        if (c->is_accepted) {
            list.push_back(c);
        }
    }
    return list;
}

size_t accepted_count() {
    size_t n = 0;
    on_server([&] { n = accepted().size(); });
    return n;
}

// True when any accepted connection has is_full set.
bool server_holds_a_peer_back() {
    bool full = false;
    on_server([&] {
        for (mg_connection* c : accepted()) {
            full = full || c->is_full;
        }
    });
    return full;
}

// Largest send.len among accepted connections, read on the server side.
size_t most_queued_output() {
    size_t most = 0;
    on_server([&] {
        for (mg_connection* c : accepted()) {
            most = std::max(most, c->send.len);
        }
    });
    return most;
}

TEST(MgLimits, PipelinedRequestsNotRead_OutputStaysBounded_EveryOneAnsweredOnceThePeerReads) {
    mg_test::run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                             [](const Ports& ports) {
                                 // GIVEN a Wi-Fi peer pipelining 2.5 MB of requests without reading a reply
                                 const std::string request = "GET /hello HTTP/1.1\r\nHost: d\r\n\r\n";
                                 std::string all;
                                 // The request is 32 bytes, so the loop stops at exactly 2500000
                                 // bytes: 78125 requests.
                                 while (all.size() < 2500 * 1000) {
                                     all += request;
                                 }
                                 // The drop in this low-water reading from here to the end bounds
                                 // the heap the test's load used, checked below at under 512 KiB.
                                 const size_t free_before = memmgr_get_minimum_free_heap();
                                 net_test::TcpClient client;
                                 ASSERT_TRUE(client.connect(ports.wifi, "127.0.0.1", 4096));
                                 size_t sent = 0;
                                 // THEN the server stops reading from it
                                 ASSERT_TRUE(mg_test::wait_real([&] {
                                     sent += client.send_some(all.data() + sent, all.size() - sent);
                                     return server_holds_a_peer_back();
                                 }));
                                 // No accepted connection may queue more than 65536 + 4096 = 69632
                                 // bytes of output.
                                 EXPECT_LE(most_queued_output(), kHighWater + 4096);
                                 // WHEN it reads THEN every request is answered, in order, and the heap never
                                 // took the load
                                 const std::string answer = "\r\n\r\nhello\n";
                                 size_t answers = 0;
                                 // Where the next search resumes, so each answer is counted once
                                 // across polls even though received() keeps growing.
                                 size_t scanned = 0;
                                 ASSERT_TRUE(mg_test::wait_real(
                                     [&] {
                                         sent += client.send_some(all.data() + sent, all.size() - sent);
                                         client.poll();
                                         const std::string& got = client.received();
                                         for (size_t at = got.find(answer, scanned); at != std::string::npos;
                                              at = got.find(answer, scanned)) {
                                             ++answers;
                                             scanned = at + answer.size();
                                         }
                                         // Done when all 78125 requests have been answered; each
                                         // round also keeps sending the rest of the pipeline.
                                         return answers == all.size() / request.size();
                                     },
                                     120.0))
                                     << answers;
                                 EXPECT_LT(free_before - memmgr_get_minimum_free_heap(), 512u * 1024u);
                             });
}

TEST(MgLimits, WebSocketPeerNotReadingItsEchoes_IsHeldBack_ThenClosedAfterTheIdleTime) {
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [](const Ports& ports) {
            const size_t free_before = memmgr_get_minimum_free_heap();
            net_test::TcpClient client;
            // The handshake must complete before any frames are sent.
            ASSERT_TRUE(client.connect(ports.wifi, "127.0.0.1", 4096));
            ASSERT_TRUE(client.send(
                "GET /ws HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
            ASSERT_TRUE(client.wait_for("\r\n\r\n"));
            // GIVEN 31 frames of 100 kB whose echoes the peer never reads
            std::string frames;
            for (int i = 0; i < 31; ++i) {
                // 31 binary frames (0x82) of 100014 bytes each, 3100434 bytes in all. Their fill
                // letter steps through a to z.
                frames += client_frame(0x82, std::string(100 * 1000, static_cast<char>('a' + i % 26)));
            }
            size_t sent = 0;
            ASSERT_TRUE(mg_test::wait_real([&] {
                sent += client.send_some(frames.data() + sent, frames.size() - sent);
                return server_holds_a_peer_back();
            }));
            // Server time at the moment the peer was first held back; the idle time is measured
            // from here.
            uint64_t held_at = 0;
            on_server([&] { held_at = mg_millis(); });
            EXPECT_LT(free_before - memmgr_get_minimum_free_heap(), 512u * 1024u);
            // THEN it stays open a while, and is closed once it has taken nothing for the idle time
            kivo_delay_ms(static_cast<uint32_t>(kIdleTimeoutMs - 2000));
            EXPECT_FALSE(mg_test::has_event("CLOSE"));
            // Another 3000 ms brings the total to 31000, past the 30000 ms idle time.
            kivo_delay_ms(3000);
            EXPECT_TRUE(mg_test::wait_real([] { return mg_test::has_event("CLOSE"); }));
            // The close must come no earlier than held_at + 29000 ms, leaving 1000 ms of slack.
            on_server([&] { EXPECT_GE(mg_millis(), held_at + kIdleTimeoutMs - 1000); });
            EXPECT_TRUE(client.wait_closed());
        });
}

// Server time (mg_millis) from the test thread.
uint64_t server_now() {
    uint64_t now = 0;
    on_server([&] { now = mg_millis(); });
    return now;
}

// Lets the device's clock run to `when` (server time), then lets the server finish what fell due.
void run_until(uint64_t when) {
    // ASSERT_LT in a void helper returns only from run_until, not from the calling test.
    const uint64_t now = server_now();
    ASSERT_LT(now, when);
    kivo_delay_ms(static_cast<uint32_t>(when - now));
    // An empty server-side call makes the server do what fell due at the new time before the test
    // checks anything.
    on_server([] {});
}

TEST(MgLimits, TimeOuts_UnfinishedHeadsAndIdleConnectionsClose_QuietWebSocketsStay) {
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [](const Ports& ports) {
            // Head checks run at 9500 and 10500 ms, and idle checks at 29500 and 30500 ms past
            // their starting points.
            constexpr uint64_t kMargin = 500;
            // Heads: one stops half-way, one trickles in a line every four seconds.
            net_test::TcpClient head, slow_head;
            const std::string partial = "GET /hello HTTP/1.1\r\nHost: d\r\n";
            for (net_test::TcpClient* client : {&head, &slow_head}) {
                ASSERT_TRUE(client->connect(ports.wifi));
                ASSERT_TRUE(client->send(partial));
            }
            // Waits until both 30-byte partial heads (60 bytes) have reached the stack, so the
            // clock below starts after both arrived.
            ASSERT_TRUE(
                mg_test::wait_real([&] { return host::net::bytes_delivered() == 2 * partial.size(); }));
            const uint64_t heads = server_now();
            run_until(heads + 4000);
            // slow_head adds a line at 4000 and 8000 ms but must still time out at 10500. The
            // deadline counts from the start of the head, not from its last byte.
            ASSERT_TRUE(slow_head.send("X-A: 1\r\n"));
            run_until(heads + 8000);
            ASSERT_TRUE(slow_head.send("X-B: 2\r\n"));
            // At 9500 ms neither client may have received anything.
            run_until(heads + kHeadTimeoutMs - kMargin);
            for (net_test::TcpClient* client : {&head, &slow_head}) {
                client->poll();
                EXPECT_EQ(client->received(), "");
            }
            run_until(heads + kHeadTimeoutMs + kMargin);
            for (net_test::TcpClient* client : {&head, &slow_head}) {
                EXPECT_TRUE(client->wait_for("HTTP/1.1 408 Request Timeout\r\n"));
                EXPECT_TRUE(client->wait_closed());
            }

            // Idle: a keep-alive connection after its answer, a connection that never says a word, and a
            // WebSocket with nothing to send.
            net_test::TcpClient keep_alive, ws, silent;
            ASSERT_TRUE(keep_alive.connect(ports.wifi));
            ASSERT_TRUE(keep_alive.send("GET /hello HTTP/1.1\r\nHost: d\r\n\r\n"));
            ASSERT_TRUE(keep_alive.wait_for("hello\n"));
            // first_idle is taken after keep_alive's answer, and last_idle once all three are
            // accepted. The no-close check uses the earlier point and the close check the later
            // one.
            const uint64_t first_idle = server_now();
            ASSERT_TRUE(ws.connect(ports.wifi));
            ASSERT_TRUE(ws.send("GET /ws HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
            ASSERT_TRUE(ws.wait_for("\r\n\r\n"));
            ASSERT_TRUE(silent.connect(ports.wifi));
            // silent never sends, so acceptance is the only sign that the server has it.
            ASSERT_TRUE(mg_test::wait_real([] { return accepted_count() == 3; }));
            const uint64_t last_idle = server_now();
            run_until(first_idle + kIdleTimeoutMs - kMargin);
            // ws is left out here; it is checked last.
            for (net_test::TcpClient* client : {&keep_alive, &silent}) {
                client->poll();
                EXPECT_FALSE(client->closed());
            }
            run_until(last_idle + kIdleTimeoutMs + kMargin);
            for (net_test::TcpClient* client : {&keep_alive, &silent}) {
                EXPECT_TRUE(client->wait_closed());
                // Idle connections are closed without any reply bytes.
                EXPECT_EQ(client->unread(), "");
            }
            // 90000 ms after last_idle the quiet WebSocket must still echo.
            run_until(last_idle + 3 * kIdleTimeoutMs);
            ASSERT_TRUE(ws.send(client_frame(0x81, "still here")));
            // The echo is an unmasked text frame: 0x81, length 0x0a (10, the length of "still
            // here"), then the payload.
            EXPECT_TRUE(ws.wait_for("\x81\x0astill here"));
        });
}

// The cap is 16 accepted Wi-Fi connections. A 17th still completes its TCP connect but is then
// closed, while USB connections keep being served.
TEST(MgLimits, ConnectionsPerInterface_TheSeventeenthWifiPeerIsRefused_UsbIsServed) {
    mg_test::run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                             [](const Ports& ports) {
                                 std::vector<std::unique_ptr<net_test::TcpClient>> wifi;
                                 for (int i = 0; i < 16; ++i) {
                                     wifi.push_back(std::make_unique<net_test::TcpClient>());
                                     ASSERT_TRUE(wifi.back()->connect(ports.wifi));
                                 }
                                 // All 16 must be accepted before the 17th connects, so the
                                 // refusal is down to the cap.
                                 ASSERT_TRUE(mg_test::wait_real([] { return accepted_count() == 16; }));
                                 net_test::TcpClient refused;
                                 ASSERT_TRUE(refused.connect(ports.wifi));
                                 EXPECT_TRUE(mg_test::wait_real([&] {
                                     refused.poll();
                                     return refused.closed();
                                 }));
                                 net_test::TcpClient usb;
                                 ASSERT_TRUE(usb.connect(ports.usb));
                                 ASSERT_TRUE(usb.send("GET /hello HTTP/1.1\r\nHost: d\r\n\r\n"));
                                 EXPECT_TRUE(mg_test::wait_real([&] {
                                     usb.poll();
                                     return usb.unread().find("hello\n") != std::string::npos;
                                 }));
                                 // A connection that ends makes room for the next (once the stack has let go
                                 // of it).
                                 wifi.front()->close();
                                 std::unique_ptr<net_test::TcpClient> next;
                                 EXPECT_TRUE(mg_test::wait_real([&] {
                                     next = std::make_unique<net_test::TcpClient>();
                                     return next->connect(ports.wifi) &&
                                            next->send("GET /hello HTTP/1.1\r\nHost: d\r\n\r\n") &&
                                            next->wait_for("hello\n", 2.0);
                                 }));
                             });
}

// A host process holding a few hundred connections to the Wi-Fi port (raising its own descriptor limit),
// until the file argv[3] appears; argv[2] is written once they are made.
constexpr const char* kCrowd = R"(
import os, resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held = []
for i in range(300):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(('127.0.0.1', int(sys.argv[1])))
    held.append(s)
open(sys.argv[2], 'w').close()
deadline = time.time() + 60
while not os.path.exists(sys.argv[3]) and time.time() < deadline:
    time.sleep(0.02)
)";

// Counts entries in /proc/self/fd. The count includes "." and "..", and the directory's own
// descriptor while it is open. It stays 0 if the directory cannot be opened.
size_t open_descriptors() {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr) {
        ++n;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n;
}

// Lowers this process's descriptor limit (the device's and its host peers') for a while.
class ScarceDescriptors {
  public:
    // Lowers only the soft limit rlim_cur and keeps the hard limit; the destructor restores the
    // saved values. EXPECT is used because ASSERT needs a void-returning function.
    explicit ScarceDescriptors(size_t limit) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &m_before), 0);
        rlimit scarce = m_before;
        scarce.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &scarce), 0);
    }
    ~ScarceDescriptors() { EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &m_before), 0); }
    ScarceDescriptors(const ScarceDescriptors&) = delete;
    ScarceDescriptors& operator=(const ScarceDescriptors&) = delete;

  private:
    rlimit m_before{};
};

TEST(MgLimits, WifiPeersCrowdingTheDescriptors_UsbStaysReachable) {
    const std::string dir = mg_test::temp_dir();
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [&](const Ports& ports) {
            // GIVEN a device with little room for descriptors, and hundreds of Wi-Fi peers that keep quiet
            ScarceDescriptors scarce(open_descriptors() + 48);
            mg_test::Child crowd(
                {"python3", "-c", kCrowd, std::to_string(ports.wifi), dir + "/ready", dir + "/stop"});
            ASSERT_TRUE(mg_test::wait_real([&] { return access((dir + "/ready").c_str(), F_OK) == 0; }));
            // The server accepts its 16-connection Wi-Fi cap from the crowd.
            ASSERT_TRUE(mg_test::wait_real([] { return accepted_count() == 16; }));
            // THEN the USB network is still served
            const auto result = mg_test::run({"curl", "-sS", "--max-time", "10", url(ports.usb, "/hello")});
            EXPECT_EQ(result.out, "hello\n") << result.err;
            // Creating the stop file lets the script leave its wait loop and exit with status 0.
            mg_test::write_file(dir + "/stop", "");
            EXPECT_EQ(crowd.finish().status, 0);
        });
}

TEST(MgLimits, WifiPeersHoldingLargeBodies_LeaveTheUsbNetworkItsShareOfTheBudget) {
    const std::string dir = mg_test::temp_dir();
    const std::string body(100 * 1000, 'u');
    mg_test::write_file(dir + "/body.bin", body);
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [&](const Ports& ports) {
            // GIVEN eight Wi-Fi peers sending most of a 120 KB body each, more than the whole budget
            const std::string part(110 * 1000, 'w');
            std::vector<std::unique_ptr<net_test::TcpClient>> wifi;
            for (int i = 0; i < 8; ++i) {
                wifi.push_back(std::make_unique<net_test::TcpClient>());
                ASSERT_TRUE(wifi.back()->connect(ports.wifi));
                ASSERT_TRUE(wifi.back()->send("POST /echo HTTP/1.1\r\nContent-Length: 120000\r\n\r\n"));
                (void)wifi.back()->send_some(part.data(), part.size());
            }
            ASSERT_TRUE(mg_test::wait_real([] {
                size_t held = 0;
                on_server([&] {
                    for (mg_connection* c : accepted()) {
                        held += c->recv.len;
                    }
                });
                return held >= 256 * 1024;
            }));
            // THEN a large body over USB still arrives whole
            const auto result = mg_test::run({"curl", "-sS", "--max-time", "10", "--data-binary",
                                              "@" + dir + "/body.bin", url(ports.usb, "/echo")});
            // The 100000-byte USB body must come back whole even while the Wi-Fi peers hold their
            // share.
            EXPECT_TRUE(result.out == body) << result.err << " got " << result.out.size() << " bytes";
            for (auto& client : wifi) {
                client->reset();
            }
        });
}

// A status with no known phrase, such as 299, keeps the space after the code and ends the line
// there.
TEST(MgLimits, ReasonPhrases_EveryStatusGetsItsOwnOrNone) {
    const struct {
        int status;
        const char* line;
    } cases[] = {
        {200, "HTTP/1.1 200 OK\r\n"},     {408, "HTTP/1.1 408 Request Timeout\r\n"},
        {423, "HTTP/1.1 423 Locked\r\n"}, {503, "HTTP/1.1 503 Service Unavailable\r\n"},
        {299, "HTTP/1.1 299 \r\n"},
    };
    mg_test::run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                             [&](const Ports& ports) {
                                 net_test::TcpClient client;
                                 ASSERT_TRUE(client.connect(ports.usb));
                                 for (const auto& c : cases) {
                                     ASSERT_TRUE(client.send("GET /status/" + std::to_string(c.status) +
                                                             " HTTP/1.1\r\nHost: d\r\n\r\n"));
                                     EXPECT_TRUE(client.wait_for(c.line))
                                         << c.status << ": " << client.unread();
                                 }
                             });
}

// The mask of the first frame a client connection sends, read from what it queued.
uint32_t first_client_mask() {
    // Each call starts a fresh server. On its manager it opens a client connection and queues a
    // 4-byte text frame.
    uint32_t mask = 0;
    mg_test::run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                             [&](const Ports&) {
                                 on_server([&] {
                                     mg_connection* c = mg_connect(mg_test::server_mgr(),
                                                                   "tcp://127.0.0.1:80", nullptr, nullptr);
                                     ASSERT_NE(c, nullptr);
                                     // 10 bytes: two header bytes, four mask bytes and four
                                     // payload bytes.
                                     ASSERT_EQ(mg_ws_send(c, "abcd", 4, WEBSOCKET_OP_TEXT), 10u);
                                     ASSERT_EQ(c->send.len, 10u);
                                     // 0x84 is the mask bit 0x80 plus length 4.
                                     EXPECT_EQ(c->send.buf[1], 0x84) << "masked, 4 bytes";
                                     for (int i = 0; i < 4; ++i) {
                                         mask = (mask << 8) | c->send.buf[2 + i];
                                         // The mask is read big-endian from bytes 2 to 5, and each
                                         // payload byte must unmask to "abcd".
                                         EXPECT_EQ(c->send.buf[6 + i] ^ c->send.buf[2 + i], "abcd"[i]);
                                     }
                                     // Marks the connection for closing so the manager drops it
                                     // instead of trying to reach port 80.
                                     c->is_closing = 1;
                                 });
                             });
    return mask;
}

TEST(MgLimits, ClientMask_ComesFromTheRandomGenerator_NotFromTheConnection) {
    // The same connection of two fresh devices: a mask derived from anything they share would repeat.
    const uint32_t first = first_client_mask();
    const uint32_t second = first_client_mask();
    // Two fresh runs open the same connection, so equal masks would point to a mask derived from
    // what they share.
    EXPECT_NE(first, second);
}

} // namespace
