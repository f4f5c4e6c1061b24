// SPDX-License-Identifier: Apache-2.0
// graphics_gallery OUT_DIR: renders a set of screens on both displays with the graphics library, the
// themes and the widgets, and writes each display's frame as a PNG (scaled up, with a pixel grid) for
// people to review. graphics_gallery --verify DIR reads every PNG of DIR back and checks its size.

#include "anim_image.h"
#include "anim_title_card.h"
#include "flex_layout.h"
#include "gui_test_fixture.h"
#include "image.h"
#include "png_file.h"
#include "snap_image.h"

#include "graphics/graphics.h"
#include "lvgl_addons/fonts.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using gui_test::Rig;

constexpr const char* kAnimPath = "/ext/apps_assets/gallery/animations/sweep_72x16.anim";
constexpr uint32_t kAnimFrames = 12;

struct Screen {
    const char* name;
    void (*build)(Rig& rig);
    uint32_t settle_ms; // clock moved before the frame is taken (scrolling labels, animations)
};

GfxObj* front(Rig& rig) {
    return gfx_display_get_screen_active(rig.front);
}
GfxObj* back(Rig& rig) {
    return gfx_display_get_screen_active(rig.back);
}

GfxObj* label(GfxObj* parent, const char* text, const GfxFont* font, GfxCoord x, GfxCoord y) {
    GfxObj* l = gfx_label_create(parent);
    gfx_label_set_text(l, text);
    if (font) {
        gfx_obj_set_style_text_font(l, font, GfxPartMain);
    }
    gfx_obj_set_pos(l, x, y);
    return l;
}

GfxObj* box(GfxObj* parent, GfxCoord w, GfxCoord h, uint32_t rgb) {
    GfxObj* b = gfx_obj_create(parent);
    gfx_obj_set_size(b, w, h);
    gfx_obj_set_style_bg_color(b, gfx_color_hex(rgb), GfxPartMain);
    gfx_obj_set_style_bg_opa(b, GFX_OPA_COVER, GfxPartMain);
    return b;
}

struct NamedFont {
    const char* name;
    const GfxFont* font;
};

const NamedFont kFonts[] = {
    {"-0123456789:", &lv_font_ark_numerals_condensed_10},
    {"0123456789:", &lv_font_ark_numerals_regular_10},
    {"0123456789:", &lv_font_ark_numerals_small_10},
    {"ark regular 10 \u25B6", &lv_font_ark_regular_10},
    {"ark regular 12 Ag", &lv_font_ark_regular_12},
    {"ark 20 Ag", &lv_font_ark_regular_20},
    {"bf 4x5 Hello \u0416", &lv_font_bf_4x5},
    {"bf 5x7 Hello \u00e9", &lv_font_bf_5x7},
    {"bf 5x7 cond 0123", &lv_font_bf_5x7_condensed_numerals},
    {"bf 7x10 Hello", &lv_font_bf_7x10},
    {"cubic 12 \u221e", &lv_font_cubic_12},
    {"/0123456789", &lv_font_somybmp_7},
    {"tiny5 8 Hello \u221e", &lv_font_tiny5_8},
    {"tiny 6 Hello", &lv_font_tiny_6},
};

void build_fonts(Rig& rig, size_t first, size_t count) {
    GfxObj* column = gfx_obj_create(back(rig));
    gfx_obj_set_size(column, gfx_pct(100), gfx_pct(100));
    gfx_obj_set_flex_flow(column, GfxFlexFlowColumn);
    gfx_obj_set_style_pad_row(column, 1, GfxPartMain);
    for (size_t i = first; i < first + count && i < sizeof(kFonts) / sizeof(kFonts[0]); i++) {
        GfxObj* l = gfx_label_create(column);
        gfx_label_set_text(l, kFonts[i].name);
        gfx_obj_set_style_text_font(l, kFonts[i].font, GfxPartMain);
        gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
    }
}

