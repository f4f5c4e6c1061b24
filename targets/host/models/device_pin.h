// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device's end of one general-purpose pin wired to a model: what the hardware layer's pin calls reach.
// Each model that owns pins implements this for them; the hardware layer picks the pin by its number.

#include <cstdint>

namespace host {

class DevicePin {
  public:
    enum class Mode : uint8_t {
        Input,
        OutputPushPull,
        OutputOpenDrain,
        InterruptFall,
        InterruptRise,
        InterruptBoth
    };
    using Callback = void (*)(void* context); // interrupt context

    virtual ~DevicePin() = default;

    virtual void device_set_mode(Mode mode) = 0;
    // Output modes: true drives high (open drain: releases), false drives low.
    virtual void device_write(bool high) = 0;
    // The line's level.
    virtual bool level() = 0;
    // false when a callback is attached already.
    virtual bool device_attach(Callback callback, void* context) = 0;
    virtual void device_detach() = 0;
};

} // namespace host
