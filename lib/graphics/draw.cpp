// SPDX-License-Identifier: Apache-2.0
#include "draw.h"

#include "graphics/color.h"

#include <string.h>

namespace {

// A source colour in both display forms.
struct Src {
    uint8_t b, g, r, l;
};

inline Src make_src(GfxColor c) {
    return Src{c.blue, c.green, c.red, gfx_color_luminance(c)};
}

inline uint8_t mix(uint8_t s, uint8_t d, uint32_t a) {
    return (uint8_t)((s * a + d * (255u - a) + 127u) / 255u);
}

inline uint8_t opa_mul(uint32_t a, uint32_t b) {
    return (uint8_t)((a * b + 127u) / 255u);
}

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

template <GfxBlendMode M, bool L8>
inline void put(uint8_t* p, const Src& s, uint32_t a) {
    if constexpr (L8) {
        const uint8_t t = blend_ch<M>(p[0], s.l);
        p[0] = a == 255u ? t : mix(t, p[0], a);
    } else {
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
    }
}

template <GfxBlendMode M, bool L8>
void fill_span_t(uint8_t* p, GfxCoord n, const Src& s, uint32_t a) {
    if constexpr (M == GfxBlendModeNormal) {
        if (a == 255u) {
            if constexpr (L8) {
                memset(p, s.l, (size_t)n);
            } else {
                for (GfxCoord i = 0; i < n; i++, p += 3) {
                    p[0] = s.b;
                    p[1] = s.g;
                    p[2] = s.r;
                }
            }
            return;
        }
    }
    for (GfxCoord i = 0; i < n; i++, p += (L8 ? 1 : 3)) {
        put<M, L8>(p, s, a);
    }
}

typedef void (*FillSpanFn)(uint8_t*, GfxCoord, const Src&, uint32_t);

template <bool L8>
FillSpanFn fill_fn(GfxBlendMode m) {
    switch (m) {
    case GfxBlendModeAdditive:
        return fill_span_t<GfxBlendModeAdditive, L8>;
    case GfxBlendModeSubtractive:
        return fill_span_t<GfxBlendModeSubtractive, L8>;
    case GfxBlendModeMultiply:
        return fill_span_t<GfxBlendModeMultiply, L8>;
    case GfxBlendModeDifference:
        return fill_span_t<GfxBlendModeDifference, L8>;
    default:
        return fill_span_t<GfxBlendModeNormal, L8>;
    }
}

inline FillSpanFn fill_fn(const GfxDrawCtx* ctx) {
    return ctx->l8 ? fill_fn<true>(ctx->blend) : fill_fn<false>(ctx->blend);
}

// One pixel row of decoded image pixels (straight alpha).
struct Px {
    uint8_t b, g, r, a;
};

template <GfxBlendMode M, bool L8>
void blend_row_t(uint8_t* p, const Px* px, GfxCoord n) {
    for (GfxCoord i = 0; i < n; i++, p += (L8 ? 1 : 3)) {
        if (px[i].a == 0) {
            continue;
        }
        Src s{px[i].b, px[i].g, px[i].r, 0};
        if constexpr (L8) {
            s.l = (uint8_t)((77u * s.r + 150u * s.g + 29u * s.b) >> 8);
        }
        put<M, L8>(p, s, px[i].a);
    }
}

typedef void (*BlendRowFn)(uint8_t*, const Px*, GfxCoord);

template <bool L8>
BlendRowFn row_fn(GfxBlendMode m) {
    switch (m) {
    case GfxBlendModeAdditive:
        return blend_row_t<GfxBlendModeAdditive, L8>;
    case GfxBlendModeSubtractive:
        return blend_row_t<GfxBlendModeSubtractive, L8>;
    case GfxBlendModeMultiply:
        return blend_row_t<GfxBlendModeMultiply, L8>;
    case GfxBlendModeDifference:
        return blend_row_t<GfxBlendModeDifference, L8>;
    default:
        return blend_row_t<GfxBlendModeNormal, L8>;
    }
}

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
    return ctx->buffer + (uint32_t)y * ctx->stride + (uint32_t)x * (ctx->l8 ? 1u : 3u);
}

