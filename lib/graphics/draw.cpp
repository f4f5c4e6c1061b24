// SPDX-License-Identifier: Apache-2.0
#include "draw.h"

#include "graphics/color.h"

#include <string.h>

namespace {

using Fmt = GfxDrawFormat;

// A source colour in both display forms.
struct Src {
    // b, g and r sit in the byte order of an Rgb888 and LayerArgb pixel (p[0], p[1], p[2]). l is
    // the single channel written to L8 and LayerAl targets.
    uint8_t b, g, r, l;
};

// Colour targets read b, g and r; the grey formats read only l, which gfx_color_luminance gives
// here.
inline Src make_src(GfxColor c) {
    return Src{c.blue, c.green, c.red, gfx_color_luminance(c)};
}

// Weighted average of s and d, with a out of 255 as the weight of s, rounded to nearest by the
// +127. a = 255 gives s exactly and a = 0 gives d exactly. For example, s = 255, d = 0, a = 128
// gives 32767 / 255 = 128.
inline uint8_t mix(uint8_t s, uint8_t d, uint32_t a) {
    return (uint8_t)((s * a + d * (255u - a) + 127u) / 255u);
}

// Product of two 0–255 opacities, scaled back to 0–255 with rounding. For example, 255 × 255 stays
// 255 and 128 × 128 gives 16511 / 255 = 64.
inline uint8_t opa_mul(uint32_t a, uint32_t b) {
    return (uint8_t)((a * b + 127u) / 255u);
}

// a must be nonzero; every caller tests for zero alpha first. For example, c = 64, a = 128 gives
// 16384 / 128 = 128. The clamp keeps a channel larger than its alpha from wrapping.
inline uint8_t unpremultiply(uint32_t c, uint32_t a) {
    const uint32_t v = (c * 255u + a / 2u) / a;
    return (uint8_t)(v > 255u ? 255u : v);
}

// Bytes per pixel, known at compile time for the template loops; it has to agree with px_size.
// LayerAl holds a grey byte followed by an alpha byte.
template <Fmt F>
constexpr uint32_t kPxSize = F == Fmt::Rgb888      ? 3u
                             : F == Fmt::L8        ? 1u
                             : F == Fmt::LayerArgb ? 4u
                                                   : 2u;

// Targets that store one luminance channel, so blend_row_t must derive s.l from the decoded
// colour.
template <Fmt F>
constexpr bool kGrey = F == Fmt::L8 || F == Fmt::LayerAl;

// Runtime twin of kPxSize, used for a layer's stride. LayerAl and any format not listed take 2
// bytes.
uint32_t px_size(Fmt f) {
    switch (f) {
    case Fmt::Rgb888:
        return 3;
    case Fmt::L8:
        return 1;
    case Fmt::LayerArgb:
        return 4;
    case Fmt::LayerAl:
        break;
    }
    return 2;
}

// d is the destination and s the source. Additive saturates at 255 and Subtractive (d − s) floors
// at 0. Multiply scales d by s / 255 with rounding, so 128 and 128 give 64. Difference and any
// other mode give |d − s|.
template <GfxBlendMode M>
inline uint8_t blend_ch(uint8_t d, uint8_t s) {
    if constexpr (M == GfxBlendModeNormal) {
        (void)d;
        return s;
    } else if constexpr (M == GfxBlendModeAdditive) {
        const uint32_t v = (uint32_t)d + s;
        return (uint8_t)(v > 255u ? 255u : v);
    } else if constexpr (M == GfxBlendModeSubtractive) {
        return (uint8_t)(d > s ? d - s : 0);
    } else if constexpr (M == GfxBlendModeMultiply) {
        return (uint8_t)(((uint32_t)d * s + 127u) / 255u);
    } else {
        return (uint8_t)(d > s ? d - s : s - d);
    }
}

// One channel onto a layer pixel (premultiplied c with alpha da) at coverage a. The blend acts on the
// backdrop as far as it is there: t' = s where the layer is empty, the blend's result where it is opaque.
template <GfxBlendMode M>
inline uint8_t layer_ch(uint8_t c, uint32_t da, uint8_t s, uint32_t a) {
    // In Normal mode the blended colour is s itself, so the backdrop work is skipped.
    if constexpr (M != GfxBlendModeNormal) {
        // Blend modes work on straight colour, so the premultiplied channel is divided back out.
        // On an empty pixel the value is unused: the mix below with da = 0 returns s unchanged,
        // and the zero test avoids dividing by zero.
        const uint8_t backdrop = da == 0 ? 0 : unpremultiply(c, da);
        // For example, c = 64 with da = 128 gives a backdrop of 128. Additive with s = 100 gives
        // 228, and mixing 228 with 100 at 128 gives 164.
        s = mix(blend_ch<M>(backdrop, s), s, da);
    }
    // Source-over onto the premultiplied channel: s at coverage a plus the old value weighted by
    // 255 − a. This matches the alpha update in put.
    return mix(s, c, a);
}

// Writes one source pixel into p at coverage a (0–255). Display formats blend each channel with
// the destination, then mix by coverage. Layer formats keep premultiplied colour plus alpha.
template <GfxBlendMode M, Fmt F>
inline void put(uint8_t* p, const Src& s, uint32_t a) {
    if constexpr (F == Fmt::L8) {
        const uint8_t t = blend_ch<M>(p[0], s.l);
        // Skipping mix at full coverage changes nothing, because mix returns t when a is 255.
        p[0] = a == 255u ? t : mix(t, p[0], a);
    } else if constexpr (F == Fmt::Rgb888) {
        const uint8_t tb = blend_ch<M>(p[0], s.b);
        const uint8_t tg = blend_ch<M>(p[1], s.g);
        const uint8_t tr = blend_ch<M>(p[2], s.r);
        if (a == 255u) {
            p[0] = tb;
            p[1] = tg;
            p[2] = tr;
        } else {
            p[0] = mix(tb, p[0], a);
            p[1] = mix(tg, p[1], a);
            p[2] = mix(tr, p[2], a);
        }
    } else if constexpr (F == Fmt::LayerArgb) {
        // Alpha is read once before any channel is overwritten, so all three channels see the
        // pixel's old alpha.
        const uint32_t da = p[3];
        p[0] = layer_ch<M>(p[0], da, s.b, a);
        p[1] = layer_ch<M>(p[1], da, s.g, a);
        p[2] = layer_ch<M>(p[2], da, s.r, a);
        // Source-over alpha: a plus da weighted by 255 − a. For example, da = 128 and a = 128 give
        // 49023 / 255 = 192.
        p[3] = mix(255u, (uint8_t)da, a);
    } else {
        // In LayerAl the alpha is the second byte.
        const uint32_t da = p[1];
        p[0] = layer_ch<M>(p[0], da, s.l, a);
        p[1] = mix(255u, (uint8_t)da, a);
    }
}

// Fills n consecutive pixels with one colour. In Normal mode at full coverage on a display format,
// the pixels are plain stores, using memset for L8. Every other case goes through put one pixel at
// a time. The drawing callers pass n = x2 − x1 + 1 after span_clip, so n is at least 1.
template <GfxBlendMode M, Fmt F>
void fill_span_t(uint8_t* p, GfxCoord n, const Src& s, uint32_t a) {
    if constexpr (M == GfxBlendModeNormal && F == Fmt::L8) {
        if (a == 255u) {
            memset(p, s.l, (size_t)n);
            return;
        }
    } else if constexpr (M == GfxBlendModeNormal && F == Fmt::Rgb888) {
        if (a == 255u) {
            for (GfxCoord i = 0; i < n; i++, p += 3) {
                p[0] = s.b;
                p[1] = s.g;
                p[2] = s.r;
            }
            return;
        }
    }
    for (GfxCoord i = 0; i < n; i++, p += kPxSize<F>) {
        put<M, F>(p, s, a);
    }
}

// Chosen once per drawing call, so the per-pixel loop does not switch on mode and format.
typedef void (*FillSpanFn)(uint8_t*, GfxCoord, const Src&, uint32_t);

template <GfxBlendMode M>
FillSpanFn fill_fn_for(Fmt f) {
    switch (f) {
    case Fmt::Rgb888:
        return fill_span_t<M, Fmt::Rgb888>;
    case Fmt::L8:
        return fill_span_t<M, Fmt::L8>;
    case Fmt::LayerArgb:
        return fill_span_t<M, Fmt::LayerArgb>;
    case Fmt::LayerAl:
        break;
    }
    return fill_span_t<M, Fmt::LayerAl>;
}

// Any blend value not listed takes the Normal instance, and fill_fn_for sends any unlisted format
// to LayerAl.
FillSpanFn fill_fn(const GfxDrawCtx* ctx) {
    switch (ctx->blend) {
    case GfxBlendModeAdditive:
        return fill_fn_for<GfxBlendModeAdditive>(ctx->format);
    case GfxBlendModeSubtractive:
        return fill_fn_for<GfxBlendModeSubtractive>(ctx->format);
    case GfxBlendModeMultiply:
        return fill_fn_for<GfxBlendModeMultiply>(ctx->format);
    case GfxBlendModeDifference:
        return fill_fn_for<GfxBlendModeDifference>(ctx->format);
    case GfxBlendModeNormal:
        break;
    }
    return fill_fn_for<GfxBlendModeNormal>(ctx->format);
}

// One pixel row of decoded image pixels (straight alpha).
struct Px {
    // a is straight alpha. blend_row_t skips a pixel whose a is 0 and passes any other a to put as
    // the coverage.
    uint8_t b, g, r, a;
};

// Blends n decoded pixels onto consecutive destination pixels, using each pixel's own alpha as
// coverage. Grey targets get a luminance computed per pixel.
template <GfxBlendMode M, Fmt F>
void blend_row_t(uint8_t* p, const Px* px, GfxCoord n) {
    for (GfxCoord i = 0; i < n; i++, p += kPxSize<F>) {
        if (px[i].a == 0) {
            continue;
        }
        Src s{px[i].b, px[i].g, px[i].r, 0};
        if constexpr (kGrey<F>) {
            // The weights 77, 150 and 29 sum to 256, so the shift divides. White stays 255 and
            // black stays 0.
            s.l = (uint8_t)((77u * s.r + 150u * s.g + 29u * s.b) >> 8);
        }
        put<M, F>(p, s, px[i].a);
    }
}

typedef void (*BlendRowFn)(uint8_t*, const Px*, GfxCoord);

template <GfxBlendMode M>
BlendRowFn row_fn_for(Fmt f) {
    switch (f) {
    case Fmt::Rgb888:
        return blend_row_t<M, Fmt::Rgb888>;
    case Fmt::L8:
        return blend_row_t<M, Fmt::L8>;
    case Fmt::LayerArgb:
        return blend_row_t<M, Fmt::LayerArgb>;
    case Fmt::LayerAl:
        break;
    }
    return blend_row_t<M, Fmt::LayerAl>;
}

BlendRowFn row_fn(const GfxDrawCtx* ctx) {
    switch (ctx->blend) {
    case GfxBlendModeAdditive:
        return row_fn_for<GfxBlendModeAdditive>(ctx->format);
    case GfxBlendModeSubtractive:
        return row_fn_for<GfxBlendModeSubtractive>(ctx->format);
    case GfxBlendModeMultiply:
        return row_fn_for<GfxBlendModeMultiply>(ctx->format);
    case GfxBlendModeDifference:
        return row_fn_for<GfxBlendModeDifference>(ctx->format);
    case GfxBlendModeNormal:
        break;
    }
    return row_fn_for<GfxBlendModeNormal>(ctx->format);
}

// Floor of the square root, found digit by digit. bit starts at the highest power of four not
// above v. For example, v = 10: bit 4 gives v = 6 and r = 4; bit 1 gives v = 1 and r = 3; the
// result is 3. v = 0 returns 0.
uint32_t isqrt(uint32_t v) {
    uint32_t r = 0;
    uint32_t bit = 1u << 30;
    while (bit > v) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

inline uint8_t* px_at(const GfxDrawCtx* ctx, GfxCoord x, GfxCoord y) {
    // Byte address of (x, y) in a buffer whose top-left pixel is (buf_x, buf_y). A layer buffer
    // covers only its clip, so its buf_x and buf_y are the clip's corner.
    return ctx->buffer + (uint32_t)(y - ctx->buf_y) * ctx->stride + (uint32_t)(x - ctx->buf_x) * ctx->px_size;
}

// Limits a row span to the clip and the rounded clip; false when nothing is left.
inline bool span_clip(const GfxDrawCtx* ctx, GfxCoord y, GfxCoord* x1, GfxCoord* x2) {
    // Only x is clipped here. Every caller walks y inside an area already intersected with
    // ctx->clip.
    if (*x1 < ctx->clip.x1) {
        *x1 = ctx->clip.x1;
    }
    if (*x2 > ctx->clip.x2) {
        *x2 = ctx->clip.x2;
    }
    if (ctx->round_clip) {
        const GfxArea* ra = &ctx->round_area;
        // Rows above or below the rounded area are cut entirely.
        if (y < ra->y1 || y > ra->y2) {
            return false;
        }
        const GfxCoord r = ctx->round_radius;
        GfxCoord inset = 0;
        // Rows within r of the top are measured from the top edge, and rows within r of the bottom
        // from the bottom edge. Middle rows keep an inset of 0.
        if (y - ra->y1 < r) {
            inset = gfx_draw_corner_inset(r, y - ra->y1);
        } else if (ra->y2 - y < r) {
            inset = gfx_draw_corner_inset(r, ra->y2 - y);
        }
        if (*x1 < ra->x1 + inset) {
            *x1 = ra->x1 + inset;
        }
        if (*x2 > ra->x2 - inset) {
            *x2 = ra->x2 - inset;
        }
    }
    return *x1 <= *x2;
}

} // namespace

// Pixels to trim from each end of a row that is `row` rows from the nearest top or bottom edge of
// a box with corner radius `radius`. A zero or negative radius, a negative row, or a row at least
// radius away gives 0.
GfxCoord gfx_draw_corner_inset(GfxCoord radius, GfxCoord row) {
    if (radius <= 0 || row >= radius || row < 0) {
        return 0;
    }
    // Pixel centres inside the circle: doubled units keep the half-pixel offsets integral.
    const int32_t dy = 2 * radius - 2 * row - 1;
    // dx is the doubled width of the circle's chord through this row's pixel centres: sqrt((2r)² −
    // dy²).
    const int32_t dx = (int32_t)isqrt((uint32_t)(4 * radius * radius - dy * dy));
    // For example, radius 4: row 0 gives dy = 7, isqrt(15) = 3 and inset 2. Row 1 gives isqrt(39)
    // = 6 and inset 1. Row 3 gives isqrt(63) = 7 and inset 0.
    const int32_t inset = (2 * radius - dx) / 2;
    return inset > 0 ? inset : 0;
}

GfxCoord gfx_draw_clamp_radius(const GfxArea* area, GfxCoord radius) {
    const GfxCoord w = gfx_area_width(area);
    const GfxCoord h = gfx_area_height(area);
    // For example, a 10 × 6 box asking for radius 5 gets radius 3. A negative radius becomes 0.
    const GfxCoord half = (w < h ? w : h) / 2;
    if (radius > half) {
        radius = half;
    }
    return radius < 0 ? 0 : radius;
}

void gfx_draw_rect(GfxDrawCtx* ctx, const GfxArea* area, GfxColor color, GfxOpa opa, GfxCoord radius,
                   GfxGradDir grad_dir, GfxColor grad_color) {
    // Call opacity times context opacity; when the product is 0 nothing is drawn.
    const uint32_t a = opa_mul(opa, ctx->opa);
    GfxArea draw;
    if (a == 0 || !gfx_area_intersect(&draw, area, &ctx->clip)) {
        return;
    }
    // The radius and insets come from the full area, not the clipped one, so a partly clipped
    // rectangle keeps its corners where they were.
    const GfxCoord r = gfx_draw_clamp_radius(area, radius);
    const FillSpanFn fill = fill_fn(ctx);
    // Only a horizontal gradient between two different colours is drawn per pixel. Every other
    // case fills whole spans with `color`.
    const bool grad = grad_dir == GfxGradDirHor && !gfx_color_eq(color, grad_color);
    const Src plain = make_src(color);
    const GfxCoord w = gfx_area_width(area);
    for (GfxCoord y = draw.y1; y <= draw.y2; y++) {
        GfxCoord x1 = draw.x1;
        GfxCoord x2 = draw.x2;
        GfxCoord inset = 0;
        if (y - area->y1 < r) {
            inset = gfx_draw_corner_inset(r, y - area->y1);
        } else if (area->y2 - y < r) {
            inset = gfx_draw_corner_inset(r, area->y2 - y);
        }
        if (x1 < area->x1 + inset) {
            x1 = area->x1 + inset;
        }
        if (x2 > area->x2 - inset) {
            x2 = area->x2 - inset;
        }
        if (!span_clip(ctx, y, &x1, &x2)) {
            continue;
        }
        uint8_t* p = px_at(ctx, x1, y);
        if (!grad) {
            fill(p, x2 - x1 + 1, plain, a);
            continue;
        }
        const uint32_t step = ctx->px_size;
        for (GfxCoord x = x1; x <= x2; x++, p += step) {
            // The ratio runs from 0 at the area's left column to 255 at its right column, across
            // the full width and not the clipped span. For example, w = 5 gives 0, 63, 127, 191,
            // 255. A one-column area always gives 0.
            const uint32_t ratio = w > 1 ? (uint32_t)((x - area->x1) * 255 / (w - 1)) : 0u;
            fill(p, 1, make_src(gfx_color_mix(grad_color, color, (uint8_t)ratio)), a);
        }
    }
}

// Draws a glyph stored as a 1-bit bitmap with its top-left pixel at (x, y). Each set bit is
// painted in `color` at the combined opacity. Clear bits leave the target untouched.
void gfx_draw_glyph(GfxDrawCtx* ctx, const GfxFont* font, const GfxGlyph* glyph, GfxCoord x, GfxCoord y,
                    GfxColor color, GfxOpa opa) {
    const uint32_t a = opa_mul(opa, ctx->opa);
    if (a == 0 || glyph->box_w == 0 || glyph->box_h == 0) {
        return;
    }
    const GfxArea box = {x, y, x + glyph->box_w - 1, y + glyph->box_h - 1};
    GfxArea draw;
    if (!gfx_area_intersect(&draw, &box, &ctx->clip)) {
        return;
    }
    const Src s = make_src(color);
    const FillSpanFn fill = fill_fn(ctx);
    // Glyph rows are padded to whole bytes. For example, a 10-pixel-wide box uses 2 bytes per row.
    const uint32_t row_bytes = (glyph->box_w + 7u) / 8u;
    const uint8_t* bits = font->bitmap + glyph->bitmap_offset;
    // Opaque normal glyph pixels on a display frame are plain stores.
    const bool fast = ctx->blend == GfxBlendModeNormal && a == 255u &&
                      (ctx->format == Fmt::Rgb888 || ctx->format == Fmt::L8);
    const bool grey = ctx->format == Fmt::L8;
    const uint32_t step = ctx->px_size;
    for (GfxCoord yy = draw.y1; yy <= draw.y2; yy++) {
        GfxCoord x1 = draw.x1;
        GfxCoord x2 = draw.x2;
        if (!span_clip(ctx, yy, &x1, &x2)) {
            continue;
        }
        // draw lies inside the glyph box, so yy − y is never negative.
        const uint8_t* row = bits + (uint32_t)(yy - y) * row_bytes;
        uint8_t* p = px_at(ctx, x1, yy);
        for (GfxCoord xx = x1; xx <= x2; xx++, p += step) {
            const uint32_t bx = (uint32_t)(xx - x);
            // Pixel bx is in byte bx / 8, with the leftmost pixel in the high bit.
            if (((row[bx >> 3] >> (7u - (bx & 7u))) & 1u) == 0) {
                continue;
            }
            // The fast branch does the same stores as fill_span_t's opaque Normal path, without
            // the call per pixel.
            if (!fast) {
                fill(p, 1, s, a);
            } else if (grey) {
                p[0] = s.l;
            } else {
                p[0] = s.b;
                p[1] = s.g;
                p[2] = s.r;
            }
        }
    }
}

// Source columns under dest pixels first .. first + n - 1 of a box dw wide showing w source columns:
// ((2i + 1) × w) / (2 × dw), stepped without a division per pixel.
static void map_columns(uint32_t first, uint32_t n, uint32_t w, uint32_t dw, uint32_t* out) {
    const uint64_t den = 2ull * dw;
    const uint64_t num = (2ull * first + 1u) * w;
    uint64_t q = num / den;
    uint64_t r = num % den;
    for (uint32_t i = 0; i < n; i++) {
        out[i] = (uint32_t)q;
        r += 2ull * w;
        while (r >= den) {
            r -= den;
            q++;
        }
    }
}

// Formats whose every pixel is opaque.
static bool is_opaque_format(GfxColorFormat cf) {
    return cf == GfxColorFormatRgb888 || cf == GfxColorFormatL8 || cf == GfxColorFormatXrgb8888 ||
           cf == GfxColorFormatRgb565;
}

namespace {

// One opaque source pixel as B, G, R.
template <GfxColorFormat CF>
inline void read_opaque(const uint8_t* row, uint32_t sx, uint8_t* b, uint8_t* g, uint8_t* r) {
    // Rgb888 and Xrgb8888 keep B, G, R in their first three bytes, and Xrgb8888 ignores the
    // fourth. The last branch reads RGB565 as a little-endian 16-bit word.
    if constexpr (CF == GfxColorFormatRgb888) {
        *b = row[sx * 3];
        *g = row[sx * 3 + 1];
        *r = row[sx * 3 + 2];
    } else if constexpr (CF == GfxColorFormatXrgb8888) {
        *b = row[sx * 4];
        *g = row[sx * 4 + 1];
        *r = row[sx * 4 + 2];
    } else if constexpr (CF == GfxColorFormatL8) {
        *b = *g = *r = row[sx];
    } else {
        const uint32_t v = row[sx * 2] | (row[sx * 2 + 1] << 8u);
        const uint32_t r5 = (v >> 11u) & 0x1Fu;
        const uint32_t g6 = (v >> 5u) & 0x3Fu;
        const uint32_t b5 = v & 0x1Fu;
        *b = (uint8_t)((b5 << 3u) | (b5 >> 2u));
        *g = (uint8_t)((g6 << 2u) | (g6 >> 4u));
        *r = (uint8_t)((r5 << 3u) | (r5 >> 2u));
    }
}

// Display pixels first .. first + n - 1 of a row of a picture dw wide showing source row `row` (w pixels):
// each takes the source pixel under its centre, read once however often it repeats.
template <GfxColorFormat CF, bool L8>
void replace_row_t(const uint8_t* row, uint32_t w, uint32_t first, uint32_t n, uint32_t dw, uint8_t* out) {
    // The same stepping as map_columns, with the source read folded into the loop. An enlarged
    // picture reads each source pixel once for the whole run of display pixels that repeat it.
    const uint64_t den = 2ull * dw;
    const uint64_t step = 2ull * w;
    uint64_t num = (2ull * first + 1u) * w;
    uint32_t sx = (uint32_t)(num / den);
    uint64_t rem = num % den;
    // No column has been read yet, so the first display pixel always reads.
    uint32_t read = UINT32_MAX;
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t l = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (sx != read) {
            read_opaque<CF>(row, sx, &b, &g, &r);
            l = (uint8_t)((77u * r + 150u * g + 29u * b) >> 8);
            read = sx;
        }
        if constexpr (L8) {
            out[i] = l;
        } else {
            out[i * 3] = b;
            out[i * 3 + 1] = g;
            out[i * 3 + 2] = r;
        }
        rem += step;
        while (rem >= den) {
            rem -= den;
            sx++;
        }
    }
}

// The image code reaches this only when is_opaque_format holds, so these four formats are the only
// ones that arrive here.
template <bool L8>
void replace_row_for(const GfxImageDsc* dsc, const uint8_t* row, uint32_t first, uint32_t n, uint32_t dw,
                     uint8_t* out) {
    switch (dsc->cf) {
    case GfxColorFormatRgb888:
        replace_row_t<GfxColorFormatRgb888, L8>(row, dsc->w, first, n, dw, out);
        break;
    case GfxColorFormatXrgb8888:
        replace_row_t<GfxColorFormatXrgb8888, L8>(row, dsc->w, first, n, dw, out);
        break;
    case GfxColorFormatL8:
        replace_row_t<GfxColorFormatL8, L8>(row, dsc->w, first, n, dw, out);
        break;
    default: // RGB565
        replace_row_t<GfxColorFormatRgb565, L8>(row, dsc->w, first, n, dw, out);
        break;
    }
}

// Writes an opaque picture's row over a display row (RGB888 or L8): first is the column within the picture.
void replace_row(const GfxDrawCtx* ctx, const GfxImageDsc* dsc, uint32_t sy, GfxCoord first, GfxCoord n,
                 uint32_t dw, uint8_t* out) {
    // Unlike decode_row, no palette size is added to the row start.
    const uint8_t* row = dsc->data + (size_t)sy * dsc->stride;
    if (ctx->format == Fmt::L8) {
        replace_row_for<true>(dsc, row, (uint32_t)first, (uint32_t)n, dw, out);
    } else {
        replace_row_for<false>(dsc, row, (uint32_t)first, (uint32_t)n, dw, out);
    }
}

} // namespace

