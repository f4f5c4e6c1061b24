// SPDX-License-Identifier: Apache-2.0
#pragma once

// The co-processor's reset line and its boot-mode strap: the device pulses the reset, the co-processor
// model takes the pulses and restarts in the mode the strap selected.

#include "model_waker.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace host {

class ResetLine {
  public:
    struct Pulses {
        uint32_t count = 0;       // resets since the last take
        bool boot_loader = false; // the strap at the last one
    };

    // Device side.
    void device_pulse(bool boot_loader);

    // Co-processor side.
    void peer_attach(std::shared_ptr<ModelWaker> waker);
    void peer_detach();
    Pulses peer_take();

  private:
    std::mutex m_mutex;
    std::shared_ptr<ModelWaker> m_peer;
    Pulses m_pulses;
};

} // namespace host
