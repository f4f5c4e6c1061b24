// SPDX-License-Identifier: Apache-2.0
// The manager: wake-ups from other threads, timers on the kernel's clock, the interface a connection
// arrived on, connections from inside the device.

#include "mg_test_fixture.h"
#include "test_server.h"

#include "core/kernel.h"

#include <tcp_test_client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using mg_test::on_server;
using mg_test::Ports;

// The server side publishes the id of a connection that asked for /wait, and mg_wakeup is called
// from the test thread rather than the server thread. The expected Content-Length of 40003 shows
// that the whole payload reached that connection.
TEST(MgMgr, Wakeup_FromAnotherThread_DeliversACopyToTheConnectionOnItsThread) {
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [](const Ports& ports) {
            net_test::TcpClient client;
            ASSERT_TRUE(client.connect(ports.usb));
            ASSERT_TRUE(client.send("GET /wait HTTP/1.1\r\nHost: d\r\n\r\n"));
            // Waits until the server reports a nonzero waiting id, so the wake-up below has a
            // connection to go to.
            ASSERT_TRUE(net_test::wait_until([] { return mg_test::waiting_connection() != 0; }));
            // 40000 'w' bytes plus "end" make the 40003 bytes expected in the reply header below.
            std::string data(40000, 'w');
            data += "end";
            EXPECT_TRUE(
                mg_wakeup(mg_test::server_mgr(), mg_test::waiting_connection(), data.data(), data.size()));
            data.assign(data.size(), '\0'); // the manager has its own copy
            ASSERT_TRUE(client.wait_for("Content-Length: 40003\r\n\r\n"));
            ASSERT_TRUE(client.wait_for(std::string(40000, 'w') + "end"));
            // An id without a connection is dropped.
            EXPECT_TRUE(mg_wakeup(mg_test::server_mgr(), 99999, "x", 1));
            // The empty job returns only after the server thread has finished a poll that began
            // after the stray wake-up was sent, so the check below sees that wake-up's outcome.
            on_server([] {});
            EXPECT_FALSE(mg_test::has_event("WAKEUP 1"));
        });
}

// Times in mg_millis recorded by the timer callbacks on the server thread. The checks read them on
// that same thread through on_server, so no lock is needed. `added` is the baseline for every
// expected time, and `freed_in_callback` holds the handle of the timer that removes itself.
struct TimerLog {
    mg_mgr* mgr = nullptr;
    uint64_t added = 0;
    std::vector<uint64_t> repeat;
    std::vector<uint64_t> once;
    std::vector<uint64_t> run_now;
    mg_timer* freed_in_callback = nullptr;
    int self_freeing_runs = 0;
};

// Global because the timer callbacks are captureless lambdas that get nullptr as their argument.
TimerLog g_timers;

TEST(MgMgr, Timers_RunOnTheKernelClockAtTheirPeriod) {
    mg_test::run_with_server(
        [](mg_mgr* mgr) {
            // Reset, because the global outlives each test.
            g_timers = TimerLog{};
            g_timers.mgr = mgr;
            // Read before any timer is added. The checks below compare against it exactly, so, for
            // example, the RUN_NOW timer's first run must carry this same time.
            g_timers.added = mg_millis();
            // Fires at added+300, added+600 and so on.
            mg_timer_add(
                mgr, 300, MG_TIMER_REPEAT, [](void*) { g_timers.repeat.push_back(mg_millis()); }, nullptr);
            // Fires once at added+2500. Autodelete then takes it off the manager's timer list.
            mg_timer_add(
                mgr, 2500, MG_TIMER_ONCE | MG_TIMER_AUTODELETE,
                [](void*) { g_timers.once.push_back(mg_millis()); }, nullptr);
            // RUN_NOW adds a run at `added` itself, then one every 4000 ms.
            mg_timer_add(
                mgr, 4000, MG_TIMER_REPEAT | MG_TIMER_RUN_NOW,
                [](void*) { g_timers.run_now.push_back(mg_millis()); }, nullptr);
            // The handle is kept so the callback can free its own timer from mgr->timers while
            // that timer is running. It must run exactly once.
            g_timers.freed_in_callback = mg_timer_add(
                mgr, 700, MG_TIMER_REPEAT,
                [](void*) {
                    ++g_timers.self_freeing_runs;
                    mg_timer_free(&g_timers.mgr->timers, g_timers.freed_in_callback);
                },
                nullptr);
        },
        [](const Ports&) {
            // Lets the timers run for 10000 ms. The checks then run as a server job, so they
            // cannot race the callbacks.
            kivo_delay_ms(10000);
            on_server([] {
                const uint64_t now = mg_millis();
                // If elapsed is exactly 10000, the repeat log must hold 10000/300 = 33 entries and
                // the run_now log 1 + 10000/4000 = 3.
                const uint64_t elapsed = now - g_timers.added;
                ASSERT_GE(elapsed, 10000u);
                ASSERT_EQ(g_timers.repeat.size(), elapsed / 300);
                for (size_t i = 0; i < g_timers.repeat.size(); ++i) {
                    EXPECT_EQ(g_timers.repeat[i], g_timers.added + 300 * (i + 1)) << i;
                }
                EXPECT_EQ(g_timers.once, std::vector<uint64_t>{g_timers.added + 2500});
                ASSERT_EQ(g_timers.run_now.size(), 1 + elapsed / 4000);
                EXPECT_EQ(g_timers.run_now[0], g_timers.added);
                EXPECT_EQ(g_timers.run_now[1], g_timers.added + 4000);
                EXPECT_EQ(g_timers.self_freeing_runs, 1);
                size_t left = 0;
                // Counts what is left in the manager's list. Only the 300 ms and 4000 ms repeating
                // timers should remain.
                for (mg_timer* t = g_timers.mgr->timers; t != nullptr; t = t->next) {
                    ++left;
                }
                EXPECT_EQ(left, 2u) << "the once timer deletes itself, the self-freeing one is gone";
            });
        });
}

