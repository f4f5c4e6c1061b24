// SPDX-License-Identifier: Apache-2.0
// The gallery: a set of pages, each a picture on both displays drawn with the graphics library, the themes
// and the widgets, on a clock that moves only as each page says.
//
//   graphics_gallery OUT_DIR                      review pictures of every page (scaled up, with a grid)
//   graphics_gallery --check REF_DIR OUT_DIR      compares every page with its reference, pixel for pixel
//   graphics_gallery --update-references REF_DIR  writes the references anew (review them before committing)
//
// A reference is REF_DIR/<page>_front.png (72 × 16 RGB) or <page>_back.png (160 × 80 grey), exact pixels.
// The check writes every page's review pictures into OUT_DIR, and for a page that differs also
// <page>_<display>_diff.png (reference | drawn | differing pixels in red), and names them on stderr.
// README.md beside this file says how to add a page.

#include "anim_image.h"
#include "anim_title_card.h"
#include "flex_layout.h"
#include "gui_test_fixture.h"
#include "image.h"
#include "png_file.h"
#include "snap_image.h"
#include "pack_pages.h"
#include "view_pages.h"
#include "vorn_pages.h"

#include "graphics/graphics.h"
#include "lvgl_addons/fonts.h"
#include "lvgl_addons/themes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using gui_test::Rig;

// card_files writes a generated sweep animation to this same path before any page is drawn, and
// build_anim reads it back through the AnimImage widget.
constexpr const char* kAnimPath = "/ext/apps_assets/gallery/animations/sweep_72x16.anim";
// Shared by the header and the frame loop in sweep_anim, so the frame count in the header matches
// the frames appended after it.
constexpr uint32_t kAnimFrames = 12;

// One entry of kPages. draw_pages calls build on the active screens, advances the clock by
// settle_ms, refreshes, and then takes one frame from each display.
struct Page {
    const char* name; // file names: <name>_front.png, <name>_back.png
    // A build of keep leaves the previous page's objects in place, so that page shows the same
    // screen later on the same clock.
    void (*build)(Rig& rig);
    uint32_t settle_ms; // clock moved before the frame is taken (scrolling labels, animations)
};

// Both helpers look up the active screen on every call, so they stay correct after draw_pages
// cleans the screens between pages.
GfxObj* front(Rig& rig) {
    return gfx_display_get_screen_active(rig.front);
}
GfxObj* back(Rig& rig) {
    return gfx_display_get_screen_active(rig.back);
}

// With a null font the label keeps whatever font its style already gives it, so a nullptr argument
// means the theme's default font.
GfxObj* label(GfxObj* parent, const char* text, const GfxFont* font, GfxCoord x, GfxCoord y) {
    GfxObj* l = gfx_label_create(parent);
    gfx_label_set_text(l, text);
    if (font) {
        gfx_obj_set_style_text_font(l, font, GfxPartMain);
    }
    gfx_obj_set_pos(l, x, y);
    return l;
}

// Setting a background colour alone does not show it; the cover opacity makes the box a solid
// block.
GfxObj* box(GfxObj* parent, GfxCoord w, GfxCoord h, uint32_t rgb) {
    GfxObj* b = gfx_obj_create(parent);
    gfx_obj_set_size(b, w, h);
    gfx_obj_set_style_bg_color(b, gfx_color_hex(rgb), GfxPartMain);
    gfx_obj_set_style_bg_opa(b, GFX_OPA_COVER, GfxPartMain);
    return b;
}

// name is the sample text drawn in font, picked to show that font's glyphs; it is not used as an
// identifier.
struct NamedFont {
    const char* name;
    const GfxFont* font;
};

const NamedFont kFonts[] = {
    {"-0123456789:", &lv_font_ark_numerals_condensed_10},
    {"0123456789:", &lv_font_ark_numerals_regular_10},
    {"0123456789:", &lv_font_ark_numerals_small_10},
    {"ark 10 \u25B6 a.b: c; ...", &lv_font_ark_regular_10},
    {"ark regular 12 Ag", &lv_font_ark_regular_12},
    {"ark 20 Ag", &lv_font_ark_regular_20},
    {"bf 4x5 Hello \u0416", &lv_font_bf_4x5},
    {"bf 5x7 Hello \u00e9", &lv_font_bf_5x7},
    {"bf 5x7 cond 0123", &lv_font_bf_5x7_condensed_numerals},
    {"bf 7x10 Hello", &lv_font_bf_7x10},
    {"cubic 12 \u221e", &lv_font_cubic_12},
    {"/0123456789", &lv_font_somybmp_7},
    {"tiny5 8 Hello \u221e \u25B9 \u25C3", &lv_font_tiny5_8},
    {"tiny 6 Hello", &lv_font_tiny_6},
};

// Puts one white label per font on the back display in a full-size column with 1 px row gaps. The
// loop stops after count entries or at the end of kFonts, whichever comes first. For example,
// build_fonts(rig, 10, 5) draws only indices 10 to 13.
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
    label(front(rig), "\u25C3 Busy 5 m \u25B9", &lv_font_tiny5_8, 1, 0);
    label(front(rig), "tiny_6 #FF8000 45# min", &lv_font_tiny_6, 1, 9);
    // Index -1 picks the last child, which is the label just created. Recolor makes the "#FF8000
    // 45#" span a colour command instead of literal text.
    gfx_label_set_recolor(gfx_obj_get_child(front(rig), -1), true);
}
void build_fonts_2(Rig& rig) {
    // The back shows kFonts entries 5 to 9. The front puts green regular numerals beside condensed
    // ones, so their widths can be compared.
    build_fonts(rig, 5, 5);
    GfxObj* l = label(front(rig), "12:34", &lv_font_ark_numerals_regular_10, 2, 2);
    gfx_obj_set_style_text_color(l, gfx_color_hex(0x16A34A), GfxPartMain);
    label(front(rig), "-05:00", &lv_font_ark_numerals_condensed_10, 36, 2);
}
void build_fonts_3(Rig& rig) {
    build_fonts(rig, 10, 4);
    label(front(rig), "bf ABC", &lv_font_bf_4x5, 1, 0);
    label(front(rig), "cubic\u221e", &lv_font_cubic_12, 28, 2);
}

// Draws the same over-long text in five long modes. Each box is 120 px wide at x 30, so it ends 10
// px before the back's right edge. The page's 1200 ms settle time lets the scrolling modes move
// before the frame is taken.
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
        // The name sits 1 px lower than its sample box, aligned with the sample's first line.
        label(back(rig), row.name, &lv_font_tiny5_8, 0, row.y + 1);
        GfxObj* l = label(back(rig), "A long text that does not fit its box", nullptr, 30, row.y);
        // A fixed size is what makes the text too long. The dark background shows the box's
        // extent, so clipping and dots are visible against it.
        gfx_obj_set_size(l, 120, row.height);
        gfx_obj_set_style_bg_color(l, gfx_color_hex(0x222222), GfxPartMain);
        gfx_obj_set_style_bg_opa(l, GFX_OPA_COVER, GfxPartMain);
        gfx_label_set_long_mode(l, row.mode);
    }
    // At 72 px the label is exactly as wide as the front display, so the circular scroll runs
    // across the whole strip.
    GfxObj* f = label(front(rig), "Do not disturb for a while", nullptr, 0, 4);
    gfx_obj_set_width(f, 72);
    gfx_label_set_long_mode(f, GfxLabelLongModeScrollCircular);
    gfx_obj_set_style_text_color(f, gfx_color_hex(0xFF4040), GfxPartMain);
}