// Limits a row span to the clip and the rounded clip; false when nothing is left.
inline bool span_clip(const GfxDrawCtx* ctx, GfxCoord y, GfxCoord* x1, GfxCoord* x2) {
    if (*x1 < ctx->clip.x1) {
        *x1 = ctx->clip.x1;
    }
    if (*x2 > ctx->clip.x2) {
        *x2 = ctx->clip.x2;
    }
    if (ctx->round_clip) {
        const GfxArea* ra = &ctx->round_area;
        if (y < ra->y1 || y > ra->y2) {
            return false;
        }
        const GfxCoord r = ctx->round_radius;
        GfxCoord inset = 0;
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

GfxCoord gfx_draw_corner_inset(GfxCoord radius, GfxCoord row) {
    if (radius <= 0 || row >= radius || row < 0) {
        return 0;
    }
    // Pixel centres inside the circle: doubled units keep the half-pixel offsets integral.
    const int32_t dy = 2 * radius - 2 * row - 1;
    const int32_t dx = (int32_t)isqrt((uint32_t)(4 * radius * radius - dy * dy));
    const int32_t inset = (2 * radius - dx) / 2;
    return inset > 0 ? inset : 0;
}

GfxCoord gfx_draw_clamp_radius(const GfxArea* area, GfxCoord radius) {
    const GfxCoord w = gfx_area_width(area);
    const GfxCoord h = gfx_area_height(area);
    const GfxCoord half = (w < h ? w : h) / 2;
    if (radius > half) {
        radius = half;
    }
    return radius < 0 ? 0 : radius;
}

void gfx_draw_rect(GfxDrawCtx* ctx, const GfxArea* area, GfxColor color, GfxOpa opa, GfxCoord radius,
                   GfxGradDir grad_dir, GfxColor grad_color) {
    const uint32_t a = opa_mul(opa, ctx->opa);
    GfxArea draw;
    if (a == 0 || !gfx_area_intersect(&draw, area, &ctx->clip)) {
        return;
    }
    const GfxCoord r = gfx_draw_clamp_radius(area, radius);
    const FillSpanFn fill = fill_fn(ctx);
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
        const uint32_t step = ctx->l8 ? 1u : 3u;
        for (GfxCoord x = x1; x <= x2; x++, p += step) {
            const uint32_t ratio = w > 1 ? (uint32_t)((x - area->x1) * 255 / (w - 1)) : 0u;
            fill(p, 1, make_src(gfx_color_mix(grad_color, color, (uint8_t)ratio)), a);
        }
    }
}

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
    const uint32_t row_bytes = (glyph->box_w + 7u) / 8u;
    const uint8_t* bits = font->bitmap + glyph->bitmap_offset;
    const bool fast = ctx->blend == GfxBlendModeNormal && a == 255u;
    for (GfxCoord yy = draw.y1; yy <= draw.y2; yy++) {
        GfxCoord x1 = draw.x1;
        GfxCoord x2 = draw.x2;
        if (!span_clip(ctx, yy, &x1, &x2)) {
            continue;
        }
        const uint8_t* row = bits + (uint32_t)(yy - y) * row_bytes;
        uint8_t* p = px_at(ctx, x1, yy);
        for (GfxCoord xx = x1; xx <= x2; xx++, p += ctx->l8 ? 1 : 3) {
            const uint32_t bx = (uint32_t)(xx - x);
            if (((row[bx >> 3] >> (7u - (bx & 7u))) & 1u) == 0) {
                continue;
            }
            if (fast) {
                if (ctx->l8) {
                    p[0] = s.l;
                } else {
                    p[0] = s.b;
                    p[1] = s.g;
                    p[2] = s.r;
                }
            } else {
                fill(p, 1, s, a);
            }
        }
    }
}

bool gfx_image_dsc_fits(const GfxImageDsc* dsc) {
    const uint64_t palette = gfx_color_format_palette_size(dsc->cf);
    const uint64_t min_stride = gfx_color_format_min_stride(dsc->cf, dsc->w);
    if (dsc->data == nullptr || dsc->w == 0 || dsc->h == 0 || dsc->stride < min_stride) {
        return false;
    }
    return palette + (uint64_t)dsc->stride * (dsc->h - 1u) + min_stride <= dsc->data_size;
}