// Decodes the source pixels cols[0 .. n-1] of row sy into out.
static void decode_row(const GfxImageDsc* dsc, uint32_t sy, const uint32_t* cols, Px* out, GfxCoord n) {
    const uint8_t* data = dsc->data + gfx_color_format_palette_size(dsc->cf) + (size_t)sy * dsc->stride;
    for (GfxCoord i = 0; i < n; i++) {
        const uint32_t sx = cols[i];
        Px& o = out[i];
        // Only neighbouring columns are compared. That is enough because mapped columns never
        // decrease along the row.
        if (i > 0 && sx == cols[i - 1]) { // an enlarged picture repeats its pixels
            o = out[i - 1];
            continue;
        }
        switch (dsc->cf) {
        case GfxColorFormatRgb888:
            o = Px{data[sx * 3], data[sx * 3 + 1], data[sx * 3 + 2], 255};
            break;
        case GfxColorFormatL8:
            o = Px{data[sx], data[sx], data[sx], 255};
            break;
        case GfxColorFormatI1: {
            // Bits are read MSB first, the same way as glyph bitmaps.
            const uint32_t idx = (data[sx >> 3] >> (7u - (sx & 7u))) & 1u;
            const uint8_t* pal = dsc->data + idx * 4u;
            o = Px{pal[0], pal[1], pal[2], pal[3]};
            break;
        }
        case GfxColorFormatArgb8888:
            o = Px{data[sx * 4], data[sx * 4 + 1], data[sx * 4 + 2], data[sx * 4 + 3]};
            break;
        case GfxColorFormatXrgb8888:
            o = Px{data[sx * 4], data[sx * 4 + 1], data[sx * 4 + 2], 255};
            break;
        case GfxColorFormatArgb8888Premultiplied: {
            const uint32_t al = data[sx * 4 + 3];
            if (al == 0) {
                o = Px{0, 0, 0, 0};
            } else {
                o = Px{unpremultiply(data[sx * 4], al), unpremultiply(data[sx * 4 + 1], al),
                       unpremultiply(data[sx * 4 + 2], al), (uint8_t)al};
            }
            break;
        }
        default: {
            const GfxPixel gp = gfx_image_dsc_get_pixel(dsc, sx, sy);
            o = Px{gp.b, gp.g, gp.r, gp.a};
            break;
        }
        }
    }
}

