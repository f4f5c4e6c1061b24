// SPDX-License-Identifier: Apache-2.0
// The host network stack against a real TCP client on the loopback address.

#include "net_tcp.h"
#include "stack_call.h"
#include "tcp_test_client.h"

#include <host/net_stack.h>

#include "core/semaphore.h"

#include <device_test.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

namespace {

// Device-side port the test listener binds; run_with_stack maps it to a host port, which tests
// look up with host::net::bound_port.
constexpr uint16_t kDevicePort = 23;

// Runs `fn` in the network stack's thread and waits for it.
using net_test::in_stack;

// Deterministic text for comparing large transfers: i=0 gives 'a', i=1 gives 'h' ((7+0)%26=7), i=4
// gives 'c' (28%26=2). The i/251 term shifts the letters by one every 251 bytes, so the text does
// not simply repeat every 26 bytes.
std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return text;
}

// A listener on the device's port 23 that records what its one connection does. Callbacks run in the
// stack's thread; the test reads through the accessors.
class Server {
  public:
    // Echo writes received data back and acknowledges it at once; Hold records data but leaves it
    // unacknowledged until consume(); SendThenClose writes the greeting and closes inside
    // on_accept without keeping the connection.
    enum class Mode { Echo, Hold, SendThenClose };

    explicit Server(Mode mode, std::string greeting = {}) : m_mode(mode), m_greeting(std::move(greeting)) {}
    // Copying is deleted because listen() hands `this` to the stack as the callback argument.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // The stack must not call into a server that is gone: its connection and listener are closed (which
    // removes their callbacks) in the stack's thread before the object ends.
    ~Server() {
        in_stack([this] {
            std::lock_guard lock(m_mutex);
            // The connection may already be null here when on_err has run.
            if (m_connection != nullptr) {
                (void)net_tcp_close(m_connection);
                m_connection = nullptr;
            }
            if (m_listener != nullptr) {
                (void)net_tcp_close(m_listener);
                m_listener = nullptr;
            }
        });
    }

    // Holds m_mutex around `f`, so reads from the test thread do not race the callbacks in the
    // stack's thread; the result is returned by value, so accessors hand out copies.
    template <typename F>
    auto locked(F f) {
        std::lock_guard lock(m_mutex);
        return f();
    }

    void listen() {
        in_stack([this] {
            NetTcpPcb* pcb = net_tcp_new();
            ASSERT_NE(pcb, nullptr);
            ASSERT_EQ(net_tcp_bind(pcb, NET_IP_ADDR_ANY, kDevicePort), NetErrOk);
            // Only the handle returned here is kept, and the destructor closes it. A failing
            // ASSERT returns only from this lambda.
            m_listener = net_tcp_listen_with_backlog(pcb, 4);
            ASSERT_NE(m_listener, nullptr);
            net_tcp_arg(m_listener, this);
            net_tcp_accept(m_listener, on_accept);
        });
    }

    bool accepted() {
        return locked([&] { return m_accepted; });
    }
    bool finished() {
        return locked([&] { return m_fin; });
    }
    NetErr error() {
        return locked([&] { return m_error; });
    }
    std::string data() {
        return locked([&] { return m_data; });
    }
    size_t unconsumed() {
        return locked([&] { return m_unconsumed; });
    }
    size_t max_unconsumed() {
        return locked([&] { return m_max_unconsumed; });
    }
    NetIpAddr peer() {
        return locked([&] { return m_peer; });
    }

    // Hold mode: reports everything delivered so far as consumed.
    void consume() {
        in_stack([this] {
            std::lock_guard lock(m_mutex);
            while (m_unconsumed > 0 && m_connection != nullptr) {
                // net_tcp_recved takes a uint16_t, so the count is reported in pieces of at most
                // 1000: 2500 unconsumed gives calls of 1000, 1000 and 500. If on_err has cleared
                // the connection, the loop stops and the remaining count stays.
                const auto n = static_cast<uint16_t>(std::min<size_t>(m_unconsumed, 1000));
                net_tcp_recved(m_connection, n);
                m_unconsumed -= n;
            }
        });
    }

