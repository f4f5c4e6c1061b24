// SPDX-License-Identifier: Apache-2.0
#pragma once

// A plain host TCP client for tests that run inside a device (host_test::run_device), used from the test
// thread. It never blocks in a host call: between non-blocking socket calls it sleeps one kernel tick, so
// the device's virtual clock keeps moving while the test waits for the peer. Waits end at a real-time
// deadline (the peer is real), which only bounds a failing test.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace net_test {

// Polls `done` once per kernel tick until it holds or the real-time limit passes; returns done().
bool wait_until(const std::function<bool()>& done, double real_seconds = 30.0);

class TcpClient {
  public:
    TcpClient() = default;
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    ~TcpClient();

    // Connects to 127.0.0.1:port, from the loopback address `source`; a non-zero `receive_buffer` sets the
    // host socket's receive buffer (bytes) first.
    bool connect(uint16_t port, const char* source = "127.0.0.1", int receive_buffer = 0);
    // Sends every byte, waiting while the host socket is full; false if the connection failed or the
    // deadline passed.
    bool send(const void* data, size_t size, double real_seconds = 60.0);
    bool send(const std::string& text) { return send(text.data(), text.size()); }
    // Sends what the host socket takes at once; returns how many bytes that was.
    size_t send_some(const void* data, size_t size);
    // Waits until `text` has arrived after the read position, then moves the position past it.
    bool wait_for(const std::string& text, double real_seconds = 30.0);
    // Waits until the peer has closed (end of data or reset).
    bool wait_closed(double real_seconds = 30.0);
    // Takes in what has arrived so far without waiting.
    void poll();

    // Everything received, and what came after the read position.
    const std::string& received() const { return m_received; }
    std::string unread() const { return m_received.substr(m_position); }
    bool closed() const { return m_closed; }

    // Orderly close, or close with a reset.
    void close();
    void reset();

  private:
    int m_fd = -1;
    std::string m_received;
    size_t m_position = 0;
    bool m_closed = false;
};

} // namespace net_test