void build_fonts_1(Rig& rig) {
    build_fonts(rig, 0, 5);
    label(front(rig), "tiny5_8 Busy", &lv_font_tiny5_8, 1, 0);
    label(front(rig), "tiny_6 #FF8000 45# min", &lv_font_tiny_6, 1, 9);
    gfx_label_set_recolor(gfx_obj_get_child(front(rig), -1), true);
}
void build_fonts_2(Rig& rig) {
    build_fonts(rig, 5, 5);
    GfxObj* l = label(front(rig), "12:34", &lv_font_ark_numerals_regular_10, 2, 2);
    gfx_obj_set_style_text_color(l, gfx_color_hex(0x16A34A), GfxPartMain);
    label(front(rig), "-05:00", &lv_font_ark_numerals_condensed_10, 36, 2);
}
void build_fonts_3(Rig& rig) {
    build_fonts(rig, 10, 4);
    label(front(rig), "bf 4x5 ABC", &lv_font_bf_4x5, 1, 0);
    label(front(rig), "cubic \u221e", &lv_font_cubic_12, 40, 2);
}

void build_long_modes(Rig& rig) {
    struct Row {
        const char* name;
        GfxLabelLongMode mode;
        GfxCoord y, height;
    };
    // Wrap gets two lines, clip one and a half; the others one line of the 10 px font.
    const Row rows[] = {{"wrap", GfxLabelLongModeWrap, 0, 20},
                        {"dots", GfxLabelLongModeDots, 22, 10},
                        {"scroll", GfxLabelLongModeScroll, 34, 10},
                        {"circ", GfxLabelLongModeScrollCircular, 46, 10},
                        {"clip", GfxLabelLongModeClip, 58, 15}};
    for (const Row& row : rows) {
        label(back(rig), row.name, &lv_font_tiny5_8, 0, row.y + 1);
        GfxObj* l = label(back(rig), "A long text that does not fit its box", nullptr, 30, row.y);
        gfx_obj_set_size(l, 120, row.height);
        gfx_obj_set_style_bg_color(l, gfx_color_hex(0x222222), GfxPartMain);
        gfx_obj_set_style_bg_opa(l, GFX_OPA_COVER, GfxPartMain);
        gfx_label_set_long_mode(l, row.mode);
    }
    GfxObj* f = label(front(rig), "Do not disturb for a while", nullptr, 0, 4);
    gfx_obj_set_width(f, 72);
    gfx_label_set_long_mode(f, GfxLabelLongModeScrollCircular);
    gfx_obj_set_style_text_color(f, gfx_color_hex(0xFF4040), GfxPartMain);
}

void build_alignments(Rig& rig) {
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF,
                                0x00FFFF, 0xFFFFFF, 0xFF8000, 0x8080FF};
    for (int a = 1; a <= 9; a++) {
        GfxObj* b = box(back(rig), 16, 10, 0x303030 * 1 + 0x101010 * static_cast<uint32_t>(a));
        gfx_obj_set_align(b, static_cast<GfxAlign>(a));
        GfxObj* l = label(b, std::to_string(a).c_str(), &lv_font_tiny5_8, 0, 0);
        gfx_obj_center(l);
        gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
        GfxObj* f = box(front(rig), 4, 4, colours[a - 1]);
        gfx_obj_align(f, static_cast<GfxAlign>(a), 0, 0);
    }
}

