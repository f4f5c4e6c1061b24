// SPDX-License-Identifier: Apache-2.0
#include "tcp_test_client.h"

#include "core/kernel.h"

#include <kern/kern.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net_test {

namespace {

using Clock = std::chrono::steady_clock;

// Converts fractional seconds to the clock's duration: 0.5 gives a point 500 ms after now.
Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// Checks `done` once more after the deadline, so a condition met on the last tick still counts.
// Between checks it sleeps one kernel tick, which lets the device's clock advance.
bool wait_until(const std::function<bool()>& done, double real_seconds) {
    const auto deadline = deadline_after(real_seconds);
    while (!done()) {
        if (Clock::now() > deadline) {
            return done();
        }
        kivo_delay_tick(1);
    }
    return true;
}

TcpClient::~TcpClient() {
    close();
}

bool TcpClient::connect(uint16_t port, const char* source, int receive_buffer) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    if (receive_buffer > 0) {
        // The receive buffer is set before connect, so it is already in effect when the connection
        // is made.
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A loopback connect completes in the host's kernel (the listener's backlog), without the device.
    kern::host_call_begin();
    // `&&` skips connect when bind fails. On any failure the descriptor is closed and reset to -1,
    // so close() and the destructor do not close it again.
    const bool connected = bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                           ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    kern::host_call_end();
    if (!connected) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool TcpClient::send(const void* data, size_t size, double real_seconds) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    // The lambda returns true both when all bytes are written and on a hard error, ending the wait
    // either way; the final `sent == size` tells the two apart.
    const bool all_sent = wait_until(
        [&] {
            while (m_fd >= 0 && sent < size) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE;
                // MSG_DONTWAIT keeps the call from blocking.
                const ssize_t n = ::send(m_fd, bytes + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    poll(); // keep the other direction moving too
                    return false;
                }
                return true; // failed: give up
            }
            return true;
        },
        real_seconds);
    return all_sent && sent == size;
}

size_t TcpClient::send_some(const void* data, size_t size) {
    // Makes a single pass and stops at the first would-block or error, so it never waits; it
    // returns 0 once the socket is closed.
    size_t sent = 0;
    while (m_fd >= 0 && sent < size) {
        const ssize_t n =
            ::send(m_fd, static_cast<const uint8_t*>(data) + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return sent;
}

// Drains whatever is readable in 4096-byte pieces. A zero read (end of data) or a hard error marks
// the connection closed, and nothing more is read after that.
void TcpClient::poll() {
    char buffer[4096];
    while (m_fd >= 0 && !m_closed) {
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            m_received.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                m_closed = true;
            }
            return;
        }
    }
}

bool TcpClient::wait_for(const std::string& text, double real_seconds) {
    // Searches only from m_position, so text matched earlier is not found again. The search is
    // repeated after the wait because the wait can end by deadline or close. A match of "ab" at 5
    // moves the position to 7.
    size_t found = std::string::npos;
    wait_until(
        [&] {
            poll();
            found = m_received.find(text, m_position);
            return found != std::string::npos || m_closed;
        },
        real_seconds);
    found = m_received.find(text, m_position);
    if (found == std::string::npos) {
        return false;
    }
    m_position = found + text.size();
    return true;
}

bool TcpClient::wait_closed(double real_seconds) {
    return wait_until(
        [&] {
            poll();
            return m_closed;
        },
        real_seconds);
}

void TcpClient::close() {
    // Closing twice is harmless, because the descriptor is reset to -1.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TcpClient::reset() {
    if (m_fd >= 0) {
        // Linger on with a zero timeout makes the following close abort the connection with a
        // reset.
        const linger abort_on_close{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
    }
    close();
}

} // namespace net_test
