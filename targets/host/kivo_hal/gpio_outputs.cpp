// SPDX-License-Identifier: Apache-2.0
// The board's plain output pins over the output pins model.

#include "kivo_hal_gpio_outputs.h"

#include "core/check.h"
#include "output_pins.h"

size_t kivo_hal_gpio_outputs_count(void) {
    return host::OutputPins::kNames.size();
}

const char* kivo_hal_gpio_outputs_name(size_t index) {
    kivo_check(index < host::OutputPins::kNames.size(), "no such output");
    return host::OutputPins::kNames[index];
}

bool kivo_hal_gpio_outputs_write(const char* name, bool level) {
    kivo_check(name != nullptr);
    return host::output_pins().write(name, level);
}
