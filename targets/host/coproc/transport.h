// SPDX-License-Identifier: Apache-2.0
#pragma once

// The co-processor's end of its wires to the device, as its link layer sees them: a byte stream each way
// with flow control, the shared request line, the reset line and the device's clock. The model runs
// inside the simulator's process over InProcessTransport; a transport over a socket would let the same
// model run as a process of its own.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace coproc {

class Transport {
  public:
    struct Signals {
        uint32_t device_sync_requests = 0; // falling edges the device drove on the request line
        uint32_t resets = 0;               // reset pulses from the device
        bool boot_loader = false;          // boot strap at the last reset
    };

    virtual ~Transport() = default;

    // The calls below belong to the model's thread, except wake() and close().

    // Bytes from the device: copies what has arrived, up to `size`; never blocks.
    virtual size_t receive(uint8_t* data, size_t size) = 0;
    // Bytes to the device: takes what the device's flow control lets through now; never blocks.
    virtual size_t send(const uint8_t* data, size_t size) = 0;
    // Pulls the shared request line low (true) or releases it.
    virtual void set_sync_line(bool pull_low) = 0;
    // What happened on the control lines since the last call.
    virtual Signals take_signals() = 0;
    // The device's clock, in milliseconds.
    virtual uint64_t now() = 0;
    // wait() returns by `tick` at the latest.
    virtual void wake_at(uint64_t tick) = 0;
    // Blocks until something may have changed: bytes or room on the stream, a line signal, wake() or a
    // wake_at() tick. Returns false once closed.
    virtual bool wait() = 0;

    // From any thread.
    virtual void wake() = 0;
    virtual void close() = 0;
};

// The wires of the simulated board (host::intercom_wires()). At most one may exist at a time.
std::unique_ptr<Transport> make_in_process_transport();

} // namespace coproc