// Uses one of three paths. A straight memcpy handles an unscaled, same-format, opaque Normal draw.
// The row-replacing path handles opaque sources drawn opaquely in Normal mode onto a display
// format. All else decodes 128-pixel chunks, applies recolour and opacity, then blends. Scaling
// picks the nearest source pixel under each display pixel's centre.
void gfx_draw_image(GfxDrawCtx* ctx, const GfxImageDsc* dsc, const GfxArea* dest, GfxOpa opa,
                    GfxColor recolor, GfxOpa recolor_opa) {
    const uint32_t a = opa_mul(opa, ctx->opa);
    GfxArea draw;
    if (a == 0 || gfx_area_is_empty(dest) || !gfx_image_dsc_is_valid(dsc) ||
        !gfx_area_intersect(&draw, dest, &ctx->clip)) {
        return;
    }
    const uint32_t dw = (uint32_t)gfx_area_width(dest);
    const uint32_t dh = (uint32_t)gfx_area_height(dest);
    const bool unscaled = dw == dsc->w && dh == dsc->h;
    const bool copy = unscaled && a == 255u && recolor_opa == 0 && ctx->blend == GfxBlendModeNormal &&
                      ((ctx->format == Fmt::Rgb888 && dsc->cf == GfxColorFormatRgb888) ||
                       (ctx->format == Fmt::L8 && dsc->cf == GfxColorFormatL8));
    // An opaque picture drawn normally replaces what is below: a display row that shows the same source
    // row over the same span as the row above it is a copy of that row.
    const bool replace = !copy && a == 255u && recolor_opa == 0 && ctx->blend == GfxBlendModeNormal &&
                         (ctx->format == Fmt::Rgb888 || ctx->format == Fmt::L8) && is_opaque_format(dsc->cf);
    // In the copy path the source format equals the display format, so the display pixel size also
    // steps through the source.
    const uint32_t size = ctx->px_size;
    const BlendRowFn blend = row_fn(ctx);
    // Chunks bound the stack arrays. Longer rows are handled in pieces, each mapped from its own
    // first column.
    constexpr GfxCoord kChunk = 128;
    Px row[kChunk];
    uint32_t cols[kChunk];
    GfxCoord last_y = 0;
    GfxCoord last_x1 = 0;
    // last_x2 = -1 and last_sy = UINT32_MAX ensure the first row never matches.
    GfxCoord last_x2 = -1;
    uint32_t last_sy = UINT32_MAX;
    for (GfxCoord yy = draw.y1; yy <= draw.y2; yy++) {
        GfxCoord x1 = draw.x1;
        GfxCoord x2 = draw.x2;
        if (!span_clip(ctx, yy, &x1, &x2)) {
            continue;
        }
        // Source row under the centre of display row yy. For example, dh = 4 and h = 2 give rows
        // 0, 0, 1, 1.
        const uint32_t sy = (uint32_t)(((2ull * (uint32_t)(yy - dest->y1) + 1u) * dsc->h) / (2ull * dh));
        if (copy) {
            const uint8_t* src = dsc->data + (size_t)sy * dsc->stride + (size_t)(x1 - dest->x1) * size;
            memcpy(px_at(ctx, x1, yy), src, (size_t)(x2 - x1 + 1) * size);
            continue;
        }
        // When a picture is enlarged vertically, neighbouring display rows show the same source
        // row. The row last written is copied rather than decoded again. This relies on that row
        // already holding the final pixels, which only the replace path guarantees.
        if (replace && sy == last_sy && x1 == last_x1 && x2 == last_x2) {
            memcpy(px_at(ctx, x1, yy), px_at(ctx, x1, last_y), (size_t)(x2 - x1 + 1) * size);
            last_y = yy;
            continue;
        }
        // The general path also updates these fields, but they are only read when replace holds.
        last_y = yy;
        last_x1 = x1;
        last_x2 = x2;
        last_sy = sy;
        if (replace) {
            replace_row(ctx, dsc, sy, x1 - dest->x1, x2 - x1 + 1, dw, px_at(ctx, x1, yy));
            continue;
        }
        for (GfxCoord cx = x1; cx <= x2; cx += kChunk) {
            const GfxCoord n = x2 - cx + 1 < kChunk ? x2 - cx + 1 : kChunk;
            map_columns((uint32_t)(cx - dest->x1), (uint32_t)n, dsc->w, dw, cols);
            decode_row(dsc, sy, cols, row, n);
            for (GfxCoord i = 0; i < n; i++) {
                Px& p = row[i];
                if (recolor_opa != 0) {
                    // Each channel is pulled toward the recolour by recolor_opa; alpha is
                    // unchanged.
                    p.b = mix(recolor.blue, p.b, recolor_opa);
                    p.g = mix(recolor.green, p.g, recolor_opa);
                    p.r = mix(recolor.red, p.r, recolor_opa);
                }
                if (a != 255u) {
                    // The combined opacity scales each pixel's own alpha.
                    p.a = opa_mul(p.a, a);
                }
            }
            blend(px_at(ctx, cx, yy), row, n);
        }
    }
}