void build_alignments(Rig& rig) {
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF,
                                0x00FFFF, 0xFFFFFF, 0xFF8000, 0x8080FF};
    // The loop casts 1 to 9 straight to GfxAlign. The page therefore depends on those nine enum
    // values being the inside alignments, in order.
    for (int a = 1; a <= 9; a++) {
        // The grey rises with a: a = 1 gives 0x404040 and a = 9 gives 0xC0C0C0.
        GfxObj* b = box(back(rig), 16, 10, 0x303030 * 1 + 0x101010 * static_cast<uint32_t>(a));
        gfx_obj_set_align(b, static_cast<GfxAlign>(a));
        GfxObj* l = label(b, std::to_string(a).c_str(), &lv_font_tiny5_8, 0, 0);
        gfx_obj_center(l);
        gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
        // colours[a - 1] maps a from 1 to 9 onto indices 0 to 8. Each 4 × 4 dot lands on the front
        // at the same alignment as its numbered box on the back.
        GfxObj* f = box(front(rig), 4, 4, colours[a - 1]);
        gfx_obj_align(f, static_cast<GfxAlign>(a), 0, 0);
    }
}

// Shows two layout systems side by side on the back. The FlexLayout widget gives a row at the top
// and a column at the bottom left. The graphics library's own flex, on a plain object, sits at the
// bottom right. The front shows a library flex row with a growing child.
void build_flex(Rig& rig) {
    Widget* root = widget_from_obj(back(rig));
    FlexLayout* row = flex_layout_alloc(root, FlexLayoutTypeRow);
    widget_set_size(flex_layout_get_base(row), 150, 20);
    flex_layout_set_spacing(row, 4);
    for (int i = 0; i < 3; i++) {
        Widget* w = widget_alloc(flex_layout_get_base(row));
        widget_set_width(w, 20);
        Color c;
        // The alpha byte is 0xFF, and the grey steps by 0x303030: i = 0 gives 0xFF404040 and i = 2
        // gives 0xFFA0A0A0.
        c.value = 0xFF404040u + 0x00303030u * static_cast<uint32_t>(i);
        widget_set_background_color(w, c);
        if (i == 1) {
            // Only the middle child grows. It takes the width the 150 px row has left after two 20
            // px children and two 4 px gaps.
            flex_layout_set_child_widget_grow(row, w, 1);
        }
    }
    FlexLayout* column = flex_layout_alloc(root, FlexLayoutTypeColumn);
    widget_set_size(flex_layout_get_base(column), 60, 54);
    widget_set_align(flex_layout_get_base(column), AlignBottomLeft);
    flex_layout_set_spacing(column, 2);
    for (int i = 0; i < 4; i++) {
        // The labels are created directly on the column's base object, so the column lays them
        // out.
        GfxObj* l = gfx_label_create(&flex_layout_get_base(column)->base);
        gfx_label_set_text_fmt(l, "Item %d", i + 1);
        // Item 2 is focused and Item 4 is disabled, so the theme's state styles appear next to
        // plain items.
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
    // ColumnReverse stacks children from the end, so "second" is drawn above "first". Centre
    // alignment on all three axes keeps the pair in the middle of the 80 × 54 box.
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
        // The heights are 6, 10 and 14, centred on the cross axis. The third box also grows to
        // fill what remains of the 72 px row.
        GfxObj* b = box(f, 6, 6 + 4 * i, colours[i]);
        if (i == 2) {
            gfx_obj_set_flex_grow(b, 1);
        }
    }
}

// A 12 × 12 RGB888 picture with a colour gradient and a 6 × 6 I1 arrow.
uint8_t g_rgb[12 * 12 * 3];
// The length must match the arrow descriptor in build_images: after the eight palette bytes marked
// here, six bytes remain, one per 6 px row at stride 1.
const uint8_t kArrow[] = {0x00, 0x00, 0x00, 0x00, 0x40, 0xD0, 0xFF, 0xFF, // palette: clear, orange
                          0x20, 0x30, 0xF8, 0xFC, 0x30, 0x20};
// These two buffers, like g_rgb, are filled at run time by build_images_data.
uint8_t g_argb[8 * 8 * 4];
uint8_t g_l8[16 * 16];

// Writes fixed values each time it runs, so build_images, build_stretch and build_snap (through
// build_images) can all call it and get the same pictures.
void build_images_data() {
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 12; x++) {
            uint8_t* p = &g_rgb[(y * 12 + x) * 3];
            // A step of 21 keeps 11 × 21 = 231 below 256, so no channel wraps. Blue runs the
            // opposite way, from 255 down to 24.
            p[0] = static_cast<uint8_t>(y * 21);
            p[1] = static_cast<uint8_t>(x * 21);
            p[2] = static_cast<uint8_t>(255 - x * 21);
        }
    }
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            uint8_t* p = &g_argb[(y * 8 + x) * 4];
            // Alpha grows across each row: 0 at x = 0 and 252 at x = 7. With all channels equal to
            // alpha, every pixel is premultiplied white.
            const uint8_t a = static_cast<uint8_t>(x * 36);
            p[0] = a; // white premultiplied by its alpha
            p[1] = a;
            p[2] = a;
            p[3] = a;
        }
    }
    for (int i = 0; i < 16 * 16; i++) {
        // Each value is x × 16 + y, so brightness rises mainly from left to right, and (15, 15)
        // reaches 255.
        g_l8[i] = static_cast<uint8_t>((i % 16) * 16 + (i / 16));
    }
}