void build_flex(Rig& rig) {
    Widget* root = widget_from_obj(back(rig));
    FlexLayout* row = flex_layout_alloc(root, FlexLayoutTypeRow);
    widget_set_size(flex_layout_get_base(row), 150, 20);
    flex_layout_set_spacing(row, 4);
    for (int i = 0; i < 3; i++) {
        Widget* w = widget_alloc(flex_layout_get_base(row));
        widget_set_width(w, 20);
        Color c;
        c.value = 0xFF404040u + 0x00303030u * static_cast<uint32_t>(i);
        widget_set_background_color(w, c);
        if (i == 1) {
            flex_layout_set_child_widget_grow(row, w, 1);
        }
    }
    FlexLayout* column = flex_layout_alloc(root, FlexLayoutTypeColumn);
    widget_set_size(flex_layout_get_base(column), 60, 54);
    widget_set_align(flex_layout_get_base(column), AlignBottomLeft);
    flex_layout_set_spacing(column, 2);
    for (int i = 0; i < 4; i++) {
        GfxObj* l = gfx_label_create(&flex_layout_get_base(column)->base);
        gfx_label_set_text_fmt(l, "Item %d", i + 1);
        if (i == 1) {
            gfx_obj_add_state(l, GfxStateFocused);
        }
        if (i == 3) {
            gfx_obj_add_state(l, GfxStateDisabled);
        }
    }
    GfxObj* centred = gfx_obj_create(back(rig));
    gfx_obj_set_size(centred, 80, 54);
    gfx_obj_align(centred, GfxAlignBottomRight, 0, 0);
    gfx_obj_set_flex_flow(centred, GfxFlexFlowColumnReverse);
    gfx_obj_set_flex_align(centred, GfxFlexAlignCenter, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_set_style_pad_row(centred, 3, GfxPartMain);
    gfx_obj_set_style_bg_color(centred, gfx_color_hex(0x202020), GfxPartMain);
    gfx_obj_set_style_bg_opa(centred, GFX_OPA_COVER, GfxPartMain);
    label(centred, "first", nullptr, 0, 0);
    label(centred, "second", nullptr, 0, 0);

    GfxObj* f = gfx_obj_create(front(rig));
    gfx_obj_set_size(f, 72, 16);
    gfx_obj_set_flex_flow(f, GfxFlexFlowRow);
    gfx_obj_set_flex_align(f, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_set_style_pad_column(f, 2, GfxPartMain);
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; i++) {
        GfxObj* b = box(f, 6, 6 + 4 * i, colours[i]);
        if (i == 2) {
            gfx_obj_set_flex_grow(b, 1);
        }
    }
}

// A 12 × 12 RGB888 picture with a colour gradient and a 6 × 6 I1 arrow.
uint8_t g_rgb[12 * 12 * 3];
const uint8_t kArrow[] = {0x00, 0x00, 0x00, 0x00, 0x40, 0xD0, 0xFF, 0xFF, // palette: clear, orange
                          0x20, 0x30, 0xF8, 0xFC, 0x30, 0x20};
uint8_t g_argb[8 * 8 * 4];
uint8_t g_l8[16 * 16];

void build_images(Rig& rig) {
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 12; x++) {
            uint8_t* p = &g_rgb[(y * 12 + x) * 3];
            p[0] = static_cast<uint8_t>(y * 21);
            p[1] = static_cast<uint8_t>(x * 21);
            p[2] = static_cast<uint8_t>(255 - x * 21);
        }
    }
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            uint8_t* p = &g_argb[(y * 8 + x) * 4];
            const uint8_t a = static_cast<uint8_t>(x * 36);
            p[0] = a; // white premultiplied by its alpha
            p[1] = a;
            p[2] = a;
            p[3] = a;
        }
    }
    for (int i = 0; i < 16 * 16; i++) {
        g_l8[i] = static_cast<uint8_t>((i % 16) * 16 + (i / 16));
    }
    static const GfxImageDsc rgb = {GfxColorFormatRgb888, 12, 12, 36, g_rgb, sizeof(g_rgb)};
    static const GfxImageDsc arrow = {GfxColorFormatI1, 6, 6, 1, kArrow, sizeof(kArrow)};
    static const GfxImageDsc argb = {GfxColorFormatArgb8888Premultiplied, 8, 8, 32, g_argb, sizeof(g_argb)};
    static const GfxImageDsc l8 = {GfxColorFormatL8, 16, 16, 16, g_l8, sizeof(g_l8)};

    Image* missing = image_alloc(widget_from_obj(front(rig)));
    (void)image_set_source(missing, "/ext/apps_assets/gallery/images/missing_9x9.bin");
    widget_set_pos(image_get_base(missing), 1, 1);
    GfxObj* i1 = gfx_image_create(front(rig));
    gfx_image_set_src_dsc(i1, &rgb);
    gfx_obj_set_pos(i1, 12, 2);
    GfxObj* i2 = gfx_image_create(front(rig));
    gfx_image_set_src_dsc(i2, &arrow);
    gfx_obj_set_pos(i2, 27, 1);
    gfx_image_set_scale(i2, 2);
    GfxObj* bg = box(front(rig), 14, 12, 0x2040A0);
    gfx_obj_set_pos(bg, 42, 2);
    GfxObj* i3 = gfx_image_create(bg);
    gfx_image_set_src_dsc(i3, &argb);
    gfx_obj_center(i3);
    GfxObj* i4 = gfx_image_create(front(rig));
    gfx_image_set_src_dsc(i4, &arrow);
    gfx_obj_set_pos(i4, 60, 5);
    gfx_obj_set_style_image_recolor(i4, gfx_color_hex(0x00FF00), GfxPartMain);
    gfx_obj_set_style_image_recolor_opa(i4, GFX_OPA_COVER, GfxPartMain);

    GfxObj* b1 = gfx_image_create(back(rig));
    gfx_image_set_src_dsc(b1, &l8);
    gfx_obj_set_pos(b1, 4, 4);
    GfxObj* b2 = gfx_image_create(back(rig));
    gfx_image_set_src_dsc(b2, &l8);
    gfx_image_set_scale(b2, 2);
    gfx_obj_set_pos(b2, 24, 4);
    GfxObj* b3 = gfx_image_create(back(rig));
    gfx_image_set_src_dsc(b3, &rgb);
    gfx_image_set_scale(b3, 3);
    gfx_obj_set_pos(b3, 60, 4);
    Image* b4 = image_alloc(widget_from_obj(back(rig)));
    (void)image_set_source(b4, "/ext/apps_assets/gallery/images/missing_9x9.bin");
    widget_set_pos(image_get_base(b4), 100, 4);
}