// Draws a vertical bar on the object's right edge, sized and placed by the scroll state. Active
// mode shows it only after a recent scroll. On mode shows it even when there is nothing to scroll.
// Any other mode hides it then.
static void draw_scrollbar(GfxObj* obj, GfxDrawCtx* ctx) {
    const GfxStyleValues* s = &obj->style;
    if (obj->scrollbar_mode == GfxScrollbarModeOff || (obj->flags & GfxObjFlagScrollable) == 0 ||
        s->scrollbar_width <= 0 || s->scrollbar_opa == 0) {
        return;
    }
    if (obj->scrollbar_mode == GfxScrollbarModeActive && !obj->scrolled_recently) {
        return;
    }
    const GfxCoord max_y = gfx_scroll_max_y(obj);
    if (max_y <= 0 && obj->scrollbar_mode != GfxScrollbarModeOn) {
        return;
    }
    const GfxCoord h = gfx_area_height(&obj->coords);
    if (h <= 0) {
        return;
    }
    const GfxCoord total = h + max_y;
    // The bar is sized by the visible share of the content. For example, h = 100 and max_y = 300
    // give total 400 and len 25. scroll_y = 150 then puts the bar at (75 × 150) / 300 = 37.
    GfxCoord len = (GfxCoord)((int64_t)h * h / total);
    if (len < 1) {
        len = 1;
    }
    // Scrolled past either end (a scroll without bounds, or content that shrank): the bar stops at the
    // object's edge instead of leaving it.
    GfxCoord pos = max_y > 0 ? (GfxCoord)((int64_t)(h - len) * obj->scroll_y / max_y) : 0;
    pos = pos < 0 ? 0 : (pos > h - len ? h - len : pos);
    GfxArea bar;
    bar.x2 = obj->coords.x2;
    bar.x1 = bar.x2 - s->scrollbar_width + 1;
    bar.y1 = obj->coords.y1 + pos;
    bar.y2 = bar.y1 + len - 1;
    // The bar has square corners and no gradient, and it blends with the context's current mode.
    gfx_draw_rect(ctx, &bar, s->scrollbar_color, s->scrollbar_opa, 0, GfxGradDirNone, s->scrollbar_color);
}