// The front gets an Image with a card path, the RGB gradient, the I1 arrow at scale 2,
// premultiplied ARGB over a blue box, and a recoloured arrow. The back gets L8 at scales 1 and 2,
// RGB at scale 3, and a second Image with the same path.
void build_images(Rig& rig) {
    build_images_data();
    // static keeps each descriptor valid after this call returns, while the images that point at
    // it are still drawn. Strides are bytes per row: 12 × 3 = 36, 8 × 4 = 32, 16 for L8, and 1 for
    // the 6 px I1 rows.
    static const GfxImageDsc rgb = {GfxColorFormatRgb888, 12, 12, 36, g_rgb, sizeof(g_rgb)};
    static const GfxImageDsc arrow = {GfxColorFormatI1, 6, 6, 1, kArrow, sizeof(kArrow)};
    static const GfxImageDsc argb = {GfxColorFormatArgb8888Premultiplied, 8, 8, 32, g_argb, sizeof(g_argb)};
    static const GfxImageDsc l8 = {GfxColorFormatL8, 16, 16, 16, g_l8, sizeof(g_l8)};

    // The result of image_set_source is discarded. The page records whatever the Image widget
    // draws for this path.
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
    // Parented to the blue box, so the semi-transparent ARGB pixels blend over blue rather than
    // over black.
    GfxObj* i3 = gfx_image_create(bg);
    gfx_image_set_src_dsc(i3, &argb);
    gfx_obj_center(i3);
    GfxObj* i4 = gfx_image_create(front(rig));
    gfx_image_set_src_dsc(i4, &arrow);
    gfx_obj_set_pos(i4, 60, 5);
    // Recolour at cover opacity draws the arrow's visible pixels in pure green.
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
    // A 12 px image at scale 3 is 36 px wide, from x 60 to 96, which leaves room for the Image at
    // x 100.
    gfx_image_set_scale(b3, 3);
    gfx_obj_set_pos(b3, 60, 4);
    Image* b4 = image_alloc(widget_from_obj(back(rig)));
    (void)image_set_source(b4, "/ext/apps_assets/gallery/images/missing_9x9.bin");
    widget_set_pos(image_get_base(b4), 100, 4);
}

void build_bar_qr(Rig& rig) {
    GfxObj* fbar = gfx_bar_create(front(rig));
    gfx_obj_set_size(fbar, 68, 4);
    // Aligned 2 px up from the bottom middle. The 68 px bar leaves 2 px on each side of the 72 px
    // strip.
    gfx_obj_align(fbar, GfxAlignBottomMid, 0, -2);
    gfx_bar_set_value(fbar, 70);
    label(front(rig), "70 %", &lv_font_tiny5_8, 2, 1);

    GfxObj* bar = gfx_bar_create(back(rig));
    gfx_obj_set_size(bar, 70, 12);
    gfx_obj_set_pos(bar, 4, 10);
    gfx_bar_set_value(bar, 40);
    label(back(rig), "Battery 40 %", nullptr, 4, 30);
    GfxObj* qr = gfx_qrcode_create(back(rig));
    // A 72 px square aligned 4 px in from the right middle spans x 84 to 156 on the 160 px back
    // display.
    gfx_qrcode_set_size(qr, 72);
    gfx_obj_align(qr, GfxAlignRightMid, -4, 0);
    const char* url = "https://vorn.example/pair/ABCD-1234";
    (void)gfx_qrcode_update(qr, url, static_cast<uint32_t>(strlen(url)));
}

void build_blend(Rig& rig) {
    // Stripes of grey under boxes of one colour in each blend mode.
    for (int i = 0; i < 6; i++) {
        // Six 2 px stripes fill y 2 to 13. Their grey, 0x202020 × (i + 1), runs from 0x202020 to
        // 0xC0C0C0. The back stripes are 10 px each, over y 10 to 69.
        GfxObj* s = box(front(rig), 72, 2, 0x202020 * static_cast<uint32_t>(i + 1) / 1);
        gfx_obj_set_pos(s, 0, 2 + i * 2);
        GfxObj* b = box(back(rig), 160, 10, 0x202020 * static_cast<uint32_t>(i + 1));
        gfx_obj_set_pos(b, 0, 10 + i * 10);
    }
    const char* names[] = {"nrm", "add", "sub", "mul", "dif"};
    // m is cast straight to GfxBlendMode, so names[] must follow the enum's order for the values 0
    // to 4.
    for (int m = 0; m < 5; m++) {
        GfxObj* f = box(front(rig), 12, 14, 0xC04080);
        gfx_obj_set_pos(f, 2 + m * 14, 1);
        gfx_obj_set_style_blend_mode(f, static_cast<GfxBlendMode>(m), GfxPartMain);
        GfxObj* b = box(back(rig), 26, 70, 0x909090);
        // The 26 px boxes are 31 px apart, at x 4, 35, 66, 97 and 128; the last ends at 154.
        gfx_obj_set_pos(b, 4 + m * 31, 5);
        gfx_obj_set_style_blend_mode(b, static_cast<GfxBlendMode>(m), GfxPartMain);
        GfxObj* l = label(b, names[m], &lv_font_tiny5_8, 2, 2);
        gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
        // Black is part of the box's picture too: it leaves the stripes as they are in every mode but
        // multiply (black) and normal.
        GfxObj* dark = label(b, names[m], &lv_font_tiny5_8, 2, 12);
        gfx_obj_set_style_text_color(dark, gfx_color_black(), GfxPartMain);
    }
}

// The animation: the same picture three times, 0, 250 and 550 ms after the start.
AnimImage* g_anim;
// Set by build_anim. The anim_t250 and anim_t550 pages keep drawing these same objects.
GfxObj* g_bar;

// Starts the AnimImage and a 0-to-100 bar animation together on the anim_t0 page. The two keep
// pages after it advance the same clock by 250 and then 300 ms, so their frames show 250 and 550
// ms after the start.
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
    // Over 600 ms, the 550 ms frame still falls before the bar reaches 100.
    gfx_anim_set_duration(&a, 600);
    gfx_anim_set_bezier(&a, 430, 0, 580, 1024);
    gfx_anim_start(&a);
}
// The empty build. draw_pages compares page.build with keep to decide whether to clean the
// screens.
void keep(Rig&) {}

// Frame k of the sweep: a bright column moving right over a dark blue ground, fading behind.
std::string sweep_anim() {
    // The encoded header is cut to ANIM_FILE_HEADER_SIZE bytes and raw frames follow. Each frame
    // is 72 × 16 pixels of three bytes, pushed blue, green, red.
    AnimFileHeader header = gui_test::anim_header(20, 3, 72, 16, kAnimFrames);
    std::string out = gui_test::anim_file_bytes(header).substr(0, ANIM_FILE_HEADER_SIZE);
    for (uint32_t k = 0; k < kAnimFrames; k++) {
        // The head moves 6 px per frame, so frame 11 puts it at x 66.
        const int head = static_cast<int>(k * 6);
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 72; x++) {
                const int d = head - x;
                // The trail fades by 20 per pixel behind the head: d = 0 gives 255 and d = 11
                // gives 35. Pixels ahead of the head (d < 0), or more than 11 behind it, get 0.
                const int level = d >= 0 && d < 12 ? 255 - d * 20 : 0;
                // A floor of 40 gives every pixel the dark blue ground.
                out.push_back(static_cast<char>(std::max(level, 40)));      // blue
                // Green scales with the row: y = 15 gets the full level and y = 0 a sixteenth of
                // it.
                out.push_back(static_cast<char>(level * (y + 1) / 16));     // green
                // Only the head column gets full red; the trail gets a third of its level.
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
                // The band's centre is at x = 3k − 8, shifted by (y − 8) / 2 so that it slants.
                // Frame 0 centres it at x −8, off the left edge; frame 31 centres it at x 85, past
                // the right edge.
                const int d = std::abs(x - (k * 3 - 8) - (y - 8) / 2);
                // The level falls by 12 per pixel, from 96 at the centre to 0 at 8 px away.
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
                // Squared distance from the centre pixel (5, 5); comparing squares avoids a square
                // root.
                const int r2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
                // r2 from 16 to 25 keeps the pixels at distance 4 to 5, a ring one or two pixels
                // thick.
                const bool ring = r2 >= 16 && r2 <= 25;
                // The dot grows with k. Frame 0 covers only the centre (r2 = 0); frame 5 covers
                // every pixel with r2 up to 10.
                const bool dot = r2 <= k * 2;
                // The ring takes precedence over the dot, and everything outside both is black.
                // Bytes follow the same per-pixel order as the other animations.
                out.push_back(static_cast<char>(ring ? 0x4A : (dot ? 0x20 : 0)));
                out.push_back(static_cast<char>(ring ? 0xA3 : (dot ? 0x80 : 0)));
                out.push_back(static_cast<char>(ring ? 0x16 : (dot ? 0xFF : 0)));
            }
        }
    }
    return out;
}

