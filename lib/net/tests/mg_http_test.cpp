// SPDX-License-Identifier: Apache-2.0
// HTTP against curl and a raw TCP client: keep-alive, the head phase before the body, a streamed upload
// through a taken-over connection, draining, and refused requests.

#include "mg_test_fixture.h"
#include "test_server.h"

#include <host/net_stack.h>
#include <stack_call.h>
#include <tcp_test_client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using mg_test::Ports;
using mg_test::run;
using mg_test::run_with_server;
using mg_test::server_events;

std::string url(uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

TEST(MgHttp, KeepAlive_TwoRequestsShareOneConnection) {
    run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                    [](const Ports& ports) {
                        // After each response, curl prints "|code num_connects". The first
                        // transfer opens a connection (1) and the second reuses it (0), so the
                        // expected output shows both requests on one connection.
                        const auto result = run({"curl", "-sS", "-w", "|%{http_code} %{num_connects}\n",
                                                 url(ports.usb, "/hello"), url(ports.usb, "/hello")});
                        EXPECT_EQ(result.out, "hello\n|200 1\nhello\n|200 0\n") << result.err;
                        const auto events = server_events();
                        // The server's event log must hold exactly one ACCEPT event and two MSG
                        // events for /hello.
                        EXPECT_EQ(std::count(events.begin(), events.end(), "ACCEPT 1"), 1);
                        EXPECT_EQ(std::count(events.begin(), events.end(), "MSG /hello 0"), 2);
                    });
}

TEST(MgHttp, RequestBody_HeadPhaseComesFirstThenTheWholeMessage) {
    const std::string dir = mg_test::temp_dir();
    // 100 KiB is 102400 bytes, the size that the HDRS and MSG events below carry.
    std::string body(100 * 1024, '\0');
    // The fixed seed gives the same pseudo-random body, including zero bytes, on every run.
    std::mt19937 random(7);
    std::generate(body.begin(), body.end(), [&] { return static_cast<char>(random()); });
    mg_test::write_file(dir + "/body.bin", body);
    run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [&](const Ports& ports) {
            const auto result =
                run({"curl", "-sS", "--data-binary", "@" + dir + "/body.bin", url(ports.usb, "/echo")});
            EXPECT_TRUE(result.out == body) << result.err << " got " << result.out.size() << " bytes";
            const auto events = server_events();
            // The head arrived long before the last byte of the body.
            const auto hdrs = std::find_if(events.begin(), events.end(), [](const std::string& e) {
                // Finds the head-phase event for this request. Its last space-separated field is a
                // byte count, which the next check compares with the body size.
                return e.rfind("HDRS /echo 102400 ", 0) == 0;
            });
            ASSERT_NE(hdrs, events.end());
            // The number after the last space must be below 102400, so the head was reported
            // before the whole body was in.
            EXPECT_LT(std::stoul(hdrs->substr(hdrs->rfind(' ') + 1)), body.size());
            const auto msg = std::find(events.begin(), events.end(), "MSG /echo 102400");
            ASSERT_NE(msg, events.end());
            // Iterator distances compare positions in the event log: the HDRS event must come
            // before the MSG event.
            EXPECT_LT(hdrs - events.begin(), msg - events.begin());
            // Exactly one HDRS event in the whole log: the head phase is reported once for this
            // request.
            EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e.rfind("HDRS", 0) == 0; }),
                      1);
        });
}

