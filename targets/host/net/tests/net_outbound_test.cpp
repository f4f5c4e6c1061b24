// SPDX-License-Identifier: Apache-2.0
// Datagrams, connections out of the device over the Wi-Fi interface as it goes up and down, and name
// lookup through the host resolver; the peers are host sockets of the test.

#include "net_netif.h"
#include "net_tcp.h"
#include "net_udp.h"
#include "stack_call.h"
#include "tcp_test_client.h"

#include <host/net_stack.h>

#include "core/kernel.h"
#include "core/semaphore.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using net_test::in_stack;

// A host socket of the test bound to `address`:0 (its port in `port`).
struct HostSocket {
    // -1 marks a socket that is closed or was never opened; close() and the destructor check it.
    int fd = -1;
    uint16_t port = 0;

    // Binds port 0 so the host picks a free port, then reads the chosen port back with
    // getsockname; stream sockets also start listening with a backlog of 4.
    HostSocket(int type, const char* address) {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address, &local.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
        socklen_t length = sizeof(local);
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        if (type == SOCK_STREAM) {
            EXPECT_EQ(listen(fd, 4), 0);
        }
    }
    ~HostSocket() { close(); }
    // Safe to call twice: the second call sees fd == -1 and does nothing, so an early close() and
    // the destructor do not clash.
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Not copyable, so no two objects ever close the same descriptor.
    HostSocket(const HostSocket&) = delete;
    HostSocket& operator=(const HostSocket&) = delete;

    // True only when poll reports this one descriptor readable within the timeout; a timeout or
    // error gives false.
    bool readable(int milliseconds = 10000) const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, milliseconds) == 1;
    }
    // One datagram, or nullopt when none comes within the time.
    std::optional<std::string> receive_from(sockaddr_in* from, int milliseconds = 10000) const {
        if (!readable(milliseconds)) {
            return std::nullopt;
        }
        char buffer[2048];
        // recvfrom needs the size of `from` on input and writes the sender's address there.
        socklen_t length = sizeof(*from);
        const ssize_t n = recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(from), &length);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<size_t>(n)));
    }
};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// What the stack's callbacks saw; written in the stack's thread.
struct Seen {
    std::mutex mutex;
    std::vector<std::pair<std::string, uint16_t>> datagrams; // payload and sender's port
    // A count rather than a flag, since a test can connect more than once; it compares it with
    // exact numbers.
    int connected = 0;
    // Starts at NetIfUsb, so a later NetIfWifi can only come from on_connected.
    NetIf connected_netif = NetIfUsb;
    // Counts acceptances only; on_accept closes each connection at once.
    int accepted = 0;
    std::vector<NetErr> errors;
    std::vector<std::optional<uint32_t>> answers; // name lookups: the address, or none