// The front card runs its background and icon animations; the back card gets the same icon and
// title without starting them. title_card_t300 captures the front 300 ms in, and title_card_t700
// another 400 ms later.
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
    // Rebuilds the images page as the content to freeze.
    build_images(rig);
    // Refreshing first puts the images just built into the front display. Otherwise
    // capture_display would copy a frame without them.
    rig.refresh();
    SnapImage* snap = snap_image_alloc(widget_from_obj(front(rig)));
    // Both effects are set before the capture. The label is created after it, so it is not part of
    // the captured picture and stays sharp on top.
    snap_image_set_effect(snap, SnapImageEffectBlur, 127);
    snap_image_set_effect(snap, SnapImageEffectDim, 120);
    snap_image_capture_display(snap);
    GfxObj* l = label(front(rig), "Paused", &lv_font_tiny5_8, 0, 0);
    gfx_obj_center(l);
    gfx_obj_set_style_text_color(l, gfx_color_white(), GfxPartMain);
}

// The theme's three text sizes on each display, as the interval overview and the settings show them.
void build_theme_fonts(Rig& rig) {
    const char* heads[] = {"WORK", "REST"};
    const char* values[] = {"25m", "1:30"};
    const uint32_t colours[] = {0xFF0000, 0x13F562};
    for (int i = 0; i < 2; i++) {
        // The two columns start at x 4 and 40. The small head sits at y 1 and the large value at y
        // 8.
        GfxObj* head =
            label(front(rig), heads[i], theme_get_font(theme_front_get(), ThemeFontSizeSmall), 4 + 36 * i, 1);
        gfx_obj_set_style_text_color(head, gfx_color_hex(colours[i]), GfxPartMain);
        GfxObj* value = label(front(rig), values[i], theme_get_font(theme_front_get(), ThemeFontSizeLarge),
                              4 + 36 * i, 8);
        gfx_obj_set_style_text_color(value, gfx_color_white(), GfxPartMain);
    }
    const char* sizes[] = {"small: tiny5 8", "normal: ark regular 10", "Large 20"};
    GfxCoord y = 2;
    for (int i = 0; i < 3; i++) {
        // i is cast to ThemeFontSize, and sizes[] names the fonts in that order, so the page
        // depends on small, normal and large being 0, 1 and 2.
        const GfxFont* font = theme_get_font(theme_back_get(), static_cast<ThemeFontSize>(i));
        label(back(rig), sizes[i], font, 4, y);
        // Each row starts line_height + 4 below the one before. A font with a line height of 8
        // moves the next label from y 2 to 14.
        y += font->line_height + 4;
    }
}

// Twelve boxes against the outside of a frame, each slid 3 px back in so that its edge shows (only what
// lies inside a parent is drawn); on the front a timer bar slid in from the strip's left edge.
void build_out_alignments(Rig& rig) {
    GfxObj* frame = box(back(rig), 100, 44, 0x303030);
    gfx_obj_center(frame);
    // Relies on the twelve outside alignments being consecutive from OutTopLeft to OutRightBottom,
    // grouped in threes: top, bottom, left, right.
    for (int a = GfxAlignOutTopLeft; a <= GfxAlignOutRightBottom; a++) {
        const int k = a - GfxAlignOutTopLeft;
        // The grey rises per box: k = 0 gives 0x606060 and k = 11 gives 0xE4E4E4.
        GfxObj* b = box(frame, 14, 8, 0x606060 + 0x0C0C0C * static_cast<uint32_t>(k));
        const GfxCoord in = 3;
        // The top three move down, the bottom three up, the left three right and the right three
        // left, each by 3 px into the frame. For example, k = 7 is on the left side and gets dx =
        // 3, dy = 0.
        const GfxCoord dx = k >= 9 ? -in : (k >= 6 ? in : 0);
        const GfxCoord dy = k < 3 ? in : (k < 6 ? -in : 0);
        gfx_obj_align(b, static_cast<GfxAlign>(a), dx, dy);
    }
    GfxObj* strip = box(front(rig), 70, 2, 0x202020);
    gfx_obj_align(strip, GfxAlignCenter, 0, 3);
    GfxObj* bar = box(strip, 70, 2, 0x16A34A);
    // OutLeftMid puts the bar's right edge on the strip's left edge. The 45 px offset moves 45 of
    // its 70 px inside the strip, which matches the label.
    gfx_obj_align(bar, GfxAlignOutLeftMid, 45, 0);
    label(front(rig), "45 of 70", &lv_font_tiny_6, 1, 1);
}

// Canvas drawing: one layer of fills, lines of widths 1 to 3 and outlined rectangles on each display.
std::vector<uint8_t> g_canvas_front(72 * 16 * 3);
std::vector<uint8_t> g_canvas_back(148 * 80);

