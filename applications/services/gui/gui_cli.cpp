// SPDX-License-Identifier: Apache-2.0
// The board command "display".

#include "gui_cli.h"

#include "back_display.h"
#include "front_display.h"
#include "gui.h"
#include "storage.h"

#include "cli_args.h"

#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/thread.h"

#include "graphics/image.h"

#include <string.h>

namespace {

// Poll interval while an image is shown: the command thread sleeps 50 ms between checks of the
// pipe, so the image goes away up to about 50 ms after Ctrl+C.
constexpr uint32_t kCtrlCPollMs = 50;
constexpr uint8_t kBrightnessMax = 100;
// 255 is the value both display services take as "follow the light level"; the static_assert fails
// the build if either service's value stops matching the one the command passes for "auto".
constexpr uint8_t kBrightnessAuto = 255;
static_assert(kBrightnessAuto == FRONT_DISPLAY_BRIGHTNESS_AUTO &&
              kBrightnessAuto == BACK_DISPLAY_BRIGHTNESS_AUTO);

void display_cli_print_usage(void) {
    kivo_printf("Incorect arguments\r\nUsage: display <front|back> <action> <action_args>\r\n");
    kivo_puts("Actions:\r");
    kivo_puts("\tshow <path_file> - show image from path_file\r");
    kivo_puts("\tbrightness <0-100|auto> - set display brightness value or 'auto'\r");
}

// "auto", or a whole number of digits; numbers above 100 (however long) count as 100.
bool display_cli_parse_brightness(const char* text, uint8_t* brightness) {
    // "auto" is matched before any digit check and maps to 255.
    if (strcmp(text, "auto") == 0) {
        *brightness = kBrightnessAuto;
        return true;
    }
    // An empty argument is rejected here; without this check the loop below would not run and ""
    // would be taken as brightness 0.
    if (*text == '\0') {
        return false;
    }
    uint32_t value = 0;
    // Only the digits 0-9 are accepted, so "-5", "+5", " 5" and "50%" are all rejected.
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        // Example: "250" gives 2, then 25, then 250, which is above 100 and is held at 101, so 100
        // is stored; "007" gives 7.
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        if (value > kBrightnessMax) {
            value = kBrightnessMax + 1; // stays above the limit without overflowing
        }
    }
    *brightness = value > kBrightnessMax ? kBrightnessMax : static_cast<uint8_t>(value);
    return true;
}

void display_cli_brightness(GuiDisplayId display_id, const char* value) {
    uint8_t brightness = 0;
    if (!display_cli_parse_brightness(value, &brightness)) {
        kivo_printf("Error! Unable to parse '%s' as brightness value ", value);
        return;
    }
    // Any id other than front goes to the back display service; the command only passes front or
    // back.
    if (display_id == GuiDisplayIdFront) {
        auto* display = static_cast<FrontDisplaySrv*>(kivo_record_open(RECORD_FRONT_DISPLAY));
        front_display_set_brightness(display, brightness);
        kivo_record_close(RECORD_FRONT_DISPLAY);
    } else {
        auto* display = static_cast<BackDisplaySrv*>(kivo_record_open(RECORD_BACK_DISPLAY));
        back_display_set_brightness(display, brightness);
        kivo_record_close(RECORD_BACK_DISPLAY);
    }
}

// The file is read before the GUI lock is taken, so rendering never waits for the card.
void display_cli_show(PipeSide* pipe, GuiDisplayId display_id, const char* path) {
    // Existence is checked first so a missing file gets its own message; the storage record is
    // closed again before the load.
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    const bool exists = storage_file_exists(storage, path);
    kivo_record_close(RECORD_STORAGE);
    if (!exists) {
        kivo_printf("Error! File not found '%s'", path);
        return;
    }
    GfxImageDsc picture = {};
    void* block = nullptr;
    // gfx_bin_load fills picture and returns in block the memory its pixel data lives in, so block
    // must stay allocated until the image object is deleted.
    if (!gfx_bin_load(path, &picture, &block)) {
        kivo_printf("Error! Unable to set '%s' as image source", path);
        return;
    }

    Gui* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    // The image goes on the System layer root, which is drawn last, so it lies over everything on
    // the lower layers.
    gui_lock(gui);
    GfxObj* root =
        widget_get_obj(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdSystem), display_id));
    GfxObj* image = gfx_image_create(root);
    gfx_image_set_src_dsc(image, &picture);
    gfx_obj_center(image);
    gui_unlock(gui);

    // The GUI lock is not held while waiting, so the GUI thread keeps rendering and delivering
    // input in the meantime.
    while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
        kivo_delay_ms(kCtrlCPollMs);
    }

    // The image is deleted under the lock before block is freed; the reverse order would let a
    // render read pixels from freed memory.
    gui_lock(gui);
    gfx_obj_delete(image);
    gui_unlock(gui);
    kivo_record_close(RECORD_GUI);
    kivo_free(block);
}

} // namespace

void display_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)context;
    KivoString* display_name = kivo_string_alloc();
    KivoString* action = kivo_string_alloc();
    KivoString* value = kivo_string_alloc();
    // The reads short-circuit: if one fails, the later ones are skipped and valid is false.
    bool valid = args_read_string_and_trim(args, display_name) && args_read_string_and_trim(args, action) &&
                 args_read_probably_quoted_string_and_trim(args, value);
    GuiDisplayId display_id = GuiDisplayIdFront;
    // "back" picks the back display and "front" keeps the default; any other name, or a failed
    // read, clears valid and leads to the usage text.
    if (valid && kivo_string_equal_str(display_name, "back")) {
        display_id = GuiDisplayIdBack;
    } else if (!valid || !kivo_string_equal_str(display_name, "front")) {
        valid = false;
    }

    if (valid && kivo_string_equal_str(action, "show")) {
        display_cli_show(pipe, display_id, kivo_string_get_cstr(value));
    } else if (valid && kivo_string_equal_str(action, "brightness")) {
        display_cli_brightness(display_id, kivo_string_get_cstr(value));
    } else {
        display_cli_print_usage();
    }
    // The three strings are freed on every path, including the usage path.
    kivo_string_free(value);
    kivo_string_free(action);
    kivo_string_free(display_name);
}
