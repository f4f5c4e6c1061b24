// SPDX-License-Identifier: Apache-2.0
// The board command "status_lights": a static colour from red, green and blue.

#include "status_lights.h"

#include "cli_args.h"

#include "core/record.h"
#include "core/thread.h"

namespace {

void status_lights_cli_print_usage(void) {
    kivo_puts("Usage:\r");
    kivo_puts("status_lights <0-255> <0-255> <0-255>\r");
}

// Reads one number and trims it from args. A missing, non-numeric or out-of-range token fails and
// leaves *channel unchanged.
bool status_lights_cli_read_channel(KivoString* args, uint8_t* channel) {
    int32_t value = 0;
    if (!args_read_int_and_trim(args, &value) || value < 0 || value > 255) {
        return false;
    }
    *channel = static_cast<uint8_t>(value);
    return true;
}

} // namespace

void status_lights_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    // The checks short-circuit, so the first bad channel stops reading. Any text left after blue,
    // such as a fourth number, also prints the usage.
    if (!status_lights_cli_read_channel(args, &red) || !status_lights_cli_read_channel(args, &green) ||
        !status_lights_cli_read_channel(args, &blue) || kivo_string_size(args) != 0) {
        status_lights_cli_print_usage();
        return;
    }
    // Alpha is forced to 0xFF. "255 0 0" gives 0xFFFF0000, sent as b 0, g 0, r 255, a 255.
    const uint32_t color =
        0xFF000000U | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
    // The record is opened for each command and closed right after the preset is queued.
    auto* lights = static_cast<StatusLights*>(kivo_record_open(RECORD_STATUS_LIGHTS));
    status_lights_run_preset(lights, StatusLightsPresetStaticColor, color);
    kivo_record_close(RECORD_STATUS_LIGHTS);
}
