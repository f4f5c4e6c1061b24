// SPDX-License-Identifier: Apache-2.0
#pragma once

// One service of the co-processor model: the handler of one intercom channel on the co-processor's side.
// The model's link layer routes every valid frame from the device on that channel to on_frame() and sends
// what the service hands to send() as whole frames (at most 1019 payload bytes each; longer payloads are
// cut into several frames in order).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace coproc {

// Queues one payload for the device on a channel; false when the link cannot take it (not in sync).
using SendFn = std::function<bool(uint8_t channel, const uint8_t* data, size_t size)>;

class ChannelService {
  public:
    virtual ~ChannelService() = default;

    virtual uint8_t channel() const = 0;
    // A frame from the device on this channel. Runs on the model's own thread; data is valid during the call.
    virtual void on_frame(const uint8_t* data, size_t size) = 0;
    // Called by the link layer when the link (re)synchronises; services may reset their state.
    virtual void on_sync() {}

    // Called by the link layer when the service is added.
    void attach(SendFn send) { m_send = std::move(send); }

  protected:
    bool send(const uint8_t* data, size_t size) { return m_send && m_send(channel(), data, size); }

  private:
    SendFn m_send;
};

} // namespace coproc
