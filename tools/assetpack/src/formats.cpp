// SPDX-License-Identifier: Apache-2.0
#include "pack.h"

#include <algorithm>
#include <cmath>

namespace assetpack {

namespace {

// Little-endian order, low byte first: 0x1234 is written as 0x34, then 0x12.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

// Writes the low half first, so the whole 32-bit word is little-endian.
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Composites over black: what the panel shows where a frame is transparent.
Rgba opaque(Rgba c) {
    // Multiplies each channel by alpha and sets alpha to 255. For example, red 255 at alpha 128
    // becomes 128.
    const float a = c.a / 255.0f;
    return Rgba{static_cast<uint8_t>(std::lround(c.r * a)), static_cast<uint8_t>(std::lround(c.g * a)),
                static_cast<uint8_t>(std::lround(c.b * a)), 255};
}

} // namespace

// The header is two single bytes followed by five 16-bit words (12 bytes in all), with a row
// stride of w × 4. Pixels follow in px order as B, G, R, A, and keep their straight alpha.
std::string encode_bin(const Picture& p) {
    std::string s;
    s += static_cast<char>(0x19);
    s += static_cast<char>(0x10); // ARGB8888, straight alpha
    put16(s, 0);
    put16(s, static_cast<uint32_t>(p.w));
    put16(s, static_cast<uint32_t>(p.h));
    put16(s, static_cast<uint32_t>(p.w * 4));
    put16(s, 0);
    for (const Rgba& c : p.px) {
        s += static_cast<char>(c.b);
        s += static_cast<char>(c.g);
        s += static_cast<char>(c.r);
        s += static_cast<char>(c.a);
    }
    return s;
}

// Seven 32-bit words make the 28-byte header. The fourth word is the bytes per pixel, 3 for Front
// and 1 for Back, which matches what encode_anim_frame writes.
std::string encode_anim_header(const AnimationSpec& spec) {
    std::string s;
    put32(s, 105);
    put32(s, 0);
    put32(s, static_cast<uint32_t>(spec.fps));
    put32(s, spec.panel == Panel::Front ? 3u : 1u);
    put32(s, static_cast<uint32_t>(spec.w));
    put32(s, static_cast<uint32_t>(spec.h));
    put32(s, static_cast<uint32_t>(spec.frames));
    return s;
}

// Frames carry no alpha, so each pixel is first composited over black. Back frames use luma
// weights: pure red gives 0.299 × 255 → 76.
std::string encode_anim_frame(const Picture& p, Panel panel) {
    std::string s;
    s.reserve(p.px.size() * (panel == Panel::Front ? 3 : 1));
    for (const Rgba& raw : p.px) {
        const Rgba c = opaque(raw);
        if (panel == Panel::Front) {
            s += static_cast<char>(c.b);
            s += static_cast<char>(c.g);
            s += static_cast<char>(c.r);
        } else {
            s += static_cast<char>(std::lround(0.299f * c.r + 0.587f * c.g + 0.114f * c.b));
        }
    }
    return s;
}

// The value is clamped, then scaled by 32767, so −1 becomes −32767 and −32768 is never written.
// The int16-to-uint16 cast keeps the two's complement bit pattern for put16.
std::string encode_snd(const std::vector<float>& samples) {
    std::string s;
    s.reserve(samples.size() * 2);
    for (float v : samples) {
        const long q = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        put16(s, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(q))));
    }
    return s;
}

} // namespace assetpack
