// SPDX-License-Identifier: Apache-2.0
#pragma once

// A serial port as the device sees it: bytes sent leave through a sink (the terminal for the debug port,
// a capture buffer in tests).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace host {

class SerialPort {
  public:
    using Sink = std::function<void(const uint8_t* data, size_t size)>;

    void set_sink(Sink sink);
    void configure(uint32_t baud);
    uint32_t baud() const { return m_baud; }
    void transmit(const uint8_t* data, size_t size);

  private:
    std::mutex m_mutex;
    Sink m_sink;
    uint32_t m_baud = 0;
};

// USART6: the debug serial port.
SerialPort& debug_serial_port();

} // namespace host