void build_bar_qr(Rig& rig) {
    GfxObj* fbar = gfx_bar_create(front(rig));
    gfx_obj_set_size(fbar, 68, 4);
    gfx_obj_align(fbar, GfxAlignBottomMid, 0, -2);
    gfx_bar_set_value(fbar, 70);
    label(front(rig), "70 %", &lv_font_tiny5_8, 2, 1);

    GfxObj* bar = gfx_bar_create(back(rig));
    gfx_obj_set_size(bar, 70, 12);
    gfx_obj_set_pos(bar, 4, 10);
    gfx_bar_set_value(bar, 40);
    label(back(rig), "Battery 40 %", nullptr, 4, 30);
    GfxObj* qr = gfx_qrcode_create(back(rig));
    gfx_qrcode_set_size(qr, 72);
    gfx_obj_align(qr, GfxAlignRightMid, -4, 0);
    const char* url = "https://vorn.example/pair/ABCD-1234";
    (void)gfx_qrcode_update(qr, url, static_cast<uint32_t>(strlen(url)));
}

void build_blend(Rig& rig) {
    // Stripes of grey under boxes of one colour in each blend mode.
    for (int i = 0; i < 6; i++) {
        GfxObj* s = box(front(rig), 72, 2, 0x202020 * static_cast<uint32_t>(i + 1) / 1);
        gfx_obj_set_pos(s, 0, 2 + i * 2);
        GfxObj* b = box(back(rig), 160, 10, 0x202020 * static_cast<uint32_t>(i + 1));
        gfx_obj_set_pos(b, 0, 10 + i * 10);
    }
    const char* names[] = {"nrm", "add", "sub", "mul", "dif"};
    for (int m = 0; m < 5; m++) {
        GfxObj* f = box(front(rig), 12, 14, 0xC04080);
        gfx_obj_set_pos(f, 2 + m * 14, 1);
        gfx_obj_set_style_blend_mode(f, static_cast<GfxBlendMode>(m), GfxPartMain);
        GfxObj* b = box(back(rig), 26, 70, 0x909090);
        gfx_obj_set_pos(b, 4 + m * 31, 5);
        gfx_obj_set_style_blend_mode(b, static_cast<GfxBlendMode>(m), GfxPartMain);
        GfxObj* l = label(b, names[m], &lv_font_tiny5_8, 2, 2);
        gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
    }
}

// The animation: the same picture three times, 0, 250 and 550 ms after the start.
AnimImage* g_anim;
GfxObj* g_bar;

