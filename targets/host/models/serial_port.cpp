// SPDX-License-Identifier: Apache-2.0
#include "serial_port.h"

namespace host {

void SerialPort::set_sink(Sink sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void SerialPort::configure(uint32_t baud) {
    m_baud = baud;
}

// Bytes are dropped while no sink is set. The lock is held through the sink call, so set_sink
// waits until the sink has returned.
void SerialPort::transmit(const uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    if (m_sink) {
        m_sink(data, size);
    }
}

SerialPort& debug_serial_port() {
    static SerialPort port;
    return port;
}

} // namespace host
