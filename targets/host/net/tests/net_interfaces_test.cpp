// SPDX-License-Identifier: Apache-2.0
// The device's interfaces: listeners per interface, and connections from inside the device over its own
// loopback.

#include "net_tcp.h"
#include "stack_call.h"
#include "tcp_test_client.h"

#include <host/net_stack.h>

#include "core/semaphore.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The device-side port that both configured listeners map; the host port picked for each interface
// is read back with bound_port rather than assumed.
constexpr uint16_t kPort = 23;

using net_test::in_stack;

// What the stack's callbacks saw; written in the stack's thread.
struct Seen {
    // Guards every field below, because the callbacks write from the stack's thread while the test
    // body reads from its own.
    std::mutex mutex;
    // One entry per accepted connection, in the order of acceptance; the test sorts it before
    // comparing, since that order is not what it checks.
    std::vector<NetIf> accepted;
    std::string received;
    bool connected = false;
    // Starts at a value other than NetIfLoopback, so the later check for NetIfLoopback can only
    // pass if on_connected ran and stored it.
    NetIf connected_netif = NetIfUsb;
    std::vector<NetErr> errors;

    // Runs f under the mutex and returns its result, so the predicates given to wait_until read a
    // consistent state.
    template <typename F>
    auto locked(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

// The callbacks ignore their void* argument and reach the test's Seen through this pointer; it
// must be set before the stack can call them and cleared before `seen` goes out of scope.
Seen* g_seen = nullptr;

// A null pbuf adds nothing; otherwise the payload is appended, the window is reopened by tot_len
// so the peer can keep sending, and the pbuf is freed here.
NetErr on_recv(void*, NetTcpPcb* pcb, NetPbuf* p, NetErr) {
    if (p != nullptr) {
        g_seen->locked([&] { g_seen->received.append(static_cast<const char*>(p->payload), p->len); });
        net_tcp_recved(pcb, p->tot_len);
        net_pbuf_free(p);
    }
    return NetErrOk;
}

// A failed accept is answered with NetErrVal and not recorded; a good one records the interface
// the connection came in on and installs on_recv for its data.
NetErr on_accept(void*, NetTcpPcb* pcb, NetErr err) {
    if (err != NetErrOk) {
        return NetErrVal;
    }
    g_seen->locked([&] { g_seen->accepted.push_back(net_tcp_netif(pcb)); });
    net_tcp_recv(pcb, on_recv);
    return NetErrOk;
}

void on_err(void*, NetErr err) {
    g_seen->locked([&] { g_seen->errors.push_back(err); });
}

// Records the connection and its interface, then queues "ping" with the copy flag and calls output
// so it is sent now rather than later.
NetErr on_connected(void*, NetTcpPcb* pcb, NetErr) {
    g_seen->locked([&] {
        g_seen->connected = true;
        g_seen->connected_netif = net_tcp_netif(pcb);
    });
    (void)net_tcp_write(pcb, "ping", 4, NET_TCP_WRITE_FLAG_COPY);
    (void)net_tcp_output(pcb);
    return NetErrOk;
}

TEST(NetInterfaces, EachListenerReportsItsInterface_InsideTheDeviceItIsTheLoopback) {
    host_test::run_device([] {
        Seen seen;
        g_seen = &seen;
        host::net::StackConfig config;
        config.listeners.push_back({kPort, NetIfUsb, "127.0.0.1", 0});
        config.listeners.push_back({kPort, NetIfWifi, "127.0.0.1", 0});
        host::net::start(config);
        NetTcpPcb* listener = nullptr;
        in_stack([&] {
            NetTcpPcb* pcb = net_tcp_new();
            // Bound to NET_IP_ADDR_ANY so this one listener takes connections from the USB, Wi-Fi
            // and loopback interfaces alike.
            ASSERT_EQ(net_tcp_bind(pcb, NET_IP_ADDR_ANY, kPort), NetErrOk);
            listener = net_tcp_listen_with_backlog(pcb, 4);
            ASSERT_NE(listener, nullptr);
            net_tcp_accept(listener, on_accept);
        });
        const uint16_t usb = host::net::bound_port(kPort, NetIfUsb);
        const uint16_t wifi = host::net::bound_port(kPort, NetIfWifi);
        EXPECT_NE(usb, 0);
        EXPECT_NE(wifi, 0);
        EXPECT_NE(usb, wifi);
        EXPECT_EQ(host::net::bound_port(kPort, NetIfLoopback), 0) << "no host port reaches the loopback";

        net_test::TcpClient usb_client, wifi_client;
        ASSERT_TRUE(usb_client.connect(usb));
        ASSERT_TRUE(wifi_client.connect(wifi));
        // Both host connections must be accepted before the loopback client starts, so the final
        // list holds exactly three entries.
        ASSERT_TRUE(
            net_test::wait_until([&] { return seen.locked([&] { return seen.accepted.size() == 2; }); }));

        // A client inside the device reaches the same listener; both ends are on the loopback.
        NetTcpPcb* client = nullptr;
        in_stack([&] {
            client = net_tcp_new();
            net_tcp_err(client, on_err);
            EXPECT_EQ(net_tcp_connect(client, net_ip4(127, 0, 0, 1), kPort, on_connected), NetErrOk);
        });
        ASSERT_TRUE(
            net_test::wait_until([&] { return seen.locked([&] { return seen.received == "ping"; }); }));
        seen.locked([&] {
            // std::sort uses NetIf's own ordering, so the expected list below has to be written in
            // that order.
            std::sort(seen.accepted.begin(), seen.accepted.end());
            EXPECT_EQ(seen.accepted, (std::vector<NetIf>{NetIfLoopback, NetIfUsb, NetIfWifi}));
            EXPECT_TRUE(seen.connected);
            EXPECT_EQ(seen.connected_netif, NetIfLoopback);
        });

        // Nobody listens on the next port; other addresses need the Wi-Fi interface, which has no address yet.
        in_stack([&] {
            NetTcpPcb* refused = net_tcp_new();
            net_tcp_err(refused, on_err);
            // Returns NetErrOk because the refusal arrives later, as NetErrRst through on_err.
            EXPECT_EQ(net_tcp_connect(refused, net_ip4(127, 0, 0, 1), kPort + 1, on_connected), NetErrOk);
            NetTcpPcb* outside = net_tcp_new();
            // Fails at once with NetErrRte; this pcb has no error callback, so it adds nothing to
            // `errors`.
            EXPECT_EQ(net_tcp_connect(outside, net_ip4(10, 0, 0, 1), kPort, on_connected), NetErrRte);
            (void)net_tcp_close(outside);
        });
        ASSERT_TRUE(net_test::wait_until([&] { return seen.locked([&] { return !seen.errors.empty(); }); }));
        // Exactly one error: the reset of the refused connection. The working loopback connection
        // must not have reported any.
        seen.locked([&] { EXPECT_EQ(seen.errors, std::vector<NetErr>{NetErrRst}); });

        in_stack([&] {
            (void)net_tcp_close(client);
            (void)net_tcp_close(listener);
        });
        // Closing the only listener for kPort leaves no host port mapped for it on Wi-Fi.
        EXPECT_EQ(host::net::bound_port(kPort, NetIfWifi), 0);
        host::net::stop();
        g_seen = nullptr;
    });
}

} // namespace