void build_anim(Rig& rig) {
    g_anim = anim_image_alloc(widget_from_obj(front(rig)));
    (void)anim_image_set_source(g_anim, kAnimPath);
    g_bar = gfx_bar_create(back(rig));
    gfx_obj_set_size(g_bar, 120, 10);
    gfx_obj_center(g_bar);
    GfxAnim a;
    gfx_anim_init(&a);
    gfx_anim_set_var(&a, g_bar);
    gfx_anim_set_exec_cb(
        &a, [](void* bar, int32_t value) { gfx_bar_set_value(static_cast<GfxObj*>(bar), value); });
    gfx_anim_set_values(&a, 0, 100);
    gfx_anim_set_duration(&a, 600);
    gfx_anim_set_bezier(&a, 430, 0, 580, 1024);
    gfx_anim_start(&a);
}
void keep(Rig&) {}

// Frame k of the sweep: a bright column moving right over a dark blue ground, fading behind.
std::string sweep_anim() {
    AnimFileHeader header = gui_test::anim_header(20, 3, 72, 16, kAnimFrames);
    std::string out = gui_test::anim_file_bytes(header).substr(0, ANIM_FILE_HEADER_SIZE);
    for (uint32_t k = 0; k < kAnimFrames; k++) {
        const int head = static_cast<int>(k * 6);
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 72; x++) {
                const int d = head - x;
                const int level = d >= 0 && d < 12 ? 255 - d * 20 : 0;
                out.push_back(static_cast<char>(std::max(level, 40)));      // blue
                out.push_back(static_cast<char>(level * (y + 1) / 16));     // green
                out.push_back(static_cast<char>(d == 0 ? 255 : level / 3)); // red
            }
        }
    }
    return out;
}

// A wave of 32 frames: a soft band of light running right over the display.
std::string wave_anim() {
    AnimFileHeader header = gui_test::anim_header(20, 3, 72, 16, 32);
    std::string out = gui_test::anim_file_bytes(header).substr(0, ANIM_FILE_HEADER_SIZE);
    for (int k = 0; k < 32; k++) {
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 72; x++) {
                const int d = std::abs(x - (k * 3 - 8) - (y - 8) / 2);
                const int level = d < 8 ? (8 - d) * 12 : 0;
                out.push_back(static_cast<char>(level));
                out.push_back(static_cast<char>(level / 2));
                out.push_back(static_cast<char>(level / 4));
            }
        }
    }
    return out;
}

// An icon of 6 frames: a dot growing in a ring.
std::string icon_anim() {
    AnimFileHeader header = gui_test::anim_header(10, 3, 11, 11, 6);
    std::string out = gui_test::anim_file_bytes(header).substr(0, ANIM_FILE_HEADER_SIZE);
    for (int k = 0; k < 6; k++) {
        for (int y = 0; y < 11; y++) {
            for (int x = 0; x < 11; x++) {
                const int r2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
                const bool ring = r2 >= 16 && r2 <= 25;
                const bool dot = r2 <= k * 2;
                out.push_back(static_cast<char>(ring ? 0x4A : (dot ? 0x20 : 0)));
                out.push_back(static_cast<char>(ring ? 0xA3 : (dot ? 0x80 : 0)));
                out.push_back(static_cast<char>(ring ? 0x16 : (dot ? 0xFF : 0)));
            }
        }
    }
    return out;
}

void build_title_card(Rig& rig) {
    AnimTitleCard* card = anim_title_card_alloc(widget_from_obj(front(rig)));
    anim_title_card_set_icon(card, "/ext/apps_assets/gallery/animations/icon_11x11.anim");
    anim_title_card_set_title(card, "Focus");
    anim_title_card_run_background_anim(card);
    anim_title_card_run_icon_anim(card, 0, 5);
    AnimTitleCard* back_card = anim_title_card_alloc(widget_from_obj(back(rig)));
    anim_title_card_set_icon(back_card, "/ext/apps_assets/gallery/animations/icon_11x11.anim");
    anim_title_card_set_title(back_card, "Focus");
}