// Background, the class's own drawing, the children and the scrollbar, clipped to `clip` (the object's box
// within what is being drawn).
static void draw_content(GfxObj* obj, GfxDrawCtx* ctx, const GfxArea* clip) {
    const GfxStyleValues* s = &obj->style;
    if (s->bg_opa != 0) {
        // The background is drawn before ctx->clip is narrowed. Its area intersected with the
        // caller's clip is the same as `clip`.
        gfx_draw_rect(ctx, &obj->coords, s->bg_color, s->bg_opa, s->radius, s->bg_grad_dir, s->bg_grad_color);
    }
    ctx->clip = *clip;
    GfxDrawCb draw = gfx_class_draw(obj->cls);
    if (draw != nullptr) {
        draw(obj, ctx);
    }
    if (obj->child_count == 0) {
        return;
    }
    // The rounded clip is saved so this object's corner clipping reaches only its children.
    // Siblings and the scrollbar are drawn without it. An already active rounded clip is kept, so
    // the outermost rounded object sets the corner clip for everything inside it.
    const bool round_clip = ctx->round_clip;
    const GfxArea round_area = ctx->round_area;
    const GfxCoord round_radius = ctx->round_radius;
    if (s->clip_corner && s->radius > 0 && !ctx->round_clip) {
        ctx->round_clip = true;
        ctx->round_area = obj->coords;
        ctx->round_radius = gfx_draw_clamp_radius(&obj->coords, s->radius);
    }
    for (uint32_t i = 0; i < obj->child_count; i++) {
        // Each child starts from this object's clip.
        ctx->clip = *clip;
        gfx_draw_obj(obj->children[i], ctx);
    }
    ctx->clip = *clip;
    ctx->round_clip = round_clip;
    ctx->round_area = round_area;
    ctx->round_radius = round_radius;
    // The scrollbar is drawn last, over the children, and after the rounded clip is restored.
    draw_scrollbar(obj, ctx);
}