TEST(MgHttp, StreamedUpload_TakenOverInTheHeadPhase_HoldsThePeerBackUntilConsumed) {
    const std::string dir = mg_test::temp_dir();
    // 10 MiB is 10485760 bytes, the size that the MSG event checked later must never show.
    std::string body(10 * 1024 * 1024, '\0');
    std::mt19937 random(11);
    std::generate(body.begin(), body.end(), [&] { return static_cast<char>(random()); });
    mg_test::write_file(dir + "/upload.bin", body);
    run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [&](const Ports& ports) {
            // GIVEN a handler that takes the upload over and consumes nothing for now
            mg_test::on_server([] { mg_test::set_upload_hold(true); });
            // curl runs as a background child, so the test can inspect the server while the upload
            // is still going; finish() waits for it and collects its output.
            mg_test::Child curl(
                {"curl", "-sS", "--data-binary", "@" + dir + "/upload.bin", url(ports.usb, "/upload")});
            // Waits in real time until the held upload reaches 4096 bytes. The next check then
            // gives it 0.5 s to exceed 64 KiB, which it must not do.
            ASSERT_TRUE(mg_test::wait_real([] { return mg_test::upload_held() >= 4096; }));
            // THEN the receive buffer stops at about one window: TCP holds curl back
            EXPECT_FALSE(net_test::wait_until([] { return mg_test::upload_held() > 64 * 1024; }, 0.5))
                << mg_test::upload_held();
            // WHEN it consumes THEN the whole body streams through
            mg_test::on_server([] { mg_test::set_upload_hold(false); });
            // Only after the hold is lifted can curl complete. A non-zero exit status means the
            // transfer failed.
            const auto result = curl.finish();
            ASSERT_EQ(result.status, 0) << result.err;
            size_t total = 0, held = 0;
            unsigned hash = 0;
            // The /upload reply is three fields, "%zu %x %zu": total bytes, a hex hash and the
            // held count. Each is checked against the body size, fnv1a of the body and the 64 KiB
            // bound.
            ASSERT_EQ(std::sscanf(result.out.c_str(), "%zu %x %zu", &total, &hash, &held), 3) << result.out;
            EXPECT_EQ(total, body.size());
            EXPECT_EQ(hash, mg_test::fnv1a(body));
            EXPECT_LE(held, 64u * 1024u) << "the receive buffer grew with the upload";
            // The taken-over upload must never be delivered as a whole 10485760-byte message.
            EXPECT_FALSE(mg_test::has_event("MSG /upload 10485760"));
            // Draining after the reply closed the connection.
            EXPECT_TRUE(net_test::wait_until([] { return mg_test::has_event("CLOSE"); }));
        });
}

// Eight clients each offer 110000 bytes, 880000 in all, which is more than the 524288-byte (512
// KiB) budget.
TEST(MgHttp, ManyLargeBodiesAtOnce_HoldPeersBackWithinABudget_SmallRequestsStillFlow) {
    run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [](const Ports& ports) {
            // GIVEN eight clients each sending most of a 120 KB body the server wants whole
            const std::string body(110 * 1000, 'b');
            std::vector<std::unique_ptr<net_test::TcpClient>> clients;
            for (int i = 0; i < 8; ++i) {
                clients.push_back(std::make_unique<net_test::TcpClient>());
                ASSERT_TRUE(clients.back()->connect(ports.usb));
                // Each head announces 120000 bytes, but only 110000 follow, so every body stays
                // unfinished and the server keeps waiting for it whole.
                ASSERT_TRUE(clients.back()->send("POST /echo HTTP/1.1\r\nContent-Length: 120000\r\n\r\n"));
                (void)clients.back()->send_some(body.data(), body.size());
            }
            // Sums recv.len over every connection in the server's manager. The walk runs inside
            // on_server, so the list is read on the server's side.
            const auto held = [] {
                size_t total = 0;
                mg_test::on_server([&] {
                    for (mg_connection* c = mg_test::server_mgr()->conns; c != nullptr; c = c->next) {
                        total += c->recv.len;
                    }
                });
                return total;
            };
            // THEN the server stops taking bytes at its budget (512 KiB, plus a window each)
            ASSERT_TRUE(mg_test::wait_real([&] { return held() >= 512 * 1024; })) << held();
            // The upper bound is 524288 + 8 × 16384 = 655360 bytes, the budget plus 16 KiB per
            // client. Within 0.5 s the total must never pass it.
            EXPECT_FALSE(mg_test::wait_real([&] { return held() > 512 * 1024 + 8 * 16 * 1024; }, 0.5))
                << held();
            // AND a small request on another connection is still answered
            net_test::TcpClient small;
            ASSERT_TRUE(small.connect(ports.usb));
            ASSERT_TRUE(small.send("GET /hello HTTP/1.1\r\nHost: d\r\n\r\n"));
            // Even with the budget spent, an unrelated short request on a new connection gets its
            // answer.
            EXPECT_TRUE(small.wait_for("hello\n"));
            for (auto& client : clients) {
                client->reset();
            }
        });
}

TEST(MgHttp, Draining_SendsTheReplyThenCloses_KeepAliveStaysOpen) {
    run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                    [](const Ports& ports) {
                        net_test::TcpClient client;
                        ASSERT_TRUE(client.connect(ports.usb));
                        ASSERT_TRUE(client.send("GET /hello HTTP/1.1\r\nHost: d\r\n\r\n"));
                        ASSERT_TRUE(client.wait_for("hello\n"));
                        // Two requests in one write: /drain, then a pipelined /hello. The server
                        // answers the first with "bye\n", closes, and leaves the second
                        // unanswered, so nothing further is left unread.
                        ASSERT_TRUE(
                            client.send("GET /drain HTTP/1.1\r\nHost: d\r\n\r\nGET /hello HTTP/1.1\r\n\r\n"));
                        ASSERT_TRUE(client.wait_for("bye\n"));
                        EXPECT_TRUE(client.wait_closed());
                        // The request after the draining one is never answered.
                        EXPECT_EQ(client.unread(), "");
                    });
}