// The images screen frozen, blurred once and dimmed under a label, as under an overlay.
void build_snap(Rig& rig) {
    build_images(rig);
    rig.refresh();
    SnapImage* snap = snap_image_alloc(widget_from_obj(front(rig)));
    snap_image_set_effect(snap, SnapImageEffectBlur, 127);
    snap_image_set_effect(snap, SnapImageEffectDim, 120);
    snap_image_capture_display(snap);
    GfxObj* l = label(front(rig), "Paused", &lv_font_tiny5_8, 0, 0);
    gfx_obj_center(l);
    gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
}

const Screen kScreens[] = {
    {"fonts_1", build_fonts_1, 0},
    {"fonts_2", build_fonts_2, 0},
    {"fonts_3", build_fonts_3, 0},
    {"long_modes", build_long_modes, 1200},
    {"alignments", build_alignments, 0},
    {"flex", build_flex, 0},
    {"images", build_images, 0},
    {"bar_qr", build_bar_qr, 0},
    {"blend_modes", build_blend, 0},
    {"anim_t0", build_anim, 0},
    {"anim_t250", keep, 250},
    {"anim_t550", keep, 300},
    {"title_card_t300", build_title_card, 300},
    {"title_card_t700", keep, 400},
    {"snap_blur_dim", build_snap, 0},
};

bool write_frames(Rig& rig, const std::string& dir, const char* name) {
    const gallery::Frame front_frame = {gallery::FrameFormat::Rgb888, 72, 16, rig.frame(rig.front)};
    const gallery::Frame back_frame = {gallery::FrameFormat::L8, 160, 80, rig.frame(rig.back)};
    const std::string base = dir + "/" + name;
    const bool ok = gallery::write_png(base + "_front.png", front_frame) &&
                    gallery::write_png(base + "_back.png", back_frame);
    if (ok) {
        std::printf("%s_front.png %s_back.png\n", base.c_str(), base.c_str());
    }
    return ok;
}

int render(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "graphics_gallery: cannot create %s: %s\n", dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    storage_test::StorageOptions options;
    options.prepare = [](const std::string& state_dir) {
        storage_test::write_host_file(state_dir + "/card/ext/apps_assets/gallery/animations/sweep_72x16.anim",
                                      sweep_anim());
        storage_test::write_host_file(
            state_dir + "/card/ext/apps_assets/gui/animations/wave_invitation_72x16.anim", wave_anim());
        storage_test::write_host_file(state_dir + "/card/ext/apps_assets/gallery/animations/icon_11x11.anim",
                                      icon_anim());
    };
    bool ok = true;
    gui_test::run_with_gui(
        [&](Rig& rig) {
            for (const Screen& screen : kScreens) {
                if (screen.build != keep) {
                    gfx_obj_clean(front(rig));
                    gfx_obj_clean(back(rig));
                    gfx_obj_set_style_bg_color(front(rig), gfx_color_black(), GfxPartMain);
                }
                screen.build(rig);
                rig.advance_in_steps(screen.settle_ms, 10);
                rig.refresh();
                ok = write_frames(rig, dir, screen.name) && ok;
            }
        },
        options);
    return ok ? 0 : 1;
}

int verify(const std::string& dir) {
    size_t count = 0;
    bool ok = true;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") {
            continue;
        }
        uint32_t w = 0;
        uint32_t h = 0;
        const bool front = entry.path().string().ends_with("_front.png");
        const uint32_t want_w = (front ? 72 : 160) * gallery::kScale + 1;
        const uint32_t want_h = (front ? 16 : 80) * gallery::kScale + 1;
        if (!gallery::read_png_size(entry.path().string(), &w, &h) || w != want_w || h != want_h) {
            std::fprintf(stderr, "bad PNG: %s (%ux%u)\n", entry.path().c_str(), w, h);
            ok = false;
        }
        count++;
    }
    const size_t expected = 2 * (sizeof(kScreens) / sizeof(kScreens[0]));
    if (count != expected) {
        std::fprintf(stderr, "%zu PNG files in %s, expected %zu\n", count, dir.c_str(), expected);
        ok = false;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) {
        return verify(argv[2]);
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: graphics_gallery OUT_DIR | graphics_gallery --verify DIR\n");
        return 2;
    }
    return render(argv[1]);
}