// The global buffers match their formats: 72 × 16 × 3 bytes for RGB888 and 148 × 80 one-byte
// pixels for L8. They outlive this call, as the canvases keep pointing at them.
void build_canvas(Rig& rig) {
    GfxObj* f = gfx_canvas_create(front(rig));
    gfx_canvas_set_buffer(f, g_canvas_front.data(), 72, 16, GfxColorFormatRgb888);
    // Every draw between layer_begin and layer_finish goes into the one layer; the result of
    // finish is discarded.
    gfx_canvas_layer_begin(f);
    gfx_canvas_fill_bg(f, gfx_color_hex(0x101828), GFX_OPA_COVER);
    // A 1 px outline around the whole 72 × 16 canvas.
    gfx_canvas_draw_rect(f, 0, 0, 72, 16, gfx_color_hex(0x3060C0), GFX_OPA_COVER, 1);
    gfx_canvas_draw_line(f, 3, 12, 20, 3, gfx_color_hex(0xFF4040), GFX_OPA_COVER, 1);
    gfx_canvas_draw_line(f, 24, 12, 41, 3, gfx_color_hex(0x40FF40), GFX_OPA_COVER, 2);
    gfx_canvas_draw_line(f, 45, 3, 45, 12, gfx_color_hex(0xFFFF40), GFX_OPA_COVER, 3);
    gfx_canvas_draw_rect(f, 51, 3, 17, 10, gfx_color_white(), GFX_OPA_COVER, 2);
    gfx_canvas_fill_rect(f, 55, 6, 20, 4, gfx_color_hex(0xFF8000), GFX_OPA_50);
    (void)gfx_canvas_layer_finish(f);

    GfxObj* b = gfx_canvas_create(back(rig));
    gfx_canvas_set_buffer(b, g_canvas_back.data(), 148, 80, GfxColorFormatL8);
    gfx_canvas_layer_begin(b);
    gfx_canvas_fill_bg(b, gfx_color_hex(0x181818), GFX_OPA_COVER);
    for (int i = 0; i < 12; i++) {
        // The angle steps by π/12 from 0 to 11π/12, half a circle of radius 36 around (40, 40).
        // For example, i = 6 points straight up and ends at (40, 4).
        const double angle = i * 3.14159265358979 / 12;
        const int32_t x = 40 + static_cast<int32_t>(std::lround(36 * std::cos(angle)));
        // Subtracted because screen y grows downward, so the fan opens upward.
        const int32_t y = 40 - static_cast<int32_t>(std::lround(36 * std::sin(angle)));
        // Widths cycle 1, 2, 3, and each line is 0x080808 brighter than the one before.
        gfx_canvas_draw_line(b, 40, 40, x, y, gfx_color_hex(0x808080 + 0x080808 * static_cast<uint32_t>(i)),
                             GFX_OPA_COVER, static_cast<uint16_t>(1 + i % 3));
    }
    for (int i = 0; i < 3; i++) {
        // Each nested rectangle is 6 px smaller on every side: the first is at (88, 8) and 54 ×
        // 64, the third at (100, 20) and 30 × 40. Opacity falls 255, 185, 115 as the line width
        // rises 1, 2, 3.
        gfx_canvas_draw_rect(b, 88 + 6 * i, 8 + 6 * i, 54 - 12 * i, 64 - 12 * i, gfx_color_white(),
                             static_cast<GfxOpa>(255 - 70 * i), static_cast<uint16_t>(i + 1));
    }
    (void)gfx_canvas_layer_finish(b);
}

// The front display's own frame drawn at 144 × 32 on the back, stretched without smoothing (as the timer
// card mirrors the front), and a 12 × 12 picture stretched to odd sizes.
GfxImageDsc g_mirror;

void build_stretch(Rig& rig) {
    GfxObj* bar = gfx_bar_create(front(rig));
    gfx_obj_set_size(bar, 68, 4);
    gfx_obj_align(bar, GfxAlignBottomMid, 0, -1);
    gfx_bar_set_value(bar, 60);
    GfxObj* text = label(front(rig), "FOCUS 25:00", &lv_font_tiny5_8, 2, 1);
    gfx_obj_set_style_text_color(text, gfx_color_hex(0xFF4040), GfxPartMain);

    // Points straight at the front display's pixel buffer, with stride 72 × 3 = 216. The back
    // therefore shows whatever that buffer holds when the back is drawn; this code makes no copy.
    g_mirror = {GfxColorFormatRgb888, 72, 16, 72 * 3, gfx_display_get_buffer(rig.front), 72 * 16 * 3};
    GfxObj* mirror = gfx_image_create(back(rig));
    gfx_image_set_src_dsc(mirror, &g_mirror);
    gfx_image_set_inner_align(mirror, GfxImageAlignStretch);
    // 144 × 32 is exactly twice 72 × 16, so each front pixel becomes a 2 × 2 block.
    gfx_obj_set_size(mirror, 144, 32);
    gfx_obj_align(mirror, GfxAlignTopMid, 0, 2);

    // Refills g_rgb here so this page does not depend on the images page having run first.
    build_images_data();
    static const GfxImageDsc rgb = {GfxColorFormatRgb888, 12, 12, 36, g_rgb, sizeof(g_rgb)};
    const GfxCoord sizes[][2] = {{17, 17}, {30, 12}, {9, 40}, {40, 40}};
    GfxCoord x = 4;
    for (const auto& size : sizes) {
        GfxObj* img = gfx_image_create(back(rig));
        gfx_image_set_src_dsc(img, &rgb);
        gfx_image_set_inner_align(img, GfxImageAlignStretch);
        gfx_obj_set_size(img, size[0], size[1]);
        gfx_obj_align(img, GfxAlignBottomLeft, x, -1);
        // Each image starts 6 px right of the previous one, at x 4, 27, 63 and 78; the last ends
        // at 118.
        x += size[0] + 6;
    }
}

// ".bin" files in every colour format the decoder takes, read from the card: a 12 × 12 disc with a colour
// gradient, a half-transparent rim and a clear outside.
struct BinFormat {
    // cf is written into the file header and handed to gfx_color_format_bpp; name goes into the
    // file name.
    uint8_t cf;
    const char* name;
};
// Order matters: build_bin_formats places each image by its index and picks the front's six
// formats by index.
const BinFormat kBinFormats[] = {
    {0x07, "i1"},     {0x08, "i2"},       {0x09, "i4"},       {0x0A, "i8"},     {0x0B, "a1"},
    {0x0C, "a2"},     {0x0D, "a4"},       {0x0E, "a8"},       {0x06, "l8"},     {0x15, "al88"},
    {0x12, "rgb565"}, {0x13, "argb8565"}, {0x14, "rgb565a8"}, {0x0F, "rgb888"}, {0x10, "argb8888"},
};

struct DiscPixel {
    uint8_t r, g, b, a;
};

// The disc's centre lies between pixels 5 and 6. Pixels are opaque within distance 4.6, half
// transparent up to 6.1, and clear beyond. Corner (0, 0) at 7.78 is clear, and (5, 0) at about
// 5.52 is half transparent.
DiscPixel disc_pixel(int x, int y) {
    const double dx = x - 5.5;
    const double dy = y - 5.5;
    const double d = std::sqrt(dx * dx + dy * dy);
    const uint8_t a = d < 4.6 ? 255 : (d < 6.1 ? 128 : 0);
    return {static_cast<uint8_t>(255 - x * 18), static_cast<uint8_t>(y * 21),
            static_cast<uint8_t>(60 + x * 15), a};
}