TEST(MgHttp, ClosedWhileThePeerKeepsSending_TheStackReleasesItAndServesOn) {
    run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                    [](const Ports& ports) {
                        // GIVEN a handler that closes its connection once the stack holds further bytes of
                        // the peer, and a server that lets the stack take the release before it looks at
                        // those bytes: the release meets the bytes the server consumed and bytes it never
                        // took
                        const std::string request = "GET /close-late HTTP/1.1\r\nHost: d\r\n\r\n";
                        const std::string more = "bytes nobody reads";
                        std::atomic<bool> in_handler{false};
                        mg_test::on_server([&] {
                            // The hook runs inside the /close-late handler on the server. It
                            // blocks there until the stack has taken exactly request plus more, 37
                            // + 18 = 55 bytes.
                            mg_test::set_close_late_hook([&] {
                                in_handler.store(true);
                                // The only bytes of this run: the request, then the rest.
                                EXPECT_TRUE(net_test::wait_until([&] {
                                    return host::net::bytes_delivered() == request.size() + more.size();
                                }));
                                // After the server's next poll, an empty call runs inside the
                                // stack. This gives the stack its turn, taking the release, before
                                // the server looks at the extra bytes.
                                mg_test::after_poll([] { net_test::in_stack([] {}); });
                            });
                        });
                        net_test::TcpClient client;
                        ASSERT_TRUE(client.connect(ports.usb));
                        ASSERT_TRUE(client.send(request));
                        ASSERT_TRUE(net_test::wait_until([&] { return in_handler.load(); }));
                        // Sent only once the handler is running, so these bytes arrive while the
                        // hook waits for them.
                        ASSERT_TRUE(client.send(more));
                        // THEN the connection closes AND the stack goes on serving others
                        EXPECT_TRUE(client.wait_closed(5.0));
                        net_test::TcpClient other;
                        ASSERT_TRUE(other.connect(ports.usb));
                        ASSERT_TRUE(other.send("GET /hello HTTP/1.1\r\nHost: d\r\n\r\n"));
                        EXPECT_TRUE(other.wait_for("hello\n", 5.0));
                        // Clears the hook on the server side before the run ends.
                        mg_test::on_server([] { mg_test::set_close_late_hook(nullptr); });
                    });
}

TEST(MgHttp, RefusedRequests_GetAClearErrorAndTheConnectionCloses) {
    // Each case is sent on a fresh connection and must draw its status line and then a close. The
    // 2097152-byte (2 MiB) length and the largest 64-bit value both draw 413. A plain HTTP/1.0
    // request gets 200 but is still closed.
    const struct {
        const char* name;
        std::string request;
        std::string status;
    } cases[] = {
        {"malformed head", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"bad header", "GET / HTTP/1.1\r\nNo Colon Here\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"chunked body", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required\r\n"},
        {"body beyond the limit", "POST /echo HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"absurd body length", "POST /upload HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"head beyond the limit", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"HTTP/1.0 without keep-alive", "GET /hello HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
    };
    run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                    [&](const Ports& ports) {
                        for (const auto& c : cases) {
                            net_test::TcpClient client;
                            ASSERT_TRUE(client.connect(ports.usb));
                            ASSERT_TRUE(client.send(c.request));
                            EXPECT_TRUE(client.wait_for(c.status)) << c.name << ": " << client.received();
                            // Every case, including the successful HTTP/1.0 one, must end with the
                            // server closing the connection.
                            EXPECT_TRUE(client.wait_closed()) << c.name;
                        }
                    });
}

TEST(MgHttp, ExpectContinue_IsAnsweredBeforeTheBodyIsSent) {
    run_with_server([](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
                    [](const Ports& ports) {
                        net_test::TcpClient client;
                        ASSERT_TRUE(client.connect(ports.usb));
                        ASSERT_TRUE(client.send(
                            "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
                        // The interim 100 Continue must arrive before any body byte is sent; only
                        // then are the five bytes sent, and they must be echoed back.
                        ASSERT_TRUE(client.wait_for("HTTP/1.1 100 Continue\r\n\r\n"));
                        ASSERT_TRUE(client.send("abcde"));
                        EXPECT_TRUE(client.wait_for("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde"));
                    });
}

} // namespace
