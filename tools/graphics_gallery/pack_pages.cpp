// SPDX-License-Identifier: Apache-2.0
#include "pack_pages.h"

#include "anim_image.h"
#include "image.h"

#include "graphics/graphics.h"

#include <string>

namespace gallery {
namespace {

using gui_test::Rig;

// Creates a still image under the parent and places it at (x, y). The return value of
// image_set_source is cast away, so the widget is positioned whatever that call reports.
void image_at(Widget* parent, const std::string& path, GfxCoord x, GfxCoord y) {
    Image* image = image_alloc(parent);
    (void)image_set_source(image, path.c_str());
    widget_set_pos(image_get_base(image), x, y);
}

// One still frame of an animation.
void frame_at(Widget* parent, const std::string& path, uint32_t frame, GfxCoord x, GfxCoord y) {
    AnimImage* anim = anim_image_alloc(parent);
    (void)anim_image_set_source(anim, path.c_str());
    // Giving the same frame as both ends of the range holds the animation on that single frame.
    anim_image_set_range(anim, frame, frame, false, false);
    widget_set_pos(anim_image_get_base(anim), x, y);
}

std::string asset(const char* app, const char* kind, const char* name) {
    // Builds an asset path from app, kind and file name; for example asset("vorn", "images",
    // "pause_5x5.bin") gives "/ext/apps_assets/vorn/images/pause_5x5.bin".
    return std::string("/ext/apps_assets/") + app + "/" + kind + "/" + name;
}

} // namespace

// Front: the colour icons in two rows. Back: the grey icons, the status bar's icons and the headers.
void build_pack_icons(Rig& rig) {
    static const char* const kFront[][2] = {
        {"vorn", "timer_8x8.bin"},
        {"vorn", "theme_8x8.bin"},
        {"apps_menu", "clock_front_8x8.bin"},
        {"ble_settings", "ble_front_8x8.bin"},
        {"brightness_settings", "sun_front_7x7.bin"},
        {"debug_app_list", "bug_front_7x7.bin"},
        {"fw_update", "microchip_front_8x8.bin"},
        {"matter_settings", "house_front_7x7.bin"},
        {"settings", "checkmark_front_8x6.bin"},
        {"settings", "cross_front_7x7.bin"},
        {"settings", "info_front_7x7.bin"},
        {"settings", "spinner_front_7x7.bin"},
        {"settings", "wifi_front_7x7.bin"},
        {"sound_settings", "speaker_on_front_7x7.bin"},
        {"sound_settings", "speaker_off_front_7x7.bin"},
        {"vorn", "tick_red_6x5.bin"},
    };
    // Lays the front icons on a grid of 8 per row, 9 pixels apart, with rows 8 pixels apart. The
    // 16 entries fill exactly two rows; entry 9 lands at x = 9, y = 8.
    for (size_t i = 0; i < sizeof kFront / sizeof kFront[0]; ++i) {
        image_at(rig.front_screen(), asset(kFront[i][0], "images", kFront[i][1]),
                 static_cast<GfxCoord>((i % 8) * 9), static_cast<GfxCoord>((i / 8) * 8));
    }
    static const char* const kBack[][2] = {
        {"vorn", "start_12x12.bin"},
        {"vorn", "setup_12x12.bin"},
        {"vorn", "timer_12x12.bin"},
        {"vorn", "theme_12x12.bin"},
        {"apps_menu", "clock_back_12x12.bin"},
        {"ble_settings", "ble_back_12x12.bin"},
        {"brightness_settings", "sun_back_12x12.bin"},
        {"debug_app_list", "bug_back_12x12.bin"},
        {"fw_update", "microchip_back_12x12.bin"},
        {"matter_settings", "house_back_12x12.bin"},
        {"settings", "wifi_back_12x12.bin"},
        {"sound_settings", "speaker_on_back_12x12.bin"},
        {"sound_settings", "speaker_off_back_12x12.bin"},
        {"settings", "checkmark_back_12x10.bin"},
        {"settings", "cross_back_10x11.bin"},
        {"matter_settings", "matter_back_14x14.bin"},
        {"settings", "spinner_back_16x16.bin"},
        {"apps_menu", "apps_menu_back_18x18.bin"},
    };
    // Back icons go 9 per row on an 18 by 20 pixel pitch, offset by (2, 1). The 18 entries make
    // two full rows; entry 10 lands at x = 2 + 1*18 = 20, y = 1 + 1*20 = 21.
    for (size_t i = 0; i < sizeof kBack / sizeof kBack[0]; ++i) {
        image_at(rig.back_screen(), asset(kBack[i][0], "images", kBack[i][1]),
                 static_cast<GfxCoord>(2 + (i % 9) * 18), static_cast<GfxCoord>(1 + (i / 9) * 20));
    }
    static const char* const kStatus[][2] = {
        {"status_bar", "battery_8x18.bin"},
        {"status_bar", "battery_charging_4x7.bin"},
        {"status_bar", "battery_error_2x9.bin"},
        {"status_bar", "ble_6x8.bin"},
        {"status_bar", "sound_on_8x8.bin"},
        {"status_bar", "sound_off_8x8.bin"},
        {"status_bar", "usb_8x12.bin"},
        {"status_bar", "wifi_8x8.bin"},
        {"status_bar", "wifi_connecting_8x8.bin"},
        {"status_bar", "wifi_disconnected_8x8.bin"},
        {"settings", "settings_back_7x7.bin"},
        {"apps_menu", "apps_menu_back_7x7.bin"},
        {"vorn", "pause_5x5.bin"},
    };
    // Status icons sit in one row at y = 43, 12 pixels apart, below the two icon rows that end
    // near y = 21 + 18. The 13th and last entry starts at x = 2 + 12*12 = 146.
    for (size_t i = 0; i < sizeof kStatus / sizeof kStatus[0]; ++i) {
        image_at(rig.back_screen(), asset(kStatus[i][0], "images", kStatus[i][1]),
                 static_cast<GfxCoord>(2 + i * 12), 43);
    }
    // The two headers share the row at y = 63: the first spans x 2 to 40, and the second starts at
    // 44.
    image_at(rig.back_screen(), asset("vorn", "images", "header_vorn_39x16.bin"), 2, 63);
    image_at(rig.back_screen(), asset("custom", "images", "header_custom_42x16.bin"), 44, 63);
}

// The start screens: front, the logo and the menu as the Start scene lays them out; back, the first
// power-on's loop.
void build_pack_start(Rig& rig) {
    // The logo, 41 pixels wide, is held on frame 44. The menu, on frame 0, starts at x = 41 so it
    // butts against the logo's right edge.
    frame_at(rig.front_screen(), asset("vorn", "animations", "start_logo_41x16.anim"), 44, 0, 0);
    frame_at(rig.front_screen(), asset("vorn", "animations", "start_menu_31x16.anim"), 0, 41, 0);
    // Frame 150 of the power-on loop is drawn at the origin of the back screen and is 160 by 80 in
    // size.
    frame_at(rig.back_screen(), asset("power_on", "animations", "back_power_on_160x80.anim"), 150, 0, 0);
}

// The status timer: front, the phase word over its bar; back, the timer card's header marks on a light card.
void build_pack_status(Rig& rig) {
    frame_at(rig.front_screen(), asset("vorn", "animations", "vorn_label_40x14.anim"), 0, 0, 0);
    // Arguments are frame 30, x = 36, y = 0, so the rest label sits beside the work label on the
    // same top line.
    frame_at(rig.front_screen(), asset("vorn", "animations", "rest_label_40x14.anim"), 30, 36, 0);
    // Both bars at half way, each showing its bright head: the rest bar under the work bar.
    frame_at(rig.front_screen(), asset("vorn", "animations", "progress_bar_rest_71x1.anim"), 59, 1, 15);
    // The negative x puts this 71-pixel bar's right end at column 36 (-35 + 71), while the rest
    // bar at x = 1 spans columns 1 to 71. Both sit on row 15.
    frame_at(rig.front_screen(), asset("vorn", "animations", "progress_bar_vorn_71x1.anim"), 59, -35, 15);
    // A plain object serves as the light card. At 156 by 14 placed at (2, 2), it covers x 2 to 157
    // and y 2 to 15.
    GfxObj* card = gfx_obj_create(widget_get_obj(rig.back_screen()));
    gfx_obj_set_size(card, 156, 14);
    gfx_obj_set_pos(card, 2, 2);
    gfx_obj_set_style_bg_color(card, gfx_color_hex(0xFFFFFF), GfxPartMain);
    // Full opacity makes the white background actually cover what lies beneath the card.
    gfx_obj_set_style_bg_opa(card, GFX_OPA_COVER, GfxPartMain);
    // At y = 5 and 7 pixels tall, each indicator stays inside the card's rows 2 to 15. The right
    // one ends at x = 140.
    image_at(rig.back_screen(), asset("vorn", "images", "active_indicator_left_28x7.bin"), 20, 5);
    image_at(rig.back_screen(), asset("vorn", "images", "active_indicator_right_28x7.bin"), 112, 5);
    image_at(rig.back_screen(), asset("vorn", "images", "rest_done_72x16.bin"), 44, 30);
    // Shares x = 44 with the rest_done image above it and is held on its first frame.
    frame_at(rig.back_screen(), asset("custom", "animations", "keepout_label_72x16.anim"), 0, 44, 56);
}

} // namespace gallery
