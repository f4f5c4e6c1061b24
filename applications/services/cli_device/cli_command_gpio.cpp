// SPDX-License-Identifier: Apache-2.0
// "gpio" (debug only): drives one of the board's named output pins.

#include "cli_device_i.h"

#include "cli_args.h"
#include "kivo_hal_gpio_outputs.h"

#include "core/thread.h"

namespace {

// The pin names are listed in index order, separated by commas.
void gpio_usage() {
    kivo_puts("gpio <pin_name> <0|1>\t - Set gpio value\r");
    kivo_printf("Pins: ");
    for (size_t i = 0; i < kivo_hal_gpio_outputs_count(); ++i) {
        kivo_printf(i == 0 ? "%s" : ", %s", kivo_hal_gpio_outputs_name(i));
    }
    kivo_printf("\r\n");
}

} // namespace

void cli_command_gpio(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    KivoString* name = kivo_string_alloc();
    int32_t value = -1;
    // Short-circuits left to right; a missing number leaves value at -1. Only a name, then exactly
    // 0 or 1, then nothing more, is accepted; a write refused for an unknown pin name also ends in
    // the usage text.
    const bool parsed = args_read_string_and_trim(args, name) && args_read_int_and_trim(args, &value) &&
                        (value == 0 || value == 1) && kivo_string_empty(args);
    if (parsed && kivo_hal_gpio_outputs_write(kivo_string_get_cstr(name), value == 1)) {
        kivo_printf("Pin %s => %u", kivo_string_get_cstr(name), static_cast<unsigned>(value));
    } else {
        gpio_usage();
    }
    kivo_string_free(name);
}