    template <typename F>
    auto locked(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
    template <typename F>
    bool wait(F f) {
        return net_test::wait_until([&] { return locked(f); });
    }
};

Seen* g_seen = nullptr;

void on_datagram(void*, NetUdpPcb*, NetPbuf* p, NetIpAddr addr, uint16_t port) {
    EXPECT_EQ(addr.addr, net_ip4(127, 0, 0, 1).addr);
    g_seen->locked([&] {
        g_seen->datagrams.emplace_back(std::string(static_cast<const char*>(p->payload), p->len), port);
    });
    net_pbuf_free(p);
}

void on_err(void*, NetErr err) {
    g_seen->locked([&] { g_seen->errors.push_back(err); });
}

NetErr on_connected(void*, NetTcpPcb* pcb, NetErr) {
    g_seen->locked([&] {
        ++g_seen->connected;
        g_seen->connected_netif = net_tcp_netif(pcb);
    });
    (void)net_tcp_write(pcb, "ping", 4, NET_TCP_WRITE_FLAG_COPY);
    (void)net_tcp_output(pcb);
    return NetErrOk;
}

// Returns NetErrOk even when err reports a failure; only successful accepts are counted and then
// closed.
NetErr on_accept(void*, NetTcpPcb* pcb, NetErr err) {
    if (err == NetErrOk) {
        g_seen->locked([&] { ++g_seen->accepted; });
        (void)net_tcp_close(pcb);
    }
    return NetErrOk;
}

// A null ip means the name did not resolve and is recorded as nullopt; otherwise the address is
// recorded.
void on_found(const char*, const NetIpAddr* ip, void*) {
    g_seen->locked([&] { g_seen->answers.push_back(ip ? std::optional<uint32_t>(ip->addr) : std::nullopt); });
}

TEST(NetUdp, EchoesWithAHostPeer_SurvivesAClosedPort_RefusesATakenPort) {
    host_test::run_device([] {
        Seen seen;
        g_seen = &seen;
        HostSocket spare(SOCK_DGRAM, "127.0.0.1"); // a host port nobody else takes: the device port below
        const uint16_t device_port = spare.port;
        spare.close();
        host::net::start();
        HostSocket peer(SOCK_DGRAM, "127.0.0.1");
        // Bound and closed at once, so nothing listens on closed_port when the device sends to it.
        HostSocket closed(SOCK_DGRAM, "127.0.0.1");
        const uint16_t closed_port = closed.port;
        closed.close();

        NetUdpPcb* endpoint = nullptr;
        in_stack([&] {
            endpoint = net_udp_new();
            ASSERT_NE(endpoint, nullptr);
            net_udp_bind_netif(endpoint, NetIfUsb);
            ASSERT_EQ(net_udp_bind(endpoint, NET_IP_ADDR_ANY, device_port), NetErrOk);
            // A pcb that is already bound refuses a second bind with NetErrVal, even to another
            // port.
            EXPECT_EQ(net_udp_bind(endpoint, NET_IP_ADDR_ANY, device_port + 1), NetErrVal) << "bound already";
            net_udp_recv(endpoint, on_datagram, nullptr);
            NetUdpPcb* twin = net_udp_new();
            // A second pcb on the same port gets NetErrUse and is removed right away.
            EXPECT_EQ(net_udp_bind(twin, NET_IP_ADDR_ANY, device_port), NetErrUse);
            net_udp_remove(twin);

            EXPECT_EQ(net_udp_sendto(endpoint, "lost", 4, net_ip4(127, 0, 0, 1), closed_port), NetErrOk);
            EXPECT_EQ(net_udp_sendto(endpoint, "hello", 5, net_ip4(127, 0, 0, 1), peer.port), NetErrOk);
            // One byte over NET_UDP_MAX_PAYLOAD is rejected with NetErrVal and not sent, so the
            // peer's first datagram is "hello".
            const std::string big(NET_UDP_MAX_PAYLOAD + 1, 'x');
            EXPECT_EQ(net_udp_sendto(endpoint, big.data(), static_cast<uint16_t>(big.size()),
                                     net_ip4(127, 0, 0, 1), peer.port),
                      NetErrVal);
        });
        EXPECT_EQ(host::net::udp_bound_port(device_port), device_port);

        // Device to host: the datagram comes from the device's port.
        sockaddr_in from{};
        EXPECT_EQ(peer.receive_from(&from), std::optional<std::string>("hello"));
        // The host sees the datagram from the device's own port, so replies to it reach the
        // endpoint.
        EXPECT_EQ(ntohs(from.sin_port), device_port);

        // Host to device, twice: the refusal of the datagram to the closed port is no datagram.
        const sockaddr_in to = loopback(device_port);
        // Two datagrams in a row; both must arrive, in order, with the peer's port as sender.
        for (const char* text : {"one", "two"}) {
            ASSERT_EQ(
                sendto(peer.fd, text, strlen(text), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
                static_cast<ssize_t>(strlen(text)));
        }
        ASSERT_TRUE(seen.wait([&] { return seen.datagrams.size() == 2; }));
        seen.locked([&] {
            EXPECT_EQ(seen.datagrams, (std::vector<std::pair<std::string, uint16_t>>{{"one", peer.port},
                                                                                     {"two", peer.port}}));
        });

        // Once removed, the port is free again.
        in_stack([&] {
            // After removal the port is free, so a new pcb can bind it with NetErrOk.
            net_udp_remove(endpoint);
            NetUdpPcb* again = net_udp_new();
            EXPECT_EQ(net_udp_bind(again, NET_IP_ADDR_ANY, device_port), NetErrOk);
            net_udp_remove(again);
        });
        host::net::stop();
        g_seen = nullptr;
    });
}

// The DHCP server answers by broadcast and the name responder speaks to a group: both work on the USB
// network, which the host's loopback device stands for.
TEST(NetUdp, BroadcastsWithPermission_SendsToAndReceivesFromAGroup_UsesWifiOnlyWhileUp) {
    host_test::run_device([] {
        Seen seen;
        g_seen = &seen;
        host::net::StackConfig config;
        // Device port 5353 is mapped; the test reads its host port back with udp_bound_port rather
        // than using 5353.
        config.udp_port_map[5353] = 0;
        host::net::start(config);
        HostSocket peer(SOCK_DGRAM, "0.0.0.0");
        const NetIpAddr group = net_ip4(224, 0, 0, 251);
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = htonl(group.addr);
        membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(setsockopt(peer.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)), 0);
        ASSERT_EQ(
            setsockopt(peer.fd, IPPROTO_IP, IP_MULTICAST_IF, &membership.imr_interface, sizeof(in_addr)), 0);

        NetUdpPcb* endpoint = nullptr;
        in_stack([&] {
            endpoint = net_udp_new();
            net_udp_bind_netif(endpoint, NetIfUsb);
            ASSERT_EQ(net_udp_bind(endpoint, NET_IP_ADDR_ANY, 5353), NetErrOk);
            net_udp_recv(endpoint, on_datagram, nullptr);
            EXPECT_EQ(net_udp_join_group(endpoint, net_ip4(10, 0, 4, 20)), NetErrVal);
            EXPECT_EQ(net_udp_join_group(endpoint, group), NetErrOk);
            const NetIpAddr broadcast = net_ip4(127, 255, 255, 255);
            // Sending to a broadcast address fails with NetErrVal until net_udp_set_broadcast
            // grants permission on this pcb.
            EXPECT_EQ(net_udp_sendto(endpoint, "denied", 6, broadcast, peer.port), NetErrVal);
            EXPECT_EQ(net_udp_set_broadcast(endpoint, true), NetErrOk);
            EXPECT_EQ(net_udp_sendto(endpoint, "to all", 6, broadcast, peer.port), NetErrOk);
            EXPECT_EQ(net_udp_sendto(endpoint, "to group", 8, group, peer.port), NetErrOk);
        });
        sockaddr_in from{};
        EXPECT_EQ(peer.receive_from(&from), std::optional<std::string>("to all"));
        EXPECT_EQ(peer.receive_from(&from), std::optional<std::string>("to group"));

        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The host sends to the group address at the mapped port; the device takes it only because
        // the endpoint joined the group.
        to.sin_port = htons(host::net::udp_bound_port(5353));
        to.sin_addr.s_addr = htonl(group.addr);
        ASSERT_EQ(sendto(peer.fd, "query", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 5);
        ASSERT_TRUE(seen.wait([&] { return seen.datagrams.size() == 1; }));
        seen.locked([&] { EXPECT_EQ(seen.datagrams[0].first, "query"); });

        // A Wi-Fi endpoint sends only while its interface has an address, and takes nothing while it is down.
        NetUdpPcb* wifi = nullptr;
        in_stack([&] {
            // The old endpoint is removed first, so any new datagram is counted only by the Wi-Fi
            // pcb.
            net_udp_remove(endpoint);
            wifi = net_udp_new();
            net_udp_bind_netif(wifi, NetIfWifi);
            // Port 0 lets the stack pick a port; send_to_wifi reads it back with
            // net_udp_local_port.
            ASSERT_EQ(net_udp_bind(wifi, NET_IP_ADDR_ANY, 0), NetErrOk);
            net_udp_recv(wifi, on_datagram, nullptr);
            // The Wi-Fi interface has no address yet, so sending fails with NetErrRte.
            EXPECT_EQ(net_udp_sendto(wifi, "t", 1, net_ip4(127, 0, 0, 1), peer.port), NetErrRte);
            EXPECT_EQ(net_netif_set_down(NetIfWifi), NetErrOk);
        });
        const auto send_to_wifi = [&](const char* text) {
            // Device port of the Wi-Fi pcb, mapped to its host port, on the loopback.
            const sockaddr_in address = loopback(host::net::udp_bound_port(net_udp_local_port(wifi)));
            ASSERT_EQ(sendto(peer.fd, text, strlen(text), 0, reinterpret_cast<const sockaddr*>(&address),
                             sizeof(address)),
                      static_cast<ssize_t>(strlen(text)));
        };
        // The host side counts datagrams it took in; seeing the count grow shows "while down"
        // reached the device, and since the list later holds only "while up" as its second entry,
        // the down interface dropped it.
        const uint64_t taken = host::net::datagrams_taken();
        send_to_wifi("while down");
        ASSERT_TRUE(net_test::wait_until([&] { return host::net::datagrams_taken() > taken; }));
        in_stack([&] {
            // Gives Wi-Fi an address, mask and gateway; the same send that failed with NetErrRte
            // now succeeds.
            EXPECT_EQ(net_netif_set_up(NetIfWifi, net_ip4(192, 168, 1, 20), net_ip4(255, 255, 255, 0),
                                       net_ip4(192, 168, 1, 1)),
                      NetErrOk);
            EXPECT_EQ(net_udp_sendto(wifi, "t", 1, net_ip4(127, 0, 0, 1), peer.port), NetErrOk);
        });
        EXPECT_EQ(peer.receive_from(&from), std::optional<std::string>("t"));
        send_to_wifi("while up");
        ASSERT_TRUE(seen.wait([&] { return seen.datagrams.size() == 2; }));
        seen.locked([&] { EXPECT_EQ(seen.datagrams[1].first, "while up"); });
        in_stack([&] { net_udp_remove(wifi); });
        host::net::stop();
        g_seen = nullptr;
    });
}

TEST(NetWifi, ConnectsOutOnlyWhileUp_GoingDownClosesItsConnectionsAndListeners) {
    host_test::run_device([] {
        Seen seen;
        g_seen = &seen;
        host::net::StackConfig config;
        // Device port 23 on Wi-Fi only; the 0 lets the host choose, read back with bound_port.
        config.listeners.push_back({23, NetIfWifi, "127.0.0.1", 0});
        host::net::start(config);
        HostSocket server(SOCK_STREAM, "127.0.0.2");
        HostSocket closed(SOCK_STREAM, "127.0.0.2");
        const uint16_t closed_port = closed.port;
        closed.close();
        const NetIpAddr outside = net_ip4(127, 0, 0, 2);

        NetTcpPcb* listener = nullptr;
        in_stack([&] {
            NetTcpPcb* pcb = net_tcp_new();
            ASSERT_EQ(net_tcp_bind(pcb, NET_IP_ADDR_ANY, 23), NetErrOk);
            listener = net_tcp_listen_with_backlog(pcb, 4);
            net_tcp_accept(listener, on_accept);
            // Up from the start, but without an address: nothing leaves yet.
            EXPECT_TRUE(net_netif_is_up(NetIfWifi));
            NetTcpPcb* early = net_tcp_new();
            EXPECT_EQ(net_tcp_connect(early, outside, server.port, on_connected), NetErrRte);
            (void)net_tcp_close(early);
            ASSERT_EQ(net_netif_set_up(NetIfWifi, net_ip4(192, 168, 1, 20), net_ip4(255, 255, 255, 0),
                                       net_ip4(192, 168, 1, 1)),
                      NetErrOk);
            // The same call for the USB interface is refused with NetErrArg.
            EXPECT_EQ(
                net_netif_set_up(NetIfUsb, net_ip4(10, 0, 4, 20), net_ip4(255, 255, 255, 0), NET_IP_ADDR_ANY),
                NetErrArg);
            // One client to the listening server and one to the closed port; the second fails
            // later with NetErrRst through on_err.
            for (const uint16_t port : {server.port, closed_port}) {
                NetTcpPcb* client = net_tcp_new();
                net_tcp_err(client, on_err);
                EXPECT_EQ(net_tcp_connect(client, outside, port, on_connected), NetErrOk);
            }
        });
        // The listening port answers and gets the bytes; the closed one refuses.
        ASSERT_TRUE(server.readable());
        const int accepted = accept(server.fd, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        pollfd p{accepted, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        char buffer[16];
        // The 4 bytes are the "ping" written by on_connected.
        EXPECT_EQ(recv(accepted, buffer, sizeof(buffer), 0), 4);
        EXPECT_EQ(std::string(buffer, 4), "ping");
        // Both outcomes must arrive: one connection that succeeded on Wi-Fi and one reset.
        ASSERT_TRUE(seen.wait([&] { return seen.connected == 1 && seen.errors.size() == 1; }));
        seen.locked([&] {
            EXPECT_EQ(seen.connected_netif, NetIfWifi);
            EXPECT_EQ(seen.errors, std::vector<NetErr>{NetErrRst});
        });
        // This connection's only job is to reach on_accept, which closes it; it shows the listener
        // works while Wi-Fi is up.
        net_test::TcpClient before;
        ASSERT_TRUE(before.connect(host::net::bound_port(23, NetIfWifi)));
        ASSERT_TRUE(seen.wait([&] { return seen.accepted == 1; }));

        // Down: the open connection is aborted (the peer sees its end), new ones are refused both ways.
        in_stack([&] {
            // Taking Wi-Fi down aborts the open connection, which reports NetErrAbrt through
            // on_err as the second error.
            EXPECT_EQ(net_netif_set_down(NetIfWifi), NetErrOk);
            EXPECT_FALSE(net_netif_is_up(NetIfWifi));
            NetTcpPcb* late = net_tcp_new();
            EXPECT_EQ(net_tcp_connect(late, outside, server.port, on_connected), NetErrRte);
            (void)net_tcp_close(late);
        });
        ASSERT_TRUE(seen.wait([&] { return seen.errors.size() == 2; }));
        seen.locked([&] { EXPECT_EQ(seen.errors.back(), NetErrAbrt); });
        // The host side of the aborted connection becomes readable and reads end of stream or an
        // error.
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        EXPECT_LE(recv(accepted, buffer, sizeof(buffer), 0), 0);
        ::close(accepted);
        // The host port still accepts the TCP connection, but the device closes it at once because
        // its interface is down.
        net_test::TcpClient refused;
        ASSERT_TRUE(refused.connect(host::net::bound_port(23, NetIfWifi)));
        EXPECT_TRUE(refused.wait_closed());

        // Up again: the listener takes connections again.
        in_stack([&] {
            (void)net_netif_set_up(NetIfWifi, net_ip4(192, 168, 1, 21), net_ip4(255, 255, 255, 0),
                                   net_ip4(192, 168, 1, 1));
        });
        net_test::TcpClient after;
        ASSERT_TRUE(after.connect(host::net::bound_port(23, NetIfWifi)));
        ASSERT_TRUE(seen.wait([&] { return seen.accepted == 2; }));

        in_stack([&] { (void)net_tcp_close(listener); });
        host::net::stop();
        g_seen = nullptr;
    });
}

// The host resolves in real time while the virtual clock stands still: a task that gives a lookup only a
// few ticks still gets its answer, at the tick it asked.
TEST(NetDns, ResolvesThroughTheHost_FailsForNamesThatDoNotExist_TheClockWaitsForTheResolver) {
    host_test::run_device([] {
        Seen seen;
        g_seen = &seen;
        host::net::start();
        in_stack([&] {
            NetIpAddr ip{0};
            // A dotted address is answered at once with NetErrOk and written to ip, without
            // calling on_found, so `answers` ends up holding only the two lookups below.
            EXPECT_EQ(net_dns_gethostbyname("10.1.2.3", &ip, on_found, nullptr), NetErrOk);
            EXPECT_EQ(ip.addr, net_ip4(10, 1, 2, 3).addr);
            // An empty name, or one longer than NET_DNS_MAX_NAME, is rejected with NetErrArg.
            EXPECT_EQ(net_dns_gethostbyname("", &ip, on_found, nullptr), NetErrArg);
            EXPECT_EQ(
                net_dns_gethostbyname(std::string(NET_DNS_MAX_NAME + 1, 'a').c_str(), &ip, on_found, nullptr),
                NetErrArg);
        });
        KivoSemaphore* answered = kivo_semaphore_alloc(1, 0);
        // Captures nothing, so it converts to the plain callback type; the semaphore comes through
        // the arg pointer and is released once per answer.
        const auto found = [](const char* name, const NetIpAddr* ip, void* arg) {
            on_found(name, ip, nullptr);
            kivo_semaphore_release(static_cast<KivoSemaphore*>(arg));
        };
        for (const char* name : {"localhost", "no-such-device.invalid"}) {
            // The tick at the time of asking; the acquire below must end at this same tick.
            const uint32_t asked = kivo_get_tick();
            in_stack([&] {
                NetIpAddr ip{0};
                // Names go to the host resolver and return NetErrInProgress; the answer comes
                // later through the callback.
                EXPECT_EQ(net_dns_gethostbyname(name, &ip, found, answered), NetErrInProgress);
            });
            // Gives the answer only 5 ticks, yet it must arrive with the clock unchanged, because
            // the virtual clock does not advance while the resolver works.
            EXPECT_EQ(kivo_semaphore_acquire(answered, 5), KivoStatusOk) << name;
            EXPECT_EQ(kivo_get_tick(), asked) << name;
        }
        seen.locked([&] {
            EXPECT_EQ(seen.answers,
                      (std::vector<std::optional<uint32_t>>{net_ip4(127, 0, 0, 1).addr, std::nullopt}));
        });
        kivo_semaphore_free(answered);
        host::net::stop();
        g_seen = nullptr;
    });
}

} // namespace