// Heap a layer leaves free for the rest of the system.
constexpr size_t kLayerHeapReserve = 8192;

// An object with a blend mode: it and its children are drawn into a transparent layer first, which is then
// blended as one picture onto what lies below, with the object's opacity. So a label in a subtractive box
// is part of the box's picture, not subtracted on its own.
static void draw_layered(GfxObj* obj, GfxDrawCtx* ctx, const GfxArea* clip, GfxOpa opa) {
    // Grey displays, and layers nested in a grey layer, get a one-channel layer with alpha. All
    // others get a BGRA layer.
    const bool grey = ctx->format == Fmt::L8 || ctx->format == Fmt::LayerAl;
    GfxDrawCtx layer = *ctx;
    layer.format = grey ? Fmt::LayerAl : Fmt::LayerArgb;
    layer.px_size = (uint8_t)px_size(layer.format);
    const uint32_t w = (uint32_t)gfx_area_width(clip);
    const uint32_t h = (uint32_t)gfx_area_height(clip);
    // The layer covers only the clip area. buf_x and buf_y below let px_at keep using screen
    // coordinates.
    layer.stride = w * layer.px_size;
    const size_t size = (size_t)layer.stride * h; // at most the area being redrawn
    if (size + kLayerHeapReserve > memmgr_heap_get_max_free_block()) {
        // A failed allocation would stop the device: without the room, the object and its children blend
        // one drawing step at a time instead.
        const GfxDrawCtx saved = *ctx;
        // In this fallback each drawing step applies the object's blend mode and the combined
        // opacity directly to the target.
        ctx->opa = opa;
        ctx->blend = obj->style.blend_mode;
        draw_content(obj, ctx, clip);
        *ctx = saved;
        return;
    }
    layer.buffer = static_cast<uint8_t*>(kivo_malloc(size)); // zero-filled: fully transparent
    layer.buf_x = clip->x1;
    layer.buf_y = clip->y1;
    layer.clip = *clip;
    // Content goes into the layer at full opacity and in Normal mode. The object's opacity and
    // blend mode are applied once, at compositing.
    layer.opa = GFX_OPA_COVER;
    layer.blend = GfxBlendModeNormal;
    draw_content(obj, &layer, clip);

    const GfxDrawCtx saved = *ctx;
    ctx->blend = obj->style.blend_mode;
    const BlendRowFn blend = row_fn(ctx);
    constexpr uint32_t kChunk = 128;
    Px row[kChunk];
    // Each layer row is turned back into straight-alpha pixels in chunks, with the object's
    // opacity folded into alpha. The result is blended onto the target with the object's mode.
    // Empty layer pixels get alpha 0, which blend_row_t skips.
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t* src = layer.buffer + (size_t)y * layer.stride;
        for (uint32_t x0 = 0; x0 < w; x0 += kChunk) {
            const uint32_t n = w - x0 < kChunk ? w - x0 : kChunk;
            for (uint32_t i = 0; i < n; i++) {
                const uint8_t* p = src + (size_t)(x0 + i) * (grey ? 2u : 4u);
                const uint32_t alpha = grey ? p[1] : p[3];
                if (alpha == 0) {
                    row[i] = Px{0, 0, 0, 0};
                } else if (grey) {
                    const uint8_t l = unpremultiply(p[0], alpha);
                    row[i] = Px{l, l, l, opa_mul(alpha, opa)};
                } else {
                    row[i] = Px{unpremultiply(p[0], alpha), unpremultiply(p[1], alpha),
                                unpremultiply(p[2], alpha), opa_mul(alpha, opa)};
                }
            }
            blend(px_at(ctx, clip->x1 + (GfxCoord)x0, clip->y1 + (GfxCoord)y), row, (GfxCoord)n);
        }
    }
    // Restoring the context undoes the blend mode set for compositing.
    kivo_free(layer.buffer);
    *ctx = saved;
}

// Draws an object and its subtree. Hidden objects and objects outside the clip are skipped.
// Opacity multiplies down the tree. An object with a non-Normal blend mode is drawn through a
// layer. Otherwise the context is restored afterwards, so this object's opacity does not reach its
// siblings.
void gfx_draw_obj(GfxObj* obj, GfxDrawCtx* ctx) {
    if ((obj->flags & GfxObjFlagHidden) != 0) {
        return;
    }
    GfxArea clip;
    if (!gfx_area_intersect(&clip, &obj->coords, &ctx->clip)) {
        return;
    }
    const GfxOpa opa = opa_mul(ctx->opa, obj->style.opa);
    if (opa == 0) {
        return;
    }
    if (obj->style.blend_mode != GfxBlendModeNormal) {
        draw_layered(obj, ctx, &clip, opa);
        return;
    }
    const GfxDrawCtx saved = *ctx;
    ctx->opa = opa;
    draw_content(obj, ctx, &clip);
    *ctx = saved;
}
