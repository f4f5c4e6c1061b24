// SPDX-License-Identifier: Apache-2.0
#pragma once

// The themes of the two displays: each styles every new object by its class (the layer roots included)
// when the object is created. Classes are recognised by name, so the themes need none of the modules
// that define them.
//
//                 front (72 × 16, RGB888)                 back (160 × 80, L8)
//   screen        black, opaque                           black, opaque
//   text          #666666, lv_font_tiny5_8                #AAAAAA, lv_font_ark_regular_10
//   focused text  white                                   white
//   disabled      text and images at opacity 127          text #444444
//   scrollbar     white, width 0 (hidden)                 white, width 3
//   bar           track #333333 opaque, fill a            track at opacity 51, radius 3;
//                 gradient #104224 to #16A34A             fill white, radius 3
//   title card    column gap 2, lv_font_ark_regular_10    column gap 6, lv_font_ark_regular_20, title
//                                                         moved down 2 px
//   fonts         small lv_font_tiny_6                    small lv_font_tiny5_8
//                 normal lv_font_tiny5_8                  normal lv_font_ark_regular_10
//                 large lv_font_ark_numerals_regular_10   large lv_font_ark_regular_20
//                 numeral lv_font_ark_numerals_regular_10 numeral none
//
// The front's large font is its numeral font (digits, ":" and "h" to "m", for "25m" or "1:30" under a small
// heading); the back has no numeral font, and its large font is the title card's.
//
// The themes are constant after start-up; the getters may be called from any thread.

#include "graphics/display.h"
#include "graphics/font.h"

GfxTheme* theme_front_get(void);
GfxTheme* theme_back_get(void);

// The three text sizes a label may ask of its display's theme (values as the label's font sizes).
enum ThemeFontSize : uint8_t {
    ThemeFontSizeSmall = 0,
    ThemeFontSizeNormal = 1,
    ThemeFontSizeLarge = 2,
};
// The theme's font of that size (size above Large is a fatal check). Never null.
const GfxFont* theme_get_font(const GfxTheme* theme, ThemeFontSize size);
// The large font: lv_font_ark_numerals_regular_10 on the front, lv_font_ark_regular_20 on the back.
const GfxFont* theme_get_large_font(const GfxTheme* theme);
// The font of menu arrows: lv_font_tiny_6 on the front, lv_font_tiny5_8 on the back.
const GfxFont* theme_get_small_font(const GfxTheme* theme);
// The numeral font: lv_font_ark_numerals_regular_10 on the front, null (none) on the back.
const GfxFont* theme_get_numeral_font(const GfxTheme* theme);
// The normal text font and colour of a theme.
const GfxFont* theme_get_normal_font(const GfxTheme* theme);
GfxColor theme_get_normal_text_color(const GfxTheme* theme);
