// SPDX-License-Identifier: Apache-2.0
#pragma once

// One open-drain line between the device's pin and the co-processor, with a pull-up: it is low while
// either side pulls it low. The device's pin interrupt runs (kern::isr_run, from the context that moved
// the line) on the edges its mode selects; the co-processor model is notified of every falling edge the
// device causes and counts them.

#include "device_pin.h"
#include "model_waker.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace host {

class OpenDrainLine final : public DevicePin {
  public:
    using PinMode = DevicePin::Mode;

    explicit OpenDrainLine(uint32_t irq) : m_irq(irq) {}

    // ---- Device side --------------------------------------------------------------------------------------
    void device_set_mode(PinMode mode) override;
    // Output modes: true drives high (open drain: releases), false pulls low.
    void device_write(bool high) override;
    bool level() override;
    // false when a callback is attached already.
    bool device_attach(Callback callback, void* context) override;
    void device_detach() override;
    // Power-on state: input, released, no callback.
    void device_reset();

    // ---- Co-processor side --------------------------------------------------------------------------------
    void peer_attach(std::shared_ptr<ModelWaker> waker);
    void peer_detach();
    void peer_pull(bool low);
    // Falling edges the device caused since the last call.
    uint32_t peer_take_device_falls();

  private:
    bool level_locked() const { return !m_device_low && !m_peer_low; }
    bool device_pulls_low_locked() const;
    void after_change(bool before, bool by_device, std::unique_lock<std::mutex>& lock);

    const uint32_t m_irq;
    std::mutex m_mutex;
    std::shared_ptr<ModelWaker> m_peer;
    PinMode m_mode = PinMode::Input;
    bool m_device_output_high = true;
    bool m_device_low = false;
    bool m_peer_low = false;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    uint32_t m_device_falls = 0;
};

} // namespace host