// Builds a whole .bin file in memory: a 12-byte header, then a palette for indexed formats, then
// 12 rows of stride bytes, then an alpha plane for cf 0x14 only.
std::string bin_bytes(uint8_t cf) {
    constexpr int kSide = 12;
    const uint32_t bpp = gfx_color_format_bpp(static_cast<GfxColorFormat>(cf));
    // Rounds the bits of a row up to whole bytes: with 1 bpp, (12 + 7) / 8 = 2; with 24 bpp, 36.
    const uint32_t stride = (kSide * bpp + 7) / 8;
    // The header holds cf, a width and height of 12, and the stride in a single byte with zero
    // upper bytes, so the stride must stay below 256. With 32 bpp it is 48.
    std::string out = {0x19, static_cast<char>(cf),     0, 0, kSide, 0, kSide,
                       0,    static_cast<char>(stride), 0, 0, 0};
    // These ranges match kBinFormats: 0x07 to 0x0A are i1 to i8, and 0x0B to 0x0E are a1 to a8.
    const bool indexed = cf >= 0x07 && cf <= 0x0A;
    const bool alpha_only = cf >= 0x0B && cf <= 0x0E;
    // Indexed formats get 2^bpp palette entries of four bytes each; every other format gets none.
    const uint32_t entries = indexed ? 1u << bpp : 0;
    for (uint32_t i = 0; i < entries; i++) {
        // Entry 0 clear, the others a ramp from orange to blue, the upper half of them half transparent.
        const uint32_t k = entries > 2 ? (i * 255) / (entries - 1) : 255;
        out += {static_cast<char>(k), static_cast<char>(128), static_cast<char>(255 - k),
                static_cast<char>(i == 0 ? 0 : (i > entries / 2 + 1 ? 128 : 255))};
    }
    // Starts zeroed because packed formats OR their bits into bytes already in place.
    std::string rows(static_cast<size_t>(stride) * kSide, '\0');
    std::string alpha_plane;
    for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide; x++) {
            const DiscPixel p = disc_pixel(x, y);
            char* row = &rows[static_cast<size_t>(y) * stride];
            // The weights add up to 256, so the shift by 8 gives a weighted average in 0 to 255,
            // and white gives 255.
            const uint32_t lum = (77u * p.r + 150u * p.g + 29u * p.b) >> 8;
            // Packs 5-6-5 bits; the cases below store the low byte first.
            const uint16_t c565 = static_cast<uint16_t>(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
            if (indexed || alpha_only) {
                const uint32_t max = (1u << bpp) - 1u;
                // Alpha-only formats scale 0–255 to 0–max with rounding: a = 128 at 2 bpp gives
                // (384 + 127) / 255 = 2.
                uint32_t v = alpha_only ? (p.a * max + 127) / 255 : 0;
                if (indexed && p.a != 0) {
                    // Visible pixels take index 1 to max by x + y, and clear ones keep 0. At 4
                    // bpp, (11, 11) gives 1 + 22 × 14 / 22 = 15; at 1 bpp, every visible pixel is
                    // 1.
                    v = 1 + static_cast<uint32_t>((x + y) * (max - 1) / (2 * (kSide - 1)));
                }
                const uint32_t bit = static_cast<uint32_t>(x) * bpp;
                // Packs the leftmost pixel into the highest bits. At 2 bpp, x = 5 is bit 10, so it
                // goes into byte 1 with a shift of 4.
                row[bit / 8] = static_cast<char>(row[bit / 8] | (v << (8 - bpp - bit % 8)));
                continue;
            }
            // For byte-aligned formats, a pixel starts at x × bpp / 8 bytes into its row.
            char* px = row + static_cast<size_t>(x) * bpp / 8;
            switch (cf) {
            case 0x06:
                // L8 has no alpha, so clear pixels are written as black.
                px[0] = static_cast<char>(p.a != 0 ? lum : 0);
                break;
            case 0x15:
                px[0] = static_cast<char>(lum);
                px[1] = static_cast<char>(p.a);
                break;
            case 0x12:
            case 0x13:
            case 0x14:
                px[0] = static_cast<char>(c565 & 0xFF);
                px[1] = static_cast<char>(c565 >> 8);
                if (cf == 0x13) {
                    px[2] = static_cast<char>(p.a);
                }
                if (cf == 0x14) {
                    // rgb565a8 collects its alpha in pixel order, 144 bytes, and appends it after
                    // all the colour rows.
                    alpha_plane.push_back(static_cast<char>(p.a));
                }
                break;
            case 0x0F:
                // RGB888 is stored blue, green, red.
                px[0] = static_cast<char>(p.b);
                px[1] = static_cast<char>(p.g);
                px[2] = static_cast<char>(p.r);
                break;
            default: // ARGB8888
                px[0] = static_cast<char>(p.b);
                px[1] = static_cast<char>(p.g);
                px[2] = static_cast<char>(p.r);
                px[3] = static_cast<char>(p.a);
                break;
            }
        }
    }
    return out + rows + alpha_plane;
}

// build_bin_formats reads this same path, and card_files writes it under state_dir + "/card".
std::string bin_path(const BinFormat& f) {
    return std::string("/ext/apps_assets/gallery/images/disc_") + f.name + "_12x12.bin";
}

void build_bin_formats(Rig& rig) {
    // Back: every format in the order of kBinFormats, eight to a row, over grey stripes so that
    // transparency shows. Front: the indexed, alpha and 565 ones with alpha on a blue ground.
    for (GfxCoord y : {24, 48}) {
        GfxObj* stripe = box(back(rig), 160, 4, 0x606060);
        gfx_obj_set_pos(stripe, 0, y);
    }
    int i = 0;
    for (const BinFormat& f : kBinFormats) {
        GfxObj* img = gfx_image_create(back(rig));
        // A file that fails to load is reported on stderr, but the page is still drawn and
        // compared.
        if (!gfx_image_set_src_path(img, bin_path(f).c_str())) {
            std::fprintf(stderr, "graphics_gallery: %s does not load\n", bin_path(f).c_str());
        }
        // Eight columns 19 px apart: index 8 starts the second row at (4, 44), and index 14, the
        // last, sits at (118, 44).
        gfx_obj_set_pos(img, 4 + (i % 8) * 19, 20 + (i / 8) * 24);
        // Alpha-only formats carry no colour; the recolour draws their coverage in yellow.
        if (f.cf >= 0x0B && f.cf <= 0x0E) {
            gfx_obj_set_style_image_recolor(img, gfx_color_hex(0xFFD040), GfxPartMain);
            gfx_obj_set_style_image_recolor_opa(img, GFX_OPA_COVER, GfxPartMain);
        }
        i++;
    }
    // draw_pages sets this back to black before the next page that is not a keep page.
    gfx_obj_set_style_bg_color(front(rig), gfx_color_hex(0x102050), GfxPartMain);
    // Indices into kBinFormats for i4, i8, a4, al88, argb8565 and rgb565a8. They are placed 12 px
    // apart, from x 1 to 61.
    const int front_formats[] = {2, 3, 6, 9, 11, 12};
    for (int k = 0; k < 6; k++) {
        const BinFormat& f = kBinFormats[front_formats[k]];
        GfxObj* img = gfx_image_create(front(rig));
        (void)gfx_image_set_src_path(img, bin_path(f).c_str());
        gfx_obj_set_pos(img, 1 + k * 12, 2);
        // 0x0D is a4, the only alpha-only format among these six.
        if (f.cf == 0x0D) {
            gfx_obj_set_style_image_recolor(img, gfx_color_hex(0xFFD040), GfxPartMain);
            gfx_obj_set_style_image_recolor_opa(img, GFX_OPA_COVER, GfxPartMain);
        }
    }
}

