// SPDX-License-Identifier: Apache-2.0
#pragma once

// Basic value types of the graphics library: coordinates and special sizes, areas, colours, opacity,
// alignments, blend modes, states and style selectors.

#include <stdint.h>

struct GfxObj;
struct GfxObjClass;
struct GfxDisplay;
struct GfxTimer;
struct GfxAnim;
struct GfxGroup;
struct GfxTheme;
struct GfxFont;
struct GfxImageDsc;

// Pixels. Sizes may also be one of the special values below.
typedef int32_t GfxCoord;

// Special size values: a percentage of the parent's content size, or the size of the object's content.
#define GFX_COORD_SPECIAL_BIT ((GfxCoord)1 << 29)
#define GFX_PCT_MAX 1000
#define GFX_SIZE_CONTENT (GFX_COORD_SPECIAL_BIT | (GFX_PCT_MAX + 1))

// pct in 0 .. GFX_PCT_MAX.
static inline GfxCoord gfx_pct(int32_t pct) {
    return GFX_COORD_SPECIAL_BIT | (pct < 0 ? 0 : (pct > GFX_PCT_MAX ? GFX_PCT_MAX : pct));
}
static inline bool gfx_coord_is_pct(GfxCoord c) {
    return c > 0 && (c & GFX_COORD_SPECIAL_BIT) != 0 && c != GFX_SIZE_CONTENT;
}
static inline int32_t gfx_coord_pct_value(GfxCoord c) {
    return c & ~GFX_COORD_SPECIAL_BIT;
}

// An inclusive box: x1..x2, y1..y2. Empty when x2 < x1 or y2 < y1.
struct GfxArea {
    GfxCoord x1, y1, x2, y2;
};
static inline GfxCoord gfx_area_width(const GfxArea* a) {
    return a->x2 - a->x1 + 1;
}
static inline GfxCoord gfx_area_height(const GfxArea* a) {
    return a->y2 - a->y1 + 1;
}

// A 24-bit colour. The byte order matches the RGB888 pixel (blue first).
struct GfxColor {
    uint8_t blue, green, red;
};

typedef uint8_t GfxOpa;
#define GFX_OPA_TRANSP ((GfxOpa)0)
#define GFX_OPA_50 ((GfxOpa)127)
#define GFX_OPA_COVER ((GfxOpa)255)

// Where an object sits (before its x/y offset). Default is TopLeft. The first ten place it inside its
// parent's content box (inside the padding, moved by the parent's scrolling); the Out values place it
// against the outside of the parent's box (padding and scrolling do not count): OutTop* above it, OutBottom*
// below it, OutLeft* to its left and OutRight* to its right, lined up with the named edge or centre. Out
// objects do not count for the parent's content size or scrolling, and like every child they are drawn
// only inside the parent's box: move one back in with x / y to show part of it (a bar slid in from an
// edge).
enum GfxAlign : uint8_t {
    GfxAlignDefault = 0,
    GfxAlignTopLeft = 1,
    GfxAlignTopMid = 2,
    GfxAlignTopRight = 3,
    GfxAlignBottomLeft = 4,
    GfxAlignBottomMid = 5,
    GfxAlignBottomRight = 6,
    GfxAlignLeftMid = 7,
    GfxAlignRightMid = 8,
    GfxAlignCenter = 9,
    GfxAlignOutTopLeft = 10,
    GfxAlignOutTopMid = 11,
    GfxAlignOutTopRight = 12,
    GfxAlignOutBottomLeft = 13,
    GfxAlignOutBottomMid = 14,
    GfxAlignOutBottomRight = 15,
    GfxAlignOutLeftTop = 16,
    GfxAlignOutLeftMid = 17,
    GfxAlignOutLeftBottom = 18,
    GfxAlignOutRightTop = 19,
    GfxAlignOutRightMid = 20,
    GfxAlignOutRightBottom = 21,
};
static inline bool gfx_align_is_out(GfxAlign align) {
    return align >= GfxAlignOutTopLeft && align <= GfxAlignOutRightBottom;
}

// How an object's pixels combine with what lies below them (per colour channel, 0..255).
enum GfxBlendMode : uint8_t {
    GfxBlendModeNormal = 0,      // the source
    GfxBlendModeAdditive = 1,    // min(dst + src, 255)
    GfxBlendModeSubtractive = 2, // max(dst - src, 0)
    GfxBlendModeMultiply = 3,    // dst * src / 255
    GfxBlendModeDifference = 4,  // |dst - src|
};

// Object states; style values may be given per state.
enum GfxState : uint16_t {
    GfxStateDefault = 0x0000,
    GfxStateFocused = 0x0002,
    GfxStateEdited = 0x0008,
    GfxStateDisabled = 0x0080,
};

// Parts of an object that carry their own style values.
enum GfxPart : uint32_t {
    GfxPartMain = 0x000000,
    GfxPartIndicator = 0x020000, // the filled part of a bar
};

// Which part and state a style value is for: a GfxPart ORed with GfxState bits. A value given for a
// set of states applies while the object has all of them; among several, the numerically highest state
// set wins (Disabled over Edited over Focused over Default).
typedef uint32_t GfxStyleSelector;

enum GfxTextAlign : uint8_t {
    GfxTextAlignAuto = 0, // left
    GfxTextAlignLeft = 1,
    GfxTextAlignCenter = 2,
    GfxTextAlignRight = 3,
};

enum GfxGradDir : uint8_t {
    GfxGradDirNone = 0,
    GfxGradDirHor = 1, // bg_color at the left edge to bg_grad_color at the right edge
};