// Decodes source pixels sx0 .. sx0 + n - 1 of row sy, each repeated `scale` times from pixel `skip` of
// the first one on, into out (at most n_out pixels).
static void decode_row(const GfxImageDsc* dsc, uint32_t sy, GfxCoord first_dx, uint32_t scale, Px* out,
                       GfxCoord n_out) {
    const uint8_t* data = dsc->data + gfx_color_format_palette_size(dsc->cf) + (size_t)sy * dsc->stride;
    for (GfxCoord i = 0; i < n_out; i++) {
        const uint32_t sx = (uint32_t)(first_dx + i) / scale;
        Px& o = out[i];
        switch (dsc->cf) {
        case GfxColorFormatRgb888:
            o = Px{data[sx * 3], data[sx * 3 + 1], data[sx * 3 + 2], 255};
            break;
        case GfxColorFormatL8:
            o = Px{data[sx], data[sx], data[sx], 255};
            break;
        case GfxColorFormatI1: {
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
                auto un = [al](uint32_t c) {
                    const uint32_t v = (c * 255u + al / 2u) / al;
                    return (uint8_t)(v > 255u ? 255u : v);
                };
                o = Px{un(data[sx * 4]), un(data[sx * 4 + 1]), un(data[sx * 4 + 2]), (uint8_t)al};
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

void gfx_draw_image(GfxDrawCtx* ctx, const GfxImageDsc* dsc, GfxCoord x, GfxCoord y, uint8_t scale,
                    GfxOpa opa, GfxColor recolor, GfxOpa recolor_opa) {
    const uint32_t a = opa_mul(opa, ctx->opa);
    if (a == 0 || scale == 0 || !gfx_image_dsc_fits(dsc)) {
        return;
    }
    const GfxArea box = {x, y, x + dsc->w * scale - 1, y + dsc->h * scale - 1};
    GfxArea draw;
    if (!gfx_area_intersect(&draw, &box, &ctx->clip)) {
        return;
    }
    const GfxColorFormat display_cf = ctx->l8 ? GfxColorFormatL8 : GfxColorFormatRgb888;
    const bool copy = dsc->cf == display_cf && scale == 1 && a == 255u && recolor_opa == 0 &&
                      ctx->blend == GfxBlendModeNormal;
    const uint32_t px_size = ctx->l8 ? 1u : 3u;
    const BlendRowFn blend = ctx->l8 ? row_fn<true>(ctx->blend) : row_fn<false>(ctx->blend);
    constexpr GfxCoord kChunk = 128;
    Px row[kChunk];
    for (GfxCoord yy = draw.y1; yy <= draw.y2; yy++) {
        GfxCoord x1 = draw.x1;
        GfxCoord x2 = draw.x2;
        if (!span_clip(ctx, yy, &x1, &x2)) {
            continue;
        }
        const uint32_t sy = (uint32_t)(yy - y) / scale;
        if (copy) {
            const uint8_t* src = dsc->data + (size_t)sy * dsc->stride + (size_t)(x1 - x) * px_size;
            memcpy(px_at(ctx, x1, yy), src, (size_t)(x2 - x1 + 1) * px_size);
            continue;
        }
        for (GfxCoord cx = x1; cx <= x2; cx += kChunk) {
            const GfxCoord n = x2 - cx + 1 < kChunk ? x2 - cx + 1 : kChunk;
            decode_row(dsc, sy, cx - x, scale, row, n);
            for (GfxCoord i = 0; i < n; i++) {
                Px& p = row[i];
                if (recolor_opa != 0) {
                    p.b = mix(recolor.blue, p.b, recolor_opa);
                    p.g = mix(recolor.green, p.g, recolor_opa);
                    p.r = mix(recolor.red, p.r, recolor_opa);
                }
                if (a != 255u) {
                    p.a = opa_mul(p.a, a);
                }
            }
            blend(px_at(ctx, cx, yy), row, n);
        }
    }
}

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
    const GfxCoord total = h + max_y;
    GfxCoord len = (GfxCoord)((int64_t)h * h / total);
    if (len < 1) {
        len = 1;
    }
    const GfxCoord pos = max_y > 0 ? (GfxCoord)((int64_t)(h - len) * obj->scroll_y / max_y) : 0;
    GfxArea bar;
    bar.x2 = obj->coords.x2;
    bar.x1 = bar.x2 - s->scrollbar_width + 1;
    bar.y1 = obj->coords.y1 + (pos < 0 ? 0 : pos);
    bar.y2 = bar.y1 + len - 1;
    gfx_draw_rect(ctx, &bar, s->scrollbar_color, s->scrollbar_opa, 0, GfxGradDirNone, s->scrollbar_color);
}

void gfx_draw_obj(GfxObj* obj, GfxDrawCtx* ctx) {
    if ((obj->flags & GfxObjFlagHidden) != 0) {
        return;
    }
    GfxArea clip;
    if (!gfx_area_intersect(&clip, &obj->coords, &ctx->clip)) {
        return;
    }
    const GfxStyleValues* s = &obj->style;
    const GfxDrawCtx saved = *ctx;
    ctx->opa = opa_mul(ctx->opa, s->opa);
    if (ctx->opa == 0) {
        *ctx = saved;
        return;
    }
    if (s->blend_mode != GfxBlendModeNormal) {
        ctx->blend = s->blend_mode;
    }
    if (s->bg_opa != 0) {
        gfx_draw_rect(ctx, &obj->coords, s->bg_color, s->bg_opa, s->radius, s->bg_grad_dir, s->bg_grad_color);
    }
    ctx->clip = clip;
    GfxDrawCb draw = gfx_class_draw(obj->cls);
    if (draw != nullptr) {
        draw(obj, ctx);
    }
    if (obj->child_count > 0) {
        if (s->clip_corner && s->radius > 0 && !ctx->round_clip) {
            ctx->round_clip = true;
            ctx->round_area = obj->coords;
            ctx->round_radius = gfx_draw_clamp_radius(&obj->coords, s->radius);
        }
        for (uint32_t i = 0; i < obj->child_count; i++) {
            gfx_draw_obj(obj->children[i], ctx);
        }
        ctx->clip = saved.clip;
        ctx->round_clip = saved.round_clip;
        ctx->round_area = saved.round_area;
        ctx->round_radius = saved.round_radius;
        draw_scrollbar(obj, ctx);
    }
    *ctx = saved;
}