// A list with an Active scrollbar just after a scroll, and one scrolled past its end with the bar On.
GfxObj* scroll_list(GfxObj* parent, GfxCoord x, GfxScrollbarMode mode) {
    // Twelve rows of the default font are taller than 70 px, so the list has content to scroll.
    GfxObj* list = gfx_obj_create(parent);
    gfx_obj_set_size(list, 70, 70);
    gfx_obj_set_pos(list, x, 5);
    gfx_obj_set_flex_flow(list, GfxFlexFlowColumn);
    gfx_obj_set_style_bg_color(list, gfx_color_hex(0x202020), GfxPartMain);
    gfx_obj_set_style_bg_opa(list, GFX_OPA_COVER, GfxPartMain);
    gfx_obj_set_scrollbar_mode(list, mode);
    for (int i = 0; i < 12; i++) {
        GfxObj* l = gfx_label_create(list);
        gfx_label_set_text_fmt(l, "Row %d", i + 1);
    }
    return list;
}

void build_scrollbars(Rig& rig) {
    // The Active list gets a bounded scroll of −30. The On list is sent to y 200, which the page's
    // comment describes as past its end. scrollbars_t600 then shows both 600 ms later.
    gfx_obj_scroll_by_bounded(scroll_list(back(rig), 5, GfxScrollbarModeActive), 0, -30);
    gfx_obj_scroll_to(scroll_list(back(rig), 85, GfxScrollbarModeOn), 0, 200);
    GfxObj* f = gfx_obj_create(front(rig));
    gfx_obj_set_size(f, 72, 16);
    gfx_obj_set_scrollbar_mode(f, GfxScrollbarModeActive);
    gfx_obj_set_style_scrollbar_width(f, 1, GfxPartMain);
    for (int i = 0; i < 4; i++) {
        label(f, ("Line " + std::to_string(i + 1)).c_str(), &lv_font_tiny5_8, 1, i * 8);
    }
    gfx_obj_scroll_by_bounded(f, 0, -8);
}

// Order matters: each keep page continues the screen and clock of the page before it.
// scrollbars_t600 comes 600 ms after scrollbars_t0, anim_t550 is 250 + 300 ms in, and
// title_card_t700 is 300 + 400. Names become file names, so a duplicate would overwrite another
// page's pictures.
const Page kPages[] = {
    {"fonts_1", build_fonts_1, 0},
    {"fonts_2", build_fonts_2, 0},
    {"fonts_3", build_fonts_3, 0},
    {"theme_fonts", build_theme_fonts, 0},
    {"long_modes", build_long_modes, 1200},
    {"alignments", build_alignments, 0},
    {"alignments_out", build_out_alignments, 0},
    {"flex", build_flex, 0},
    {"images", build_images, 0},
    {"images_stretch", build_stretch, 0},
    {"bin_formats", build_bin_formats, 0},
    {"canvas", build_canvas, 0},
    {"bar_qr", build_bar_qr, 0},
    {"blend_modes", build_blend, 0},
    {"scrollbars_t0", build_scrollbars, 0},
    {"scrollbars_t600", keep, 600},
    {"anim_t0", build_anim, 0},
    {"anim_t250", keep, 250},
    {"anim_t550", keep, 300},
    {"title_card_t300", build_title_card, 300},
    {"title_card_t700", keep, 400},
    {"snap_blur_dim", build_snap, 0},
    {"var_item_list", gallery::build_var_item_list, 0},
    {"var_item_list_edit", gallery::build_var_item_list_edit, 0},
    {"menu", gallery::build_menu, 0},
    {"submenu", gallery::build_submenu, 0},
    {"nav_bar_label", gallery::build_nav_bar_label, 0},
    {"countdown", gallery::build_countdown, 0},
    {"progress_qr", gallery::build_progress_qr, 0},
    {"title_card_still", gallery::build_still_title_card, 0},
    {"canvas_view", gallery::build_canvas_view, 0},
    {"display_mirror", gallery::build_display_mirror, 0},
    {"vorn_overview", gallery::build_vorn_overview, 300},
    {"vorn_timer", gallery::build_vorn_timer, 0},
    {"vorn_progress", gallery::build_vorn_progress, 1200},
    {"pack_icons", gallery::build_pack_icons, 0},
    {"pack_start", gallery::build_pack_start, 0},
    {"pack_status", gallery::build_pack_status, 0},
};

struct PageFrames {
    // front is 72 × 16 RGB888 and back is 160 × 80 L8, as draw_pages fills them.
    gallery::Frame front, back;
};

storage_test::StorageOptions card_files() {
    storage_test::StorageOptions options;
    // The asset pack's pages and the status timer's pages read the pack; the files below come after it and
    // win.
    options.card.factory_content = host_test::asset_pack_dir();
    // prepare writes into the card's ext/apps_assets tree. The wave file goes to a gui path, so it
    // stands in place of any pack file of that name.
    options.prepare = [](const std::string& state_dir) {
        const std::string assets = state_dir + "/card/ext/apps_assets/";
        storage_test::write_host_file(assets + "gallery/animations/sweep_72x16.anim", sweep_anim());
        storage_test::write_host_file(assets + "gui/animations/wave_invitation_72x16.anim", wave_anim());
        storage_test::write_host_file(assets + "gallery/animations/icon_11x11.anim", icon_anim());
        for (const BinFormat& f : kBinFormats) {
            storage_test::write_host_file(state_dir + "/card" + bin_path(f), bin_bytes(f.cf));
        }
        gallery::write_view_files(state_dir);
    };
    return options;
}

// Draws every page in order and hands each page's frames to `take`; false when any take failed.
bool draw_pages(const std::function<bool(const Page& page, const PageFrames& frames)>& take) {
    bool ok = true;
    gui_test::run_with_gui(
        [&](Rig& rig) {
            for (const Page& page : kPages) {
                // A keep page skips the cleaning, so its build runs on the screens the previous
                // page left.
                if (page.build != keep) {
                    gfx_obj_clean(front(rig));
                    gfx_obj_clean(back(rig));
                    // The front background is reset because bin_formats turns it blue. Without the
                    // reset, that colour would carry into the pages after it.
                    gfx_obj_set_style_bg_color(front(rig), gfx_color_black(), GfxPartMain);
                }
                page.build(rig);
                rig.advance_in_steps(page.settle_ms, 10);
                // Refreshing after the clock has advanced makes the frames show the state at
                // settle time.
                rig.refresh();
                const PageFrames frames = {{gallery::FrameFormat::Rgb888, 72, 16, rig.frame(rig.front)},
                                           {gallery::FrameFormat::L8, 160, 80, rig.frame(rig.back)}};
                // take comes first in the expression, so it runs for every page even after an
                // earlier failure.
                ok = take(page, frames) && ok;
            }
        },
        card_files());
    return ok;
}