  private:
    // An accept error returns NetErrVal and records nothing. In SendThenClose the greeting length
    // is cast to uint16_t, and the pcb is closed here without being stored or given recv and err
    // callbacks.
    static NetErr on_accept(void* arg, NetTcpPcb* pcb, NetErr err) {
        auto* self = static_cast<Server*>(arg);
        if (err != NetErrOk) {
            return NetErrVal;
        }
        std::lock_guard lock(self->m_mutex);
        self->m_accepted = true;
        self->m_peer = net_tcp_remote_ip(pcb);
        if (self->m_mode == Mode::SendThenClose) {
            EXPECT_EQ(net_tcp_write(pcb, self->m_greeting.data(),
                                    static_cast<uint16_t>(self->m_greeting.size()), NET_TCP_WRITE_FLAG_COPY),
                      NetErrOk);
            EXPECT_EQ(net_tcp_output(pcb), NetErrOk);
            EXPECT_EQ(net_tcp_close(pcb), NetErrOk);
            return NetErrOk;
        }
        self->m_connection = pcb;
        net_tcp_recv(pcb, on_recv);
        net_tcp_err(pcb, on_err);
        return NetErrOk;
    }

    // A null `p` means the peer has finished sending. Every pbuf in the chain is appended to
    // m_data. Echo acknowledges tot_len at once, so the window stays open. Hold adds tot_len to
    // m_unconsumed and keeps its peak. The pbuf is freed in both modes because its bytes are
    // already copied.
    static NetErr on_recv(void* arg, NetTcpPcb* pcb, NetPbuf* p, NetErr) {
        auto* self = static_cast<Server*>(arg);
        std::lock_guard lock(self->m_mutex);
        if (p == nullptr) {
            self->m_fin = true;
            return NetErrOk;
        }
        for (NetPbuf* q = p; q != nullptr; q = q->next) {
            self->m_data.append(static_cast<const char*>(q->payload), q->len);
        }
        if (self->m_mode == Mode::Echo) {
            EXPECT_EQ(net_tcp_write(pcb, p->payload, p->len, NET_TCP_WRITE_FLAG_COPY), NetErrOk);
            EXPECT_EQ(net_tcp_output(pcb), NetErrOk);
            net_tcp_recved(pcb, p->tot_len);
        } else {
            self->m_unconsumed += p->tot_len;
            self->m_max_unconsumed = std::max(self->m_max_unconsumed, self->m_unconsumed);
        }
        net_pbuf_free(p);
        return NetErrOk;
    }

    static void on_err(void* arg, NetErr err) {
        auto* self = static_cast<Server*>(arg);
        std::lock_guard lock(self->m_mutex);
        self->m_error = err;
        // Clearing the pointer makes the destructor and consume() stop touching this connection.
        self->m_connection = nullptr;
    }

    Mode m_mode;
    std::string m_greeting;
    std::mutex m_mutex;
    NetTcpPcb* m_listener = nullptr;
    NetTcpPcb* m_connection = nullptr;
    bool m_accepted = false;
    bool m_fin = false;
    NetErr m_error = NetErrOk;
    NetIpAddr m_peer{};
    std::string m_data;
    size_t m_unconsumed = 0;
    size_t m_max_unconsumed = 0;
};

// Runs `body` on a device with the stack started and the device's port 23 on any free host port.
void run_with_stack(const std::function<void()>& body) {
    host_test::run_device([&] {
        host::net::StackConfig config;
        // Host port 0 lets the stack take any free host port. A failing ASSERT in `body` returns
        // only from that lambda, so stop() still runs.
        config.port_map[kDevicePort] = 0;
        host::net::start(config);
        body();
        host::net::stop();
    });
}

TEST(NetStack, Connection_CarriesBytesBothWaysAndReportsThePeer) {
    run_with_stack([] {
        Server server(Server::Mode::Echo);
        server.listen();
        const uint16_t port = host::net::bound_port(kDevicePort);
        // A result of 0 means the device port has no host port bound; see Bind_ReportsAPortInUse.
        ASSERT_NE(port, 0);

        net_test::TcpClient client;
        ASSERT_TRUE(client.connect(port));
        ASSERT_TRUE(client.send("hello, device"));
        EXPECT_TRUE(client.wait_for("hello, device"));
        EXPECT_EQ(server.peer().addr, net_ip4(127, 0, 0, 1).addr);

        client.close();
        // Closing the client ends its data, which reaches on_recv as a null pbuf and sets
        // finished().
        EXPECT_TRUE(net_test::wait_until([&] { return server.finished(); }));
        EXPECT_EQ(server.data(), "hello, device");
    });
}

