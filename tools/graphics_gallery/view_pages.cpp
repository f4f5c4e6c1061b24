// SPDX-License-Identifier: Apache-2.0
#include "view_pages.h"

#include "canvas.h"
#include "countdown.h"
#include "display_mirror_i.h"
#include "flex_layout.h"
#include "label.h"
#include "menu.h"
#include "nav_bar.h"
#include "progress_bar.h"
#include "qr_code.h"
#include "sntp_test_fixture.h"
#include "submenu.h"
#include "title_card.h"
#include "var_item_list.h"

#include "graphics/graphics.h"
#include "kivo_hal_rtc.h"

#include <storage_test_fixture.h>

#include <vector>

namespace gallery {
namespace {

using gui_test::Rig;

// Path at which the views open the icons; write_view_files puts the same files under state_dir +
// "/card" + this path on the host.
constexpr const char* kIcons = "/ext/apps_assets/gallery/images/";

Widget* front(Rig& rig) {
    return rig.front_screen();
}
Widget* back(Rig& rig) {
    return rig.back_screen();
}

// Sets the whole packed value at once. The constants passed in below mostly carry 0xFF in their
// top byte, but one canvas fill uses 0x80.
Color argb(uint32_t value) {
    Color c = {};
    c.value = value;
    return c;
}

void press(Widget* widget, InputKey key) {
    const InputEvent event = {key, InputTypeShort, 0, 1};
    (void)widget_input(widget, &event);
}

// A 1-bit ".bin" icon: '#' white, anything else clear.
std::string icon_bin(const std::vector<std::string>& rows) {
    // The width comes from the first row, so rows must not be empty and every row must be at least
    // that long. w, h and stride each go into one byte followed by a zero, which only holds values
    // below 256.
    const uint16_t w = static_cast<uint16_t>(rows[0].size());
    const uint16_t h = static_cast<uint16_t>(rows.size());
    // Each row is padded to whole bytes: 9 columns need (9 + 7) / 8 = 2 bytes, and 7 columns need
    // 1.
    const uint16_t stride = static_cast<uint16_t>((w + 7) / 8);
    std::string out = {
        0x19, 0x07, 0, 0, static_cast<char>(w), 0, static_cast<char>(h), 0, static_cast<char>(stride),
        0,    0,    0};
    out += std::string{0, 0, 0, 0, '\xFF', '\xFF', '\xFF', '\xFF'}; // palette: clear, white
    for (const std::string& row : rows) {
        std::string bits(stride, '\0');
        for (uint16_t x = 0; x < w; x++) {
            if (row[x] == '#') {
                // Bits are packed high bit first: x = 0 sets 0x80 of byte 0, and x = 8 sets 0x80
                // of byte 1.
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out += bits;
    }
    return out;
}

// Each picture's row length and row count match the size in the file name that write_view_files
// gives it: 9 × 7, or 7 × 7 for the timer.
const std::vector<std::string> kWifi = {
    "..#####..", ".#.....#.", "#..###..#", "..#...#..", "....#....", "...###...", "....#....",
};
const std::vector<std::string> kSound = {
    "....#....", "...##.#..", "####.#.#.", "####.#.#.", "####.#.#.", "...##.#..", "....#....",
};
const std::vector<std::string> kInfo = {
    "..#####..", ".#..#..#.", "#.......#", "#...#...#", "#...#...#", ".#..#..#.", "..#####..",
};
const std::vector<std::string> kTimer = {
    "..###..", ".#.#.#.", "#..#..#", "#..##.#", "#.....#", ".#...#.", "..###..",
};

std::string icon(const char* name) {
    return std::string(kIcons) + name;
}

} // namespace

void write_view_files(const std::string& state_dir) {
    // Host directory whose files the views find at kIcons; the pages that pass icon() paths read
    // the four files written here.
    const std::string dir = state_dir + "/card" + kIcons;
    storage_test::write_host_file(dir + "wifi_9x7.bin", icon_bin(kWifi));
    storage_test::write_host_file(dir + "sound_9x7.bin", icon_bin(kSound));
    storage_test::write_host_file(dir + "info_9x7.bin", icon_bin(kInfo));
    storage_test::write_host_file(dir + "timer_7x7.bin", icon_bin(kTimer));
}

// Browsing: the front list on its first row, the back list on "Work".
void build_var_item_list(Rig& rig) {
    VarItemList* f = var_item_list_alloc(front(rig));
    // The numbers after the name are minimum 5, maximum 480 and step 5, so the values 25 and 5 lie
    // on the step grid; each value is set after the item is added.
    var_item_set_value(var_item_list_add_timebox(f, "Work", 5, 480, 5, nullptr, nullptr), 25);
    var_item_set_value(var_item_list_add_timebox(f, "Rest", 5, 480, 5, nullptr, nullptr), 5);

    VarItemList* b = var_item_list_alloc(back(rig));
    const char* const modes[] = {"Simple", "Infinite", "Intervals"};
    (void)var_item_list_add_selector(b, "Mode", nullptr, modes, 3, nullptr, nullptr);
    var_item_set_value(var_item_list_add_timebox(b, "Time", 5, 1440, 5, nullptr, nullptr), 90);
    var_item_set_value(var_item_list_add_timebox(b, "Work", 5, 480, 5, nullptr, nullptr), 25);
    var_item_set_value(var_item_list_add_timebox(b, "Rest", 5, 480, 5, nullptr, nullptr), 5);
    var_item_set_value(var_item_list_add_spinbox(b, "Cycles", nullptr, 2, 35, 1, nullptr, nullptr), 4);
    var_item_set_value(var_item_list_add_switch(b, "Autostart", nullptr, nullptr), 1);
    press(var_item_list_get_base(b), InputKeyUp);
    press(var_item_list_get_base(b), InputKeyUp);
}

// Editing: the front value at 1:05 with both arrows, the back value at its maximum (right arrow disabled).
void build_var_item_list_edit(Rig& rig) {
    VarItemList* f = var_item_list_alloc(front(rig));
    // OK and then Up raise 60 by the step of 5 to 65, which the heading comment shows as 1:05.
    var_item_set_value(var_item_list_add_timebox(f, "Work", 5, 480, 5, nullptr, nullptr), 60);
    (void)var_item_list_add_switch(f, "Demo", nullptr, nullptr);
    press(var_item_list_get_base(f), InputKeyOk);
    press(var_item_list_get_base(f), InputKeyUp);

    VarItemList* b = var_item_list_alloc(back(rig));
    var_item_set_value(var_item_list_add_timebox(b, "Work", 5, 480, 5, nullptr, nullptr), 25);
    var_item_set_value(var_item_list_add_spinbox(b, "Volume", "%", 0, 100, 10, nullptr, nullptr), 90);
    (void)var_item_list_add_switch(b, "Demo mode", nullptr, nullptr);
    // The Up, OK, Up sequence leaves Volume raised by its step of 10, from 90 to 100, the top of
    // its 0 to 100 range.
    press(var_item_list_get_base(b), InputKeyUp);
    press(var_item_list_get_base(b), InputKeyOk);
    press(var_item_list_get_base(b), InputKeyUp);
}

void build_menu(Rig& rig) {
    Menu* f = menu_alloc(front(rig));
    menu_add_item(f, "Timer", nullptr, icon("timer_7x7.bin").c_str(), 0, nullptr, nullptr);
    menu_add_item(f, "Custom", nullptr, icon("timer_7x7.bin").c_str(), 1, nullptr, nullptr);

    Menu* b = menu_alloc(back(rig));
    // The back items cover three subtitle cases: text, an empty string and nullptr.
    menu_add_item(b, "Wi-Fi", "Home", icon("wifi_9x7.bin").c_str(), 0, nullptr, nullptr);
    menu_add_item(b, "Sound", "", icon("sound_9x7.bin").c_str(), 1, nullptr, nullptr);
    menu_add_item(b, "About", nullptr, icon("info_9x7.bin").c_str(), 2, nullptr, nullptr);
    // Index 1 is the second item added, Sound, the one with the empty subtitle.
    menu_set_selected_item_index(b, 1);
}

void build_submenu(Rig& rig) {
    Submenu* f = submenu_alloc(front(rig));
    submenu_add_item(f, "Timer", 0, nullptr, nullptr);
    submenu_add_item(f, "Theme", 1, nullptr, nullptr);
    submenu_set_selected_item_index(f, 1);

    Submenu* b = submenu_alloc(back(rig));
    for (const char* name : {"Brightness", "Sound", "Bluetooth", "Debug"}) {
        submenu_add_item(b, name, 0, nullptr, nullptr);
    }
    submenu_set_selected_item_index(b, 1);
}

// The navigation bar over the three label sizes on the back; the front's small and large labels.
void build_nav_bar_label(Rig& rig) {
    // Children are created in this order: the nav bar first, then the small, normal and large
    // labels, with spacing 2 between them.
    FlexLayout* column = flex_layout_alloc(back(rig), FlexLayoutTypeColumn);
    flex_layout_set_spacing(column, 2);
    NavBar* bar = nav_bar_alloc(flex_layout_get_base(column));
    nav_bar_set_header_image(bar, icon("info_9x7.bin").c_str());
    nav_bar_set_header_text(bar, "Settings");
    nav_bar_push_location(bar, "SETUP");
    nav_bar_push_location(bar, "TIMER");
    const LabelFontSize sizes[] = {LabelFontSizeSmall, LabelFontSizeNormal, LabelFontSizeLarge};
    const char* const texts[] = {"Small text", "Normal text", "Large"};
    for (int i = 0; i < 3; i++) {
        Label* l = label_alloc(flex_layout_get_base(column));
        label_set_text(l, texts[i]);
        label_set_text_font_size(l, sizes[i]);
    }

    Label* heading = label_alloc(front(rig));
    label_set_text(heading, "WORK");
    label_set_text_font_size(heading, LabelFontSizeSmall);
    label_set_text_color(heading, argb(0xFFFF0000));
    // The heading sits at (2, 1) and the large minutes label at (2, 8), below it.
    widget_set_pos(label_get_base(heading), 2, 1);
    Label* minutes = label_alloc(front(rig));
    label_set_text(minutes, "25m");
    label_set_text_font_size(minutes, LabelFontSizeLarge);
    widget_set_pos(label_get_base(minutes), 2, 8);
    Label* scroll = label_alloc(front(rig));
    label_set_text(scroll, "Do not disturb");
    // The box is fixed at 40 × 8 and aligned right-mid, and the clip mode is set for text wider
    // than the box.
    widget_set_size(label_get_base(scroll), 40, 8);
    widget_set_align(label_get_base(scroll), AlignRightMid);
    label_set_long_content_mode(scroll, LabelLongContentModeClip, 0);
}

// Clock at a fixed moment; the time service starts with the first countdown page.
void build_countdown(Rig& rig) {
    // Started once, on the first call, and kept in this static for the rest of the run, so later
    // countdown pages reuse it.
    static Sntp* sntp = nullptr;
    if (sntp == nullptr) {
        sntp = sntp_test::start_sntp();
    }
    constexpr uint32_t kLocal = 1700000000;
    // kUtc lies 240 × 60 = 14400 s below the timestamp given to the RTC; every countdown target is
    // an offset from kUtc.
    constexpr int64_t kUtc = kLocal - 240 * 60;
    kivo_hal_rtc_set_timestamp(kLocal);
    Countdown* f = countdown_alloc(front(rig));
    countdown_set_text_color(f, argb(0xFF16A34A));
    // The target is 3600 + 29 × 60 + 59 = 5399 s after kUtc, or 1 h 29 min 59 s.
    countdown_begin(f, kUtc + 3600 + 29 * 60 + 59, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero);
    widget_set_align(countdown_get_base(f), AlignCenter);

    FlexLayout* column = flex_layout_alloc(back(rig), FlexLayoutTypeColumn);
    flex_layout_set_spacing(column, 4);
    Countdown* left = countdown_alloc(flex_layout_get_base(column));
    // The back column holds a target 90 s after kUtc with the hour always shown, one 61 × 3600 =
    // 219600 s after it, and a count of time since 125 s before kUtc.
    countdown_begin(left, kUtc + 90, CountdownDirectionTimeLeft, CountdownShowHourAlways);
    label_set_text_font_size(reinterpret_cast<Label*>(countdown_get_base(left)), LabelFontSizeLarge);
    Countdown* long_one = countdown_alloc(flex_layout_get_base(column));
    countdown_begin(long_one, kUtc + 61 * 3600, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero);
    Countdown* since = countdown_alloc(flex_layout_get_base(column));
    countdown_set_text_color(since, argb(0xFFFFFFFF));
    countdown_begin(since, kUtc - 125, CountdownDirectionTimeSince, CountdownShowHourWhenNonZero);
}

void build_progress_qr(Rig& rig) {
    ProgressBar* f = progress_bar_alloc(front(rig));
    widget_set_size(progress_bar_get_base(f), 68, 4);
    widget_set_align(progress_bar_get_base(f), AlignBottomMid);
    // Aligned bottom-middle, then offset by -2 in y. The value 60 matches the "60 %" label placed
    // at (2, 1).
    widget_set_pos(progress_bar_get_base(f), 0, -2);
    progress_bar_set_value(f, 60);
    Label* percent = label_alloc(front(rig));
    label_set_text(percent, "60 %");
    widget_set_pos(label_get_base(percent), 2, 1);

    ProgressBar* b = progress_bar_alloc(back(rig));
    widget_set_size(progress_bar_get_base(b), 90, 12);
    widget_set_pos(progress_bar_get_base(b), 4, 10);
    progress_bar_set_value(b, 40);
    QRCode* qr = qr_code_alloc(back(rig));
    qr_code_set_size(qr, 33);
    (void)qr_code_set_data(qr, "https://vorn.example/wifi");
    // The QR code, of size 33, is aligned top-right and offset by (-3, 3) from that corner.
    widget_set_align(qr_code_get_base(qr), AlignTopRight);
    widget_set_pos(qr_code_get_base(qr), -3, 3);
}

void build_still_title_card(Rig& rig) {
    // The same card, with the same icon and title, goes on both screens.
    for (Widget* parent : {front(rig), back(rig)}) {
        TitleCard* card = title_card_alloc(parent);
        title_card_set_icon(card, icon("timer_7x7.bin").c_str());
        title_card_set_title(card, "Focus");
    }
}

void build_canvas_view(Rig& rig) {
    // The front drawing is bracketed by canvas_draw_begin and canvas_draw_end. Its line runs
    // corner to corner across the 72 × 16 area, from (0, 15) to (71, 0).
    Canvas* f = canvas_alloc(front(rig), 72, 16);
    canvas_draw_begin(f);
    canvas_set_fill_color(f, argb(0xFF102050));
    canvas_fill(f);
    canvas_set_line_color(f, argb(0xFFFF8000));
    canvas_draw_line(f, 0, 15, 71, 0);
    canvas_set_line_width(f, 2);
    canvas_set_line_color(f, argb(0xFF40FF40));
    canvas_draw_rect(f, 4, 3, 20, 10, false);
    // This fill's top byte is 0x80, whereas the other colours use 0xFF.
    canvas_set_fill_color(f, argb(0x80FFFFFF));
    canvas_draw_rect(f, 50, 4, 16, 8, true);
    canvas_draw_pixel(f, 36, 8, argb(0xFFFF0000));
    canvas_draw_end(f);

    Canvas* b = canvas_alloc(back(rig), 60, 40);
    widget_set_align(canvas_get_base(b), AlignCenter);
    canvas_set_line_width(b, 1);
    // i takes the values 0, 6, …, 54, giving ten lines from (i, 0) to (59 - i, 39) that all cross
    // the centre of the 60 × 40 canvas; a frame of width 3 over the border follows.
    for (int32_t i = 0; i < 60; i += 6) {
        canvas_draw_line(b, i, 0, 59 - i, 39);
    }
    canvas_set_line_width(b, 3);
    canvas_draw_rect(b, 0, 0, 60, 40, false);
}

// A front picture of coloured bars and text, mirrored on the back.
void build_display_mirror(Rig& rig) {
    const uint32_t colours[] = {0xFF0000, 0xFFA000, 0xFFFF00, 0x00FF40, 0x0080FF, 0x8000FF};
    for (int i = 0; i < 6; i++) {
        // Six bars, each 12 wide, sit side by side at x = 0, 12, …, 60, spanning 72 columns and
        // rows 13 to 15.
        Widget* bar = widget_alloc(front(rig));
        widget_set_size(bar, 12, 3);
        widget_set_pos(bar, i * 12, 13);
        widget_set_background_color(bar, argb(0xFF000000 | colours[i]));
    }
    Label* text = label_alloc(front(rig));
    label_set_text(text, "BUSY 25m");
    label_set_text_color(text, argb(0xFFFFFFFF));
    widget_set_pos(label_get_base(text), 2, 2);
    (void)gfx_display_refresh_now(rig.front);
    DisplayMirror* mirror = display_mirror_alloc_for(back(rig), rig.front);
    widget_set_align(display_mirror_get_base(mirror), AlignCenter);
}

} // namespace gallery