// What the client running inside the device saw: the reply bytes, the interface of its own
// connection, and its ERROR and CLOSE events.
struct Internal {
    std::string reply;
    int netif = -1;
    std::vector<std::string> events;
};

Internal g_internal;

// Handler for a connection made from inside the device. On connect it records c->netif and queues
// a GET /netif request. Reads are collected, and errors and closes are logged as strings.
void internal_client(mg_connection* c, int ev, void* ev_data) {
    switch (ev) {
    case MG_EV_CONNECT:
        g_internal.netif = c->netif;
        mg_printf(c, "GET /netif HTTP/1.1\r\nHost: device\r\n\r\n");
        break;
    case MG_EV_READ:
        g_internal.reply.append(reinterpret_cast<const char*>(c->recv.buf), c->recv.len);
        // Marks the received bytes as consumed so the receive buffer does not keep them after they
        // are copied.
        c->recv.len = 0;
        break;
    case MG_EV_ERROR:
        // For MG_EV_ERROR, ev_data is used as a C string with the error text.
        g_internal.events.push_back(std::string("ERROR ") + static_cast<const char*>(ev_data));
        break;
    case MG_EV_CLOSE:
        g_internal.events.push_back("CLOSE");
        break;
    default:
        break;
    }
}

TEST(MgMgr, Interfaces_UsbWifiAndTheDevicesOwnLoopback) {
    mg_test::run_with_server(
        [](mg_mgr* mgr) { mg_test::start_test_server(mgr); },
        [](const Ports& ports) {
            // The device's single port 80 is reached through two host ports, and the /netif body
            // differs by which one carried the connection.
            const auto usb =
                mg_test::run({"curl", "-sS", "http://127.0.0.1:" + std::to_string(ports.usb) + "/netif"});
            EXPECT_EQ(usb.out, "1") << usb.err;
            const auto wifi =
                mg_test::run({"curl", "-sS", "http://127.0.0.1:" + std::to_string(ports.wifi) + "/netif"});
            EXPECT_EQ(wifi.out, "2") << wifi.err;

            // Reset before the server thread starts writing to it.
            g_internal = Internal{};
            on_server([] {
                // mg_connect runs on the server thread because that thread owns the manager.
                ASSERT_NE(mg_connect(mg_test::server_mgr(), "tcp://127.0.0.1:80", internal_client, nullptr),
                          nullptr);
            });
            // Each check reads the reply inside a server job so it does not race the handler. The
            // test is done once a body starting with "0" follows the blank line that ends the
            // headers.
            ASSERT_TRUE(net_test::wait_until([] {
                bool done = false;
                on_server([&] { done = g_internal.reply.find("\r\n\r\n0") != std::string::npos; });
                return done;
            })) << g_internal.reply;
            EXPECT_EQ(g_internal.netif, NetIfLoopback);
            EXPECT_TRUE(mg_test::has_event("ACCEPT 0"));

            // Nobody listens on port 81; other addresses are not reachable from inside the device yet.
            g_internal = Internal{};
            on_server([] {
                ASSERT_NE(mg_connect(mg_test::server_mgr(), "tcp://127.0.0.1:81", internal_client, nullptr),
                          nullptr);
                ASSERT_NE(mg_connect(mg_test::server_mgr(), "tcp://10.1.2.3:80", internal_client, nullptr),
                          nullptr);
                EXPECT_EQ(mg_connect(mg_test::server_mgr(), "tcp://10.1.2:80", internal_client, nullptr),
                          nullptr);
            });
            ASSERT_TRUE(net_test::wait_until([] {
                size_t n = 0;
                on_server([&] { n = g_internal.events.size(); });
                return n == 4;
            }));
            on_server([] {
                // Sorted because the two failing connections may report in either order.
                std::sort(g_internal.events.begin(), g_internal.events.end());
                EXPECT_EQ(g_internal.events,
                          (std::vector<std::string>{"CLOSE", "CLOSE", "ERROR connection reset",
                                                    "ERROR no route to host"}));
            });
        });
}

} // namespace