TEST(NetStack, Window_HoldsThePeerBackUntilBytesAreConsumed) {
    run_with_stack([] {
        Server server(Server::Mode::Hold);
        server.listen();
        net_test::TcpClient client;
        ASSERT_TRUE(client.connect(host::net::bound_port(kDevicePort)));
        // 256 KiB is far more than one window, so the sender must stall until the server consumes.
        const std::string payload = pattern(256 * 1024);
        size_t sent = 0;
        // Each call pushes only what the host socket takes at that moment and advances `sent`, so
        // repeated calls walk through the payload without blocking.
        auto send_more = [&] { sent += client.send_some(payload.data() + sent, payload.size() - sent); };

        // WHEN nothing is consumed THEN exactly one window's worth arrives.
        ASSERT_TRUE(net_test::wait_until([&] {
            // The client keeps sending on every tick; the check passes only when exactly one
            // window is held unacknowledged.
            send_more();
            return server.unconsumed() == host::net::kTcpWindow;
        }));
        // WHEN consumed piece by piece THEN the rest follows in order, never more than a window ahead.
        ASSERT_TRUE(net_test::wait_until([&] {
            send_more();
            // Acknowledging on every tick reopens the window; the loop ends once all bytes are
            // recorded.
            server.consume();
            return server.data().size() == payload.size();
        }));
        EXPECT_EQ(server.data(), payload);
        // A peak equal to the window shows the peer never had more than one window outstanding.
        EXPECT_EQ(server.max_unconsumed(), host::net::kTcpWindow);
    });
}

TEST(NetStack, Close_SendsQueuedBytesThenTheEnd) {
    run_with_stack([] {
        // The greeting is exactly one send buffer in size, so the single write in on_accept fills
        // it just before the close.
        const std::string greeting = pattern(host::net::kTcpSendBuffer);
        Server server(Server::Mode::SendThenClose, greeting);
        server.listen();
        net_test::TcpClient client;
        ASSERT_TRUE(client.connect(host::net::bound_port(kDevicePort)));
        EXPECT_TRUE(client.wait_closed());
        EXPECT_EQ(client.received(), greeting);
    });
}

TEST(NetStack, PeerReset_ReachesTheErrorCallback) {
    run_with_stack([] {
        Server server(Server::Mode::Hold);
        server.listen();
        net_test::TcpClient client;
        ASSERT_TRUE(client.connect(host::net::bound_port(kDevicePort)));
        // Waiting for the accept ensures the connection exists with on_err registered before the
        // reset.
        ASSERT_TRUE(net_test::wait_until([&] { return server.accepted(); }));
        // reset() closes with SO_LINGER set to zero, which sends a TCP reset instead of a normal
        // close.
        client.reset();
        EXPECT_TRUE(net_test::wait_until([&] { return server.error() != NetErrOk; }));
        EXPECT_EQ(server.error(), NetErrRst);
    });
}

TEST(NetStack, Bind_ReportsAPortInUse) {
    // GIVEN a host port that another program listens on
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding with port 0 lets the host kernel pick a free port, and getsockname below reads which
    // one.
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);

    host_test::run_device([&] {
        host::net::StackConfig config;
        // Mapping the device port to the port `other` already holds makes the stack's host bind
        // fail.
        config.port_map[kDevicePort] = ntohs(address.sin_port);
        host::net::start(config);
        in_stack([] {
            NetTcpPcb* pcb = net_tcp_new();
            // The host's address-in-use failure must reach the device as NetErrUse, and the pcb
            // must still close cleanly.
            EXPECT_EQ(net_tcp_bind(pcb, NET_IP_ADDR_ANY, kDevicePort), NetErrUse);
            EXPECT_EQ(net_tcp_close(pcb), NetErrOk);
        });
        EXPECT_EQ(host::net::bound_port(kDevicePort), 0);
        host::net::stop();
    });
    // `other` stays open until the device has finished, so the port is held for the whole check.
    close(other);
}

} // namespace
