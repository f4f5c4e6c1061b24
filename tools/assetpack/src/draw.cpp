// SPDX-License-Identifier: Apache-2.0
#include "draw.h"

#include <algorithm>
#include <cmath>

namespace assetpack {

namespace {

// Rounds to the nearest value rather than truncating: a=0, b=255, t=0.5 gives 127.5, which becomes
// 128. Callers pass t already clamped to 0..1, so the result stays between a and b.
uint8_t lerp8(uint8_t a, uint8_t b, float t) {
    return static_cast<uint8_t>(std::lround(static_cast<float>(a) + (static_cast<float>(b) - a) * t));
}

} // namespace

float clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

// Smoothstep curve 3t² − 2t³, flat at both ends. For example, t=0.25 gives 0.0625 × 2.5 = 0.15625.
float ease_in_out(float t) {
    t = clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

// Starts fast and slows towards 1. For example, t=0.5 gives 1 − 0.25 = 0.75.
float ease_out(float t) {
    t = clamp01(t);
    return 1.0f - (1.0f - t) * (1.0f - t);
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = clamp01(t);
    return Rgba{lerp8(a.r, b.r, t), lerp8(a.g, b.g, t), lerp8(a.b, b.b, t), lerp8(a.a, b.a, t)};
}

Rgba scale(Rgba c, float f) {
    f = clamp01(f);
    return Rgba{static_cast<uint8_t>(std::lround(c.r * f)), static_cast<uint8_t>(std::lround(c.g * f)),
                static_cast<uint8_t>(std::lround(c.b * f)), c.a};
}

// Pixels start as `fill_colour`. The default is a zero Rgba, which is transparent black.
Picture::Picture(int width, int height, Rgba fill_colour)
    : w(width), h(height), px(static_cast<size_t>(width * height), fill_colour) {}

// Reading outside the picture returns transparent black instead of indexing past px.
Rgba Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return {};
    }
    return px[static_cast<size_t>(y * w + x)];
}

// Source-over compositing in straight (non-premultiplied) alpha: the output alpha is oa = sa +
// da(1 − sa), and each channel is a weighted average divided by oa. White at sa=0.5 over opaque
// black gives channel 127.5/1 → 128 and alpha 255. Over a transparent pixel (da=0), oa=0.5 and the
// channel is 255: the colour stays full and only the alpha drops to 128.
void Picture::blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return;
    }
    Rgba& d = px[static_cast<size_t>(y * w + x)];
    const float sa = clamp01(coverage) * static_cast<float>(c.a) / 255.0f;
    const float da = static_cast<float>(d.a) / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    // This case happens only when both the source's coverage × alpha and the destination alpha are
    // zero. Returning early avoids dividing by oa = 0.
    if (oa <= 0.0f) {
        d = {};
        return;
    }
    auto channel = [&](uint8_t s, uint8_t dc) {
        return static_cast<uint8_t>(std::lround((s * sa + dc * da * (1.0f - sa)) / oa));
    };
    d = Rgba{channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b),
             static_cast<uint8_t>(std::lround(oa * 255))};
}

// Channels saturate at 255; for example, d.r=200 plus c.r=100 at amount 1 gives 255. Alpha is
// raised to at least amount × 255 and is never lowered.
void Picture::add(int x, int y, Rgba c, float amount) {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return;
    }
    Rgba& d = px[static_cast<size_t>(y * w + x)];
    auto sum = [&](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::min(255L, a + std::lround(b * clamp01(amount))));
    };
    d = Rgba{sum(d.r, c.r), sum(d.g, c.g), sum(d.b, c.b),
             std::max(d.a, static_cast<uint8_t>(255 * clamp01(amount)))};
}

void Picture::fill(Rgba c) {
    std::fill(px.begin(), px.end(), c);
}

// Every pixel goes through blend, so the shape is clipped to the picture and drawn with alpha. A
// zero or negative rw or rh draws nothing.
void Picture::rect(int x, int y, int rw, int rh, Rgba c) {
    for (int j = y; j < y + rh; ++j) {
        for (int i = x; i < x + rw; ++i) {
            blend(i, j, c);
        }
    }
}

// Tests each pixel's centre against the circle. Coverage is 1 where d ≤ r − 0.5, 0 where d ≥ r +
// 0.5, and linear in between; with r=3, a centre at d=3 gets 0.5.
void Picture::disc(float cx, float cy, float r, Rgba c) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            const float cover = clamp01(r - d + 0.5f);
            if (cover > 0.0f) {
                blend(x, y, c, cover);
            }
        }
    }
}

// Coverage is 1 within thickness/2 − 0.5 of radius r and fades over one pixel. With r=5 and
// thickness 2: d=5 gives 1, d=6 gives 0.5, d=6.5 gives 0.
void Picture::ring(float cx, float cy, float r, float thickness, Rgba c) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            const float cover = clamp01(thickness / 2.0f - std::fabs(d - r) + 0.5f);
            if (cover > 0.0f) {
                blend(x, y, c, cover);
            }
        }
    }
}

// blend multiplies the coverage (here `opacity`) by each source pixel's alpha. Pixels that land
// outside this picture are dropped.
void Picture::draw(const Picture& src, int x, int y, float opacity) {
    for (int j = 0; j < src.h; ++j) {
        for (int i = 0; i < src.w; ++i) {
            blend(x + i, y + j, src.at(i, j), opacity);
        }
    }
}

} // namespace assetpack