bool make_dir(const std::string& dir) {
    std::error_code error;
    // The error_code overload does not throw, and an existing directory does not count as an
    // error.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "graphics_gallery: cannot create %s: %s\n", dir.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// For example, ("out", page "menu", "back", "_diff") gives "out/menu_back_diff.png".
std::string file_of(const std::string& dir, const Page& page, const char* display, const char* suffix = "") {
    return dir + "/" + page.name + "_" + display + suffix + ".png";
}

int render(const std::string& dir) {
    if (!make_dir(dir)) {
        return 1;
    }
    const bool ok = draw_pages([&](const Page& page, const PageFrames& frames) {
        // && stops early: if the front picture fails, the back one is not written.
        const bool written = gallery::write_png(file_of(dir, page, "front"), frames.front) &&
                             gallery::write_png(file_of(dir, page, "back"), frames.back);
        if (written) {
            std::printf("%s %s\n", file_of(dir, page, "front").c_str(), file_of(dir, page, "back").c_str());
        }
        return written;
    });
    return ok ? 0 : 1;
}

int update_references(const std::string& dir) {
    if (!make_dir(dir)) {
        return 1;
    }
    const bool ok = draw_pages([&](const Page& page, const PageFrames& frames) {
        // References are written with write_reference_png, not the enlarged review pictures that
        // render writes.
        return gallery::write_reference_png(file_of(dir, page, "front"), frames.front) &&
               gallery::write_reference_png(file_of(dir, page, "back"), frames.back);
    });
    // Printed even when a write failed; the exit code tells which.
    std::printf("references written to %s: look at them (graphics_gallery OUT_DIR draws them large) before "
                "committing\n",
                dir.c_str());
    return ok ? 0 : 1;
}

// Compares one frame with its reference; on a difference writes the diff picture and says where.
bool check_frame(const std::string& ref_dir, const std::string& out_dir, const Page& page,
                 const char* display, const gallery::Frame& frame) {
    const std::string reference = file_of(ref_dir, page, display);
    std::vector<uint8_t> expected;
    std::string error;
    // The frame's format and size are passed in, so expected is read in the same layout as
    // frame.data. On failure, the message also names the drawn picture to compare with.
    if (!gallery::read_reference_png(reference, frame.format, frame.width, frame.height, &expected, &error)) {
        std::fprintf(
            stderr,
            "graphics_gallery: page %s, %s display: no usable reference %s (%s); the drawn page is %s. "
            "Draw the references with graphics_gallery --update-references %s and review them.\n",
            page.name, display, reference.c_str(), error.c_str(), file_of(out_dir, page, display).c_str(),
            ref_dir.c_str());
        return false;
    }
    // Bytes per pixel: 3 for RGB888 and 1 for L8.
    const uint32_t px = frame.format == gallery::FrameFormat::Rgb888 ? 3 : 1;
    uint32_t differing = 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < frame.width * frame.height; i++) {
        if (std::memcmp(&expected[i * px], &frame.data[i * px], px) != 0) {
            // Records only the index of the first differing pixel; later ones just add to the
            // count.
            first = differing == 0 ? i : first;
            differing++;
        }
    }
    if (differing == 0) {
        return true;
    }
    // Wraps the reference bytes as a frame for the diff writer; expected stays alive until this
    // function returns.
    const gallery::Frame want = {frame.format, frame.width, frame.height, expected.data()};
    const std::string diff = file_of(out_dir, page, display, "_diff");
    (void)gallery::write_diff_png(diff, want, frame);
    auto hex = [&](const uint8_t* p) {
        char text[8];
        if (px == 3) {
            // Three-byte pixels are stored blue, green, red, so they are printed in reverse as
            // #RRGGBB. Seven characters plus the terminating zero fill text[8].
            std::snprintf(text, sizeof(text), "#%02X%02X%02X", p[2], p[1], p[0]);
        } else {
            std::snprintf(text, sizeof(text), "%u", p[0]);
        }
        return std::string(text);
    };
    std::fprintf(stderr,
                 "graphics_gallery: page %s, %s display: %u pixels differ from %s, the first at (%u, %u): "
                 "reference %s, drawn %s. Reference | drawn | difference: %s\n",
                 page.name, display, differing, reference.c_str(), first % frame.width, first / frame.width,
                 hex(&expected[first * px]).c_str(), hex(&frame.data[first * px]).c_str(), diff.c_str());
    return false;
}

int check(const std::string& ref_dir, const std::string& out_dir) {
    if (!make_dir(out_dir)) {
        return 1;
    }
    // Differences of an earlier run would mislead.
    for (const auto& entry : std::filesystem::directory_iterator(out_dir)) {
        if (entry.path().string().ends_with("_diff.png")) {
            std::filesystem::remove(entry.path());
        }
    }
    std::set<std::string> expected_files;
    uint32_t failed = 0;
    (void)draw_pages([&](const Page& page, const PageFrames& frames) {
        (void)gallery::write_png(file_of(out_dir, page, "front"), frames.front);
        (void)gallery::write_png(file_of(out_dir, page, "back"), frames.back);
        // Only bare file names are stored, so they compare directly with the file names found in
        // ref_dir below.
        expected_files.insert(std::string(page.name) + "_front.png");
        expected_files.insert(std::string(page.name) + "_back.png");
        const bool front_ok = check_frame(ref_dir, out_dir, page, "front", frames.front);
        const bool back_ok = check_frame(ref_dir, out_dir, page, "back", frames.back);
        // Each page adds 0, 1 or 2 to failed, one per display that does not match.
        failed += (front_ok ? 0 : 1) + (back_ok ? 0 : 1);
        // Always returns true, so every page is drawn and the result of draw_pages is not needed.
        return true;
    });
    std::error_code error;
    // With an error_code, a missing or unreadable ref_dir yields no entries instead of throwing;
    // its pages have already failed above.
    for (const auto& entry : std::filesystem::directory_iterator(ref_dir, error)) {
        const std::string name = entry.path().filename().string();
        // Any .png with no page counts as a failure, so removing a page also means removing its
        // references.
        if (entry.path().extension() == ".png" && expected_files.count(name) == 0) {
            std::fprintf(stderr, "graphics_gallery: %s belongs to no page: remove it or add its page\n",
                         entry.path().c_str());
            failed++;
        }
    }
    if (failed != 0) {
        // With 38 pages, expected_files holds 76 names. failed can also include reference files
        // that belong to no page.
        std::fprintf(stderr,
                     "graphics_gallery: %u of %zu pictures differ from their references; every page "
                     "drawn now is in %s\n",
                     failed, expected_files.size(), out_dir.c_str());
        return 1;
    }
    std::printf("graphics_gallery: %zu pictures match their references\n", expected_files.size());
    return 0;
}

} // namespace

// Returns 0 when everything succeeds, 1 when any directory, page or comparison fails, and 2 for a
// usage error.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--check") == 0) {
        return check(argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--update-references") == 0) {
        return update_references(argv[2]);
    }
    // A leading '-' is a usage error, so a mistyped option is never taken as OUT_DIR. --check or
    // --update-references with the wrong argument count also ends here.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: graphics_gallery OUT_DIR | graphics_gallery --check REF_DIR OUT_DIR | "
                             "graphics_gallery --update-references REF_DIR\n");
        return 2;
    }
    return render(argv[1]);
}
