// SPDX-License-Identifier: Apache-2.0
#pragma once

// The system's fourteen 1-bit bitmap fonts. Their tables are generated at build time by tools/fontconv from
// Debian's bitmap fonts and a few glyphs drawn by hand (see lib/lvgl_addons/fonts/README.md).
//
//   font                                line height  base line  characters
//   lv_font_ark_numerals_condensed_10   7            0          "-" to ":" (14 code points)
//   lv_font_ark_numerals_regular_10     7            0          "0" to ":", "h" to "m"
//   lv_font_ark_numerals_small_10       5            -2         "0" to ":"
//   lv_font_ark_regular_10              10           2          printable ASCII, U+25B6 to U+25C3
//   lv_font_ark_regular_12              12           2          as ark regular 10
//   lv_font_ark_regular_20              20           4          as ark regular 10
//   lv_font_bf_4x5                      8            1          ASCII, Latin-1 letters, Cyrillic,
//   U+2013..U+2026 lv_font_bf_5x7                      11           2          as bf 4x5
//   lv_font_bf_5x7_condensed_numerals   11           2          as bf 4x5 (narrow digits)
//   lv_font_bf_7x10                     14           2          as bf 4x5
//   lv_font_cubic_12                    13           4          printable ASCII, U+221E
//   lv_font_somybmp_7                   5            -1         "/" to "9"
//   lv_font_tiny5_8                     7            1          printable ASCII, U+221E
//   lv_font_tiny_6                      5            1          U+0020 to U+007F (96 code points)

#include "graphics/font.h"

extern const GfxFont lv_font_ark_numerals_condensed_10;
extern const GfxFont lv_font_ark_numerals_regular_10;
extern const GfxFont lv_font_ark_numerals_small_10;
extern const GfxFont lv_font_ark_regular_10;
extern const GfxFont lv_font_ark_regular_12;
extern const GfxFont lv_font_ark_regular_20;
extern const GfxFont lv_font_bf_4x5;
extern const GfxFont lv_font_bf_5x7;
extern const GfxFont lv_font_bf_5x7_condensed_numerals;
extern const GfxFont lv_font_bf_7x10;
extern const GfxFont lv_font_cubic_12;
extern const GfxFont lv_font_somybmp_7;
extern const GfxFont lv_font_tiny5_8;
extern const GfxFont lv_font_tiny_6;
