// SPDX-License-Identifier: Apache-2.0
// The pack's animations, drawn frame by frame. One style throughout: black ground, status words in the
// bold pixel font in their status colours (work red, rest green), hints in the small font, soft light
// that breathes or sweeps. Loops are built from periodic functions so that their last frame leads into
// their first.
#include "pack.h"

#include <cmath>

namespace assetpack {

namespace {

constexpr float kPi = 3.14159265f;
// At 30 frames a second, a 60-frame period lasts two seconds.
constexpr int kFps = 30;

// 0..1..0 once per `period` frames.
float breathe(int frame, int period) {
    // Any integer frame works, negatives included, since frame % period differs from frame by
    // whole periods and cosine repeats. With period 60: frame 0 gives 0, 15 gives 0.5, 30 gives 1,
    // 60 gives 0 again.
    return 0.5f -
           0.5f * std::cos(2.0f * kPi * static_cast<float>(frame % period) / static_cast<float>(period));
}

float progress(int frame, int first, int last) {
    // Linear from 0 at `first` to 1 at `last`, clamped outside; progress(25, 10, 30) is 0.75.
    // first and last must differ.
    return clamp01(static_cast<float>(frame - first) / static_cast<float>(last - first));
}

// A status's word with two colours: bright for the text, deep for the dim end of the dot's pulse.
struct Status {
    const char* word;
    Rgba bright, deep;
};
constexpr Status kWork{"WORK", kWorkRed, kWorkDeep};
constexpr Status kRest{"REST", kRestGreen, kRestDeep};

// A soft vertical band of light at x = `centre`, `half` pixels wide, added over the picture.
void light_band(Picture& p, float centre, float half, Rgba c, float amount, float slant = 0.0f) {
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            // The slant shifts the band by that many pixels per row, tilting it; d is the
            // horizontal distance from the centre.
            const float d = std::fabs(static_cast<float>(x) + slant * static_cast<float>(y) - centre);
            const float k = clamp01(1.0f - d / half);
            if (k > 0.0f) {
                // Squaring k softens the edges: a pixel 7 pixels from the centre of a 14-pixel
                // half-width gets a quarter of `amount`.
                p.add(x, y, c, amount * k * k);
            }
        }
    }
}

// Brightens the lit pixels of a text area as a gleam passes: only where something is drawn already.
void gleam(Picture& p, float centre, float half, float amount) {
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const Rgba c = p.at(x, y);
            // Pixels whose channels sum below 60 count as ground and stay untouched, so the gleam
            // never lights the black.
            if (c.r + c.g + c.b < 60) {
                continue;
            }
            // The 0.5 per row tilts the gleam; `half` sets its width.
            const float k = clamp01(1.0f - std::fabs(static_cast<float>(x) + 0.5f * y - centre) / half);
            p.px[static_cast<size_t>(y * p.w + x)] = mix(c, kWhite, amount * k);
        }
    }
}

// The status word with its pulsing dot: small (40 × 14) or big (70 × 14, the word at double size).
void status_label(Picture& p, const Status& s, int frame, bool big, float opacity = 1.0f) {
    // Drawn into its own layer so `opacity` fades the dot, word and gleam together.
    Picture layer(p.w, p.h);
    const float pulse = breathe(frame, 60);
    if (big) {
        layer.disc(4.5f, 7.0f, 4.0f, mix(s.deep, s.bright, pulse));
        text(layer, 13, 0, s.word, s.bright, Font::Bold, 2, 2);
        // The gleam crosses during frames 0..40 of each 60 and then waits past the right edge: its
        // centre ends at 90 on a 70-pixel picture, at 50 on a 40-pixel one.
        gleam(layer, -20.0f + 110.0f * progress(frame % 60, 0, 40), 6.0f, 0.6f);
    } else {
        layer.disc(3.5f, 7.0f, 2.6f, mix(s.deep, s.bright, pulse));
        text(layer, 9, 4, s.word, s.bright, Font::Bold);
        gleam(layer, -10.0f + 60.0f * progress(frame % 60, 0, 40), 4.0f, 0.5f);
    }
    p.draw(layer, 0, 0, opacity);
}

AnimationSpec label(const std::string& app, const std::string& name, const Status& s, bool big) {
    // 60 frames match one pulse and one gleam cycle, so the last frame leads back into the first.
    return {"apps_assets/" + app + "/animations/" + name,
            big ? 70 : 40,
            14,
            60,
            kFps,
            Panel::Front,
            [s, big](int f, Picture& p) { status_label(p, s, f, big); }};
}

// The big word shrinking into the small one while the widget narrows from 70 to 40 pixels.
AnimationSpec label_transition(const std::string& app, const std::string& name, const Status& s) {
    return {
        "apps_assets/" + app + "/animations/" + name, 70, 14, 20, kFps, Panel::Front, [s](int f, Picture& p) {
            // Both labels are drawn at frame 0, so neither pulses nor gleams while they
            // cross-fade.
            const float t = ease_in_out(progress(f, 0, 19));
            status_label(p, s, 0, true, 1.0f - t);
            status_label(p, s, 0, false, t);
        }};
}

// Diagonal hazard stripes scrolling sideways, in a box.
void hazard(Picture& p, int x0, int w, int frame, Rgba c) {
    for (int y = 1; y < 15; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            // The double modulo keeps the phase in 0..5 whatever the sign; three diagonals lit,
            // three dark, moving one step every three frames, so 36 frames make two whole stripe
            // periods.
            const int phase = ((x + y + frame / 3) % 6 + 6) % 6;
            if (phase < 3) {
                p.blend(x, y, c);
            }
        }
    }
}

AnimationSpec keep_out() {
    // 36 frames carry the stripes through two whole periods and the gleam across once.
    return {"apps_assets/custom/animations/keepout_label_72x16.anim",
            72,
            16,
            36,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                hazard(p, 0, 9, f, kWorkDeep);
                hazard(p, 63, 9, f, kWorkDeep);
                text_centred(p, 1, "KEEP OUT", kWorkRed, Font::Bold, 1, 2);
                gleam(p, -10.0f + 90.0f * progress(f, 0, 35), 5.0f, 0.35f);
            }};
}

// The round start key with its play sign; `fill` 0 is a ring, 1 a lit disc.
void start_key(Picture& p, float cx, float cy, Rgba c, float glow, float fill) {
    // The outer glow is a quarter of the colour at full glow; the ring brightens with glow from
    // 70% of it.
    p.disc(cx, cy, 7.0f, scale(c, 0.25f * glow));
    p.ring(cx, cy, 6.0f, 1.2f, mix(scale(c, 0.7f), c, glow));
    if (fill > 0.0f) {
        p.disc(cx, cy, 5.5f, scale(c, fill));
    }
    // The play sign turns black once the fill is more than half lit, so it stays readable.
    const Rgba sign = fill > 0.5f ? kBlack : kWhite;
    for (int i = 0; i < 4; ++i) { // a triangle pointing right
        // Column i runs 7 − 2i rows down from row cy − 3 + i: heights 7, 5, 3 and 1.
        p.rect(static_cast<int>(cx) - 2 + i, static_cast<int>(cy) - 3 + i, 1, 7 - 2 * i, sign);
    }
}

// Next scene: which phase the start key begins; 0..179 loop, 180..185 the pressed look.
AnimationSpec waiting(const std::string& name, const char* hint, const char* word, Rgba bright, Rgba deep,
                      bool sparkle) {
    // The loop is three 60-frame breathing periods, so frame 179 leads into 0; frames 180..185
    // hold the pressed look, the key filling over 180..183 and everything dropped one row.
    return {"apps_assets/vorn/animations/" + name, 72, 16, 186, kFps, Panel::Front, [=](int f, Picture& p) {
                const bool pressed = f >= 180;
                const float press = pressed ? ease_out(progress(f, 180, 183)) : 0.0f;
                const int dy = pressed ? 1 : 0;
                Picture layer(72, 16);
                start_key(layer, 8.0f, 8.0f, bright, pressed ? 1.0f : breathe(f, 60), press);
                text(layer, 19, 1, hint, pressed ? kWhite : rgb(0x8A8F99), Font::Small);
                text(layer, 19, 8, word, bright, Font::Bold);
                if (sparkle) {
                    const int spots[4][2] = {{50, 3}, {58, 10}, {66, 4}, {63, 13}};
                    for (int i = 0; i < 4; ++i) {
                        // Each sparkle runs a quarter period, 15 frames, behind the one before.
                        const float k = breathe(f + i * 15, 60);
                        layer.add(spots[i][0], spots[i][1], kWhite, k);
                        layer.add(spots[i][0] - 1, spots[i][1], bright, k * 0.5f);
                        layer.add(spots[i][0] + 1, spots[i][1], bright, k * 0.5f);
                        layer.add(spots[i][0], spots[i][1] - 1, bright, k * 0.5f);
                        layer.add(spots[i][0], spots[i][1] + 1, bright, k * 0.5f);
                    }
                } else {
                    for (int i = 0; i < 3; ++i) { // chevrons lighting one after the other
                        // Chevrons are 8 frames apart and never darker than a quarter; pressed,
                        // all are fully lit.
                        const float k = pressed ? 1.0f : 0.25f + 0.75f * breathe(f - i * 8, 60);
                        const int x0 = 50 + i * 6;
                        for (int j = 0; j < 4; ++j) {
                            layer.blend(x0 + j, 5 + j, scale(deep, 1.0f), k);
                            layer.blend(x0 + j, 11 - j, scale(deep, 1.0f), k);
                            layer.add(x0 + j, 5 + j, bright, k * 0.6f);
                            layer.add(x0 + j, 11 - j, bright, k * 0.6f);
                        }
                    }
                }
                p.draw(layer, 0, dy);
            }};
}

// Interval overview: a frame for the two columns that the overview label writes (WORK | REST).
AnimationSpec overview() {
    return {"apps_assets/vorn/animations/overview_72x16.anim",
            72,
            16,
            68,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                // The divider grows to 14 rows around row 8 over frames 0..18.
                const float grow = ease_out(progress(f, 0, 18));
                const int half = static_cast<int>(std::lround(7.0f * grow));
                p.rect(35, 8 - half, 1, 2 * half, rgb(0x3F444D));
                // The two lines start 6 frames later and grow 34 pixels outward from the middle,
                // red to the left, green to the right.
                const int line = static_cast<int>(std::lround(34.0f * ease_out(progress(f, 6, 30))));
                p.rect(34 - line, 15, line, 1, kWorkDeep);
                p.rect(37, 15, line, 1, kRestDeep);
                if (f >= 30 && f < 50) { // a spark runs out along each line once
                    const float t = progress(f, 30, 49);
                    // Frames 30..49 send a fading white spark out to each end.
                    p.add(static_cast<int>(34 - 33 * t), 15, kWhite, 1.0f - t);
                    p.add(static_cast<int>(37 + 33 * t), 15, kWhite, 1.0f - t);
                }
            }};
}

// The device's mark: a ring, half red and half green, around a white dot.
void mark(Picture& p, float cx, float cy, float r, float reveal) {
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            // Distances are measured from pixel centres, hence the 0.5.
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            const float d = std::hypot(dx, dy);
            // The ring is about 2.6 pixels thick: full cover within 0.3 of the radius, nothing
            // beyond 1.3.
            const float cover = clamp01(1.0f - std::fabs(d - r) + 0.3f);
            const float angle = std::atan2(dx, -dy) / (2.0f * kPi) + 0.5f; // 0..1 clockwise from the bottom
            if (cover > 0.0f && angle <= reveal) {
                // Left of the centre line red, right of it green.
                p.blend(x, y, dx < 0 ? kWorkRed : kRestGreen, cover);
            }
        }
    }
    // The dot grows only in the second half of the reveal: none at 0.5, full radius 1.6 at 1.
    p.disc(cx, cy, 1.6f * clamp01(reveal * 2.0f - 1.0f), kWhite);
}

AnimationSpec start_logo() {
    return {"apps_assets/vorn/animations/start_logo_41x16.anim",
            41,
            16,
            45,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                // The ring sweeps in over frames 0..20.
                mark(p, 6.5f, 8.0f, 5.5f, ease_in_out(progress(f, 0, 20)));
                Picture word(41, 16);
                text(word, 15, 1, "VORN", kWhite, Font::Bold, 1, 2);
                // The word is wiped in column by column over frames 10..30, up to 26 columns from
                // x 15 to 40, copied from a full-word layer so letters are cut cleanly.
                const int shown = static_cast<int>(std::lround(26.0f * ease_out(progress(f, 10, 30))));
                for (int y = 0; y < 16; ++y) {
                    for (int x = 15; x < 15 + shown; ++x) {
                        p.blend(x, y, word.at(x, y));
                    }
                }
                // A closing gleam runs over frames 33..44.
                if (f >= 33) {
                    gleam(p, -6.0f + 60.0f * progress(f, 33, 44), 4.0f, 0.7f);
                }
            }};
}

AnimationSpec start_logo_custom() {
    return {"apps_assets/custom/animations/start_logo_custom_41x16.anim",
            41,
            16,
            45,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                // Over frames 0..18 the two words fade in and rise the last three rows into place.
                const float a = ease_in_out(progress(f, 0, 18));
                Picture layer(41, 16);
                text_centred(layer, 1, "CUSTOM", kWhite, Font::Bold);
                text_centred(layer, 10, "STATUS", rgb(0xFFC400), Font::Small);
                p.draw(layer, 0, static_cast<int>(std::lround(3.0f * (1.0f - a))), a);
                if (f >= 30) {
                    gleam(p, -6.0f + 60.0f * progress(f, 30, 44), 4.0f, 0.7f);
                }
            }};
}

// The start menu: entry 0 START, entry 1 SETUP; per entry 120 idle frames, then 10 frames sliding to the
// other entry (Up brings SETUP down from above, Down takes it back up).
void menu_entry(Picture& p, int entry, int frame, int dy, Rgba accent) {
    // `dy` shifts everything vertically so two entries can be drawn mid-slide.
    const char* word = entry == 0 ? "START" : "SETUP";
    text(p, 1, 4 + dy, word, kWhite, Font::Bold);
    const float bob = breathe(frame, 60);
    const int cx = 15;
    if (entry == 0) { // an up chevron: SETUP is above
        // The chevron bobs by one row, switching at each half of the 60-frame breath.
        const int y = dy + (bob > 0.5f ? 0 : 1);
        p.rect(cx, y, 1, 1, kSlate);
        p.rect(cx - 1, y + 1, 1, 1, kSlate);
        p.rect(cx + 1, y + 1, 1, 1, kSlate);
        for (int x = 1; x < 30; ++x) {
            // The highlight runs along the accent line once per 60 frames, fading over 8 pixels
            // either side.
            const float k = clamp01(1.0f - std::fabs(x - 30.0f * progress(frame % 60, 0, 59)) / 8.0f);
            p.blend(x, 12 + dy, mix(scale(accent, 0.45f), accent, k));
        }
    } else { // a down chevron: START is below
        const int y = 14 + dy - (bob > 0.5f ? 0 : 1);
        p.rect(cx, y + 1, 1, 1, kSlate);
        p.rect(cx - 1, y, 1, 1, kSlate);
        p.rect(cx + 1, y, 1, 1, kSlate);
        p.rect(1, 12 + dy, 29, 1, rgb(0x3F444D));
    }
}

AnimationSpec start_menu(const std::string& app, Rgba accent) {
    return {"apps_assets/" + app + "/animations/start_menu_31x16.anim",
            31,
            16,
            260,
            kFps,
            Panel::Front,
            [accent](int f, Picture& p) {
                // 130 frames per entry: 0..129 START, 130..259 SETUP.
                const int entry = f / 130;
                const int local = f % 130;
                if (local < 120) {
                    menu_entry(p, entry, local, 0, accent);
                    return;
                }
                // At local 120 progress is 0.1 and at 129 it is 1, a full 16-row shift, so the
                // last slide frame shows the other entry in place just as its idle run begins.
                const int shift =
                    static_cast<int>(std::lround(16.0f * ease_in_out(progress(local, 119, 129))));
                if (entry == 0) { // content moves down; SETUP comes from above
                    menu_entry(p, 0, 0, shift, accent);
                    menu_entry(p, 1, 0, shift - 16, accent);
                } else {
                    // SETUP leaves upward while START comes back from below, reaching row 0 as the
                    // loop restarts.
                    menu_entry(p, 1, 0, -shift, accent);
                    menu_entry(p, 0, 0, 16 - shift, accent);
                }
            }};
}

// Masks for multiply blending: white keeps the picture, black hides it.
AnimationSpec oval_mask() {
    return {"apps_assets/vorn/animations/transition_oval_72x16.anim",
            72,
            16,
            21,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                // The oval closes over frames 0..10, is all black at 10, and opens again by 20.
                const float t =
                    f <= 10 ? 1.0f - ease_in_out(progress(f, 0, 10)) : ease_in_out(progress(f, 10, 20));
                const float r = 1.3f * t;
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 72; ++x) {
                        // d is 1 on the oval that touches the panel's edges; its edge fades over
                        // 0.18 of that.
                        const float d = std::hypot((x + 0.5f - 36.0f) / 36.0f, (y + 0.5f - 8.0f) / 8.0f);
                        p.px[static_cast<size_t>(y * 72 + x)] = scale(kWhite, clamp01((r - d) / 0.18f));
                    }
                }
            }};
}

// The desktop's mask while a new application appears: frames 0..9 reveal it from the top down, frames
// 10..19 from the bottom up. The last frame of each half is all white.
AnimationSpec switch_mask() {
    return {"apps_assets/desktop/animations/hosizontal_mask_transition_72x16.anim",
            72,
            16,
            20,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                const bool down = f < 10;
                // The edge moves from row −3 to 19 in each half, with a three-row soft border: at
                // a half's first frame every row is black, at its last (19 − 15) / 3 clamps to 1.
                const float edge = -3.0f + 22.0f * ease_in_out(progress(f % 10, 0, 9));
                for (int y = 0; y < 16; ++y) {
                    // Reversed rows make the second half reveal from the bottom.
                    const float pos = down ? static_cast<float>(y) : 15.0f - static_cast<float>(y);
                    const Rgba c = scale(kWhite, clamp01((edge - pos) / 3.0f));
                    for (int x = 0; x < 72; ++x) {
                        p.px[static_cast<size_t>(y * 72 + x)] = c;
                    }
                }
            }};
}

// Masks for additive blending: light over the picture, black adds nothing.
AnimationSpec skip_flash() {
    return {"apps_assets/vorn/animations/transition_skip_72x16.anim",
            72,
            16,
            15,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                const float t = progress(f, 0, 14);
                // The band travels from x −16 to 88, beyond both edges, and its strength sin(πt)
                // is zero at both ends.
                light_band(p, -16.0f + 104.0f * t, 14.0f, kWhite, std::sin(kPi * t), 0.6f);
            }};
}

AnimationSpec select_flash(const std::string& app, const std::string& name, Rgba c) {
    return {
        "apps_assets/" + app + "/animations/" + name, 72, 16, 33, kFps, Panel::Front, [c](int f, Picture& p) {
            const float t = progress(f, 0, 32);
            // Holds 0.55 for frames 0..2, then decays: at frame 7 it is 0.55/e, about 0.2.
            const float flash = f < 3 ? 0.55f : 0.55f * std::exp(-(f - 2) / 5.0f);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 72; ++x) {
                    // Horizontal distances are divided by 2.5, stretching the glow into a wide
                    // ellipse.
                    const float d = std::hypot((x + 0.5f - 36.0f) / 2.5f, y + 0.5f - 8.0f);
                    p.add(x, y, c, flash * clamp01(1.0f - d / 16.0f));
                }
            }
            // The ring grows to 40 pixels and fades as t nears 1.
            const float r = 40.0f * ease_out(t);
            Picture ring(72, 16);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 72; ++x) {
                    const float d = std::hypot((x + 0.5f - 36.0f) / 2.5f, y + 0.5f - 8.0f) * 2.5f;
                    const float k = clamp01(1.0f - std::fabs(d - r) / 3.0f);
                    p.add(x, y, c, k * 0.6f * (1.0f - t));
                }
            }
        }};
}

AnimationSpec done_burst(const std::string& name, Rgba c) {
    return {"apps_assets/vorn/animations/" + name, 72, 16, 34, kFps, Panel::Front, [c](int f, Picture& p) {
                const float t = progress(f, 0, 33);
                for (int ring = 0; ring < 3; ++ring) {
                    // Each ring starts 0.15 later and runs 1.4 times faster than the clip: the
                    // first ends near t = 0.71, the third near 0.93, before the last frame.
                    const float rt = clamp01(t * 1.4f - ring * 0.15f);
                    if (rt <= 0.0f) {
                        continue;
                    }
                    const float r = 44.0f * ease_out(rt);
                    for (int y = 0; y < 16; ++y) {
                        for (int x = 0; x < 72; ++x) {
                            // Doubling vertical distances flattens the rings into ellipses twice
                            // as wide as tall.
                            const float d = std::hypot(x + 0.5f - 36.0f, (y + 0.5f - 8.0f) * 2.0f);
                            const float k = clamp01(1.0f - std::fabs(d - r) / 2.5f);
                            p.add(x, y, ring == 0 ? kWhite : c, k * (1.0f - rt) * 0.8f);
                        }
                    }
                }
                // The glow falls to about half by frame 3.
                const float glow = 0.5f * std::exp(-f / 4.0f);
                light_band(p, 36.0f, 30.0f, c, glow);
            }};
}

AnimationSpec pause_sweep() {
    return {"apps_assets/vorn/animations/transition_pause_72x16.anim",
            72,
            16,
            18,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                const float t = progress(f, 0, 17);
                // A soft bar moves from row −3 to 19, weakening to 40% of its strength by the end.
                const float row = -3.0f + 22.0f * ease_in_out(t);
                for (int y = 0; y < 16; ++y) {
                    const float k = clamp01(1.0f - std::fabs(y - row) / 3.0f) * (1.0f - t * 0.6f);
                    for (int x = 0; x < 72; ++x) {
                        p.add(x, y, rgb(0x9AA3B5), 0.5f * k);
                    }
                }
            }};
}

// Behind a title card's icon and title: a slow wave of dim light, drawn additively.
AnimationSpec title_wave() {
    return {"apps_assets/gui/animations/wave_invitation_72x16.anim",
            72,
            16,
            36,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                const float t = progress(f, 0, 35);
                for (int x = 0; x < 72; ++x) {
                    // The wave's bright part moves from x −20 to 92 while sin(πt) fades it in and
                    // out.
                    const float centre = -20.0f + 112.0f * t;
                    const float k = clamp01(1.0f - std::fabs(x - centre) / 20.0f);
                    // The lit band winds around row 8, up to five rows above and below.
                    const float wave = 8.0f + 5.0f * std::sin(x * 0.25f + t * 6.0f);
                    for (int y = 0; y < 16; ++y) {
                        const float band = clamp01(1.0f - std::fabs(y - wave) / 2.5f);
                        p.add(x, y, rgb(0x5A6A8A), 0.7f * k * band * std::sin(kPi * t));
                    }
                }
            }};
}

AnimationSpec turn_off() {
    return {"apps_assets/soft_off/animations/turn_off_72x16.anim",
            72,
            16,
            36,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                if (f < 16) {
                    // GOODBYE fades over frames 6..15 and is not drawn from 16 on.
                    const float a = 1.0f - ease_in_out(progress(f, 6, 15));
                    Picture layer(72, 16);
                    text_centred(layer, 4, "GOODBYE", kWhite, Font::Bold);
                    p.draw(layer, 0, 0, a);
                }
                if (f >= 10) { // a line that narrows to a dot and goes out
                    const float t = progress(f, 10, 30);
                    // The line narrows from full width over frames 10..30; at half 0 only the two
                    // middle columns keep half strength, a dot, which fades over 28..35.
                    const float half = 36.0f * (1.0f - ease_in_out(t));
                    const float fade = 1.0f - progress(f, 28, 35);
                    for (int x = 0; x < 72; ++x) {
                        const float k = clamp01(half + 1.0f - std::fabs(x + 0.5f - 36.0f));
                        p.add(x, 8, kWhite, k * fade);
                        p.add(x, 7, rgb(0x404040), k * fade);
                        p.add(x, 9, rgb(0x404040), k * fade);
                    }
                }
            }};
}

// First power-on, front: 0..89 greet, 90..329 a loop of eight seconds asking for the start key.
void power_on_front_loop(Picture& p, int f) {
    text_centred(p, 1, "WELCOME", kWhite, Font::Bold);
    const float k = breathe(f - 90, 60);
    text_centred(p, 10, "PRESS START", mix(rgb(0x50555E), kWhite, k), Font::Small);
    // Frames count from 90; the light runs once along the edges every 120 frames and the hint
    // breathes twice per run, so frames 90..329 hold two whole runs.
    const float pos = 72.0f * static_cast<float>((f - 90) % 120) / 120.0f;
    for (int x = 0; x < 72; ++x) {
        // The distance wraps at the panel's ends, so the glow leaves one side as it enters the
        // other.
        const float d = std::fmin(std::fabs(x - pos), 72.0f - std::fabs(x - pos));
        const float glow = clamp01(1.0f - d / 10.0f);
        // Top row red on the left and green on the right, bottom row the other way round.
        p.blend(x, 0, mix(x < 36 ? kWorkTrough : kRestTrough, x < 36 ? kWorkRed : kRestGreen, glow));
        p.blend(x, 15, mix(x < 36 ? kRestTrough : kWorkTrough, x < 36 ? kRestGreen : kWorkRed, glow));
    }
}

AnimationSpec power_on_front() {
    return {"apps_assets/power_on/animations/front_power_on_72x16.anim",
            72,
            16,
            330,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                if (f >= 90) {
                    power_on_front_loop(p, f);
                    return;
                }
                // Red and green bars grow from both sides and meet in the middle by frame 24.
                const float meet = ease_out(progress(f, 0, 24));
                p.rect(0, 7, static_cast<int>(std::lround(36.0f * meet)), 2, kWorkRed);
                p.rect(72 - static_cast<int>(std::lround(36.0f * meet)), 7, 36, 2, kRestGreen);
                if (f >= 24) {
                    Picture hello(72, 16);
                    text_centred(hello, 4, "HELLO", kWhite, Font::Bold);
                    const float in = ease_in_out(progress(f, 24, 40));
                    const float out = 1.0f - ease_in_out(progress(f, 56, 66));
                    // From frame 24 the bars are wiped to black under HELLO, which fades in over
                    // 24..40 and out over 56..66.
                    p.fill(scale(kBlack, 1.0f));
                    p.draw(hello, 0, 0, in * out);
                }
                if (f >= 66) {
                    Picture loop(72, 16, kBlack);
                    // Frames 66..89 fade in the loop's frame 90, so the switch to the loop shows
                    // no jump.
                    power_on_front_loop(loop, 90);
                    p.draw(loop, 0, 0, ease_in_out(progress(f, 66, 89)));
                }
            }};
}

// First power-on, back (grey): the name, then a loop with what the keys do.
void power_on_back_loop(Picture& p, int f) {
    text_centred(p, 12, "VORN BAR", kWhite, Font::Bold, 2, 2);
    // The nine dots light in turn once per 120 frames, wrapping from the last back to the first.
    const float pos = static_cast<float>((f - 90) % 120) / 120.0f;
    for (int i = 0; i < 9; ++i) {
        const float d = std::fabs(static_cast<float>(i) / 8.0f - pos);
        p.disc(48.0f + i * 8.0f, 34.0f, 1.5f,
               mix(rgb(0x303030), kWhite, clamp01(1.0f - std::fmin(d, 1.0f - d) * 6)));
    }
    const float k = breathe(f - 90, 60);
    text_centred(p, 46, "PRESS START TO BEGIN", mix(rgb(0x606060), kWhite, k), Font::Bold);
    text_centred(p, 64, "HOLD BACK TO TURN OFF", rgb(0x8C8C8C), Font::Small);
}

AnimationSpec power_on_back() {
    return {"apps_assets/power_on/animations/back_power_on_160x80.anim",
            160,
            80,
            330,
            kFps,
            Panel::Back,
            [](int f, Picture& p) {
                if (f >= 90) {
                    power_on_back_loop(p, f);
                    return;
                }
                for (int i = 0; i < 3; ++i) {
                    // Three rings start 10 frames apart, each growing to radius 90 over 50 frames
                    // as it fades; a ring is drawn only while its t lies strictly between 0 and 1.
                    const float t = progress(f, i * 10, i * 10 + 50);
                    if (t > 0.0f && t < 1.0f) {
                        p.ring(80.0f, 40.0f, 90.0f * ease_out(t), 2.0f, scale(kWhite, 1.0f - t));
                    }
                }
                Picture loop(160, 80, kBlack);
                power_on_back_loop(loop, 90);
                // The loop's first frame fades in over 30..89 so frame 90 continues it.
                p.draw(loop, 0, 0, ease_in_out(progress(f, 30, 89)));
            }};
}

// The applications menu's title icon: four tiles pop in (0..59), shrink away on exit (60..67).
AnimationSpec apps_icon() {
    return {"apps_assets/apps_menu/animations/apps_menu_front_13x13.anim",
            13,
            13,
            68,
            kFps,
            Panel::Front,
            [](int f, Picture& p) {
                const Rgba colours[4] = {kWorkRed, kRestGreen, rgb(0xFFC400), rgb(0x2E8BFF)};
                const float cx[4] = {3.5f, 9.5f, 3.5f, 9.5f}, cy[4] = {3.5f, 3.5f, 9.5f, 9.5f};
                for (int i = 0; i < 4; ++i) {
                    float s = 0.0f;
                    if (f < 60) {
                        // Tile i pops over 12 frames from frame 5i, in reading order.
                        const float t = progress(f, i * 5, i * 5 + 12);
                        s = t <= 0.0f ? 0.0f : 1.0f + 0.25f * std::sin(kPi * t) * (1.0f - t); // overshoot
                        // The sine term swells the tile past full size mid-pop; from t = 1 on it
                        // stays at exactly 1.
                        s = t >= 1.0f ? 1.0f : std::fmin(s, 1.0f) * ease_out(t) + 0.25f * std::sin(kPi * t);
                    } else {
                        // Leaving, tile i shrinks over frames 60 + i to 64 + i, a frame after the
                        // one before, all gone by 67.
                        s = 1.0f - ease_in_out(progress(f, 60 + i, 64 + i));
                    }
                    const float half = 2.5f * s;
                    for (int y = 0; y < 13; ++y) {
                        for (int x = 0; x < 13; ++x) {
                            const float ax = std::fabs(x + 0.5f - cx[i]), ay = std::fabs(y + 0.5f - cy[i]);
                            // At full size `half` is 2.5: a pixel whose larger distance to the
                            // centre is 2 is fully covered, one at 3 not at all, so each tile
                            // fills 5 × 5 pixels, columns 1..5 or 7..11, with one clear pixel
                            // between and around.
                            const float cover = clamp01(half - std::fmax(ax, ay) + 0.5f);
                            if (cover > 0.0f) {
                                p.blend(x, y, colours[i], cover);
                            }
                        }
                    }
                }
            }};
}

// The bar of the timer: deep at the start, bright at its head (its right end, which the widget places at
// the current value); 0..59 a gleam runs to the head when the value moves.
AnimationSpec timer_bar(const std::string& name, Rgba bright, Rgba deep) {
    return {"apps_assets/vorn/animations/" + name, 71, 1, 60, kFps, Panel::Front, [=](int f, Picture& p) {
                const float t = progress(f, 0, 40);
                for (int x = 0; x < 71; ++x) {
                    // The colour ramps from deep to bright over x 40..70; the head pixel, x 70, is
                    // whitened further.
                    Rgba c = mix(deep, bright, clamp01((x - 40.0f) / 30.0f));
                    if (x == 70) {
                        c = mix(bright, kWhite, 0.35f);
                    }
                    // The gleam runs from x 20 to 75 over frames 0..40, weakening to half; frames
                    // 41..59 show the plain bar.
                    const float k =
                        clamp01(1.0f - std::fabs(x - (20.0f + 55.0f * t)) / 6.0f) * (1.0f - t * 0.5f);
                    p.px[static_cast<size_t>(x)] = f <= 40 ? mix(c, kWhite, 0.7f * k) : c;
                }
            }};
}

} // namespace

void add_animations(std::vector<AnimationSpec>& out) {
    // Appends to `out` without clearing it; vorn and custom each get a select flash under the same
    // file name in their own application folder.
    out.push_back(timer_bar("progress_bar_vorn_71x1.anim", kWorkRed, kWorkDeep));
    out.push_back(timer_bar("progress_bar_rest_71x1.anim", kRestGreen, kRestDeep));
    out.push_back(label("vorn", "vorn_label_40x14.anim", kWork, false));
    out.push_back(label("vorn", "rest_label_40x14.anim", kRest, false));
    out.push_back(label("vorn", "vorn_label_70x14.anim", kWork, true));
    out.push_back(label("vorn", "rest_label_70x14.anim", kRest, true));
    out.push_back(label_transition("vorn", "vorn_label_transition_70x14.anim", kWork));
    out.push_back(label_transition("custom", "custom_label_transition_70x14.anim", kWork));
    out.push_back(keep_out());
    out.push_back(waiting("vorn_waiting_72x16.anim", "NEXT", "WORK", kWorkRed, kWorkDeep, false));
    out.push_back(waiting("rest_waiting_72x16.anim", "NEXT", "REST", kRestGreen, kRestDeep, false));
    out.push_back(waiting("finish_waiting_72x16.anim", "ALL DONE", "GREAT", kWhite, rgb(0x8A8F99), true));
    out.push_back(overview());
    out.push_back(start_logo());
    out.push_back(start_logo_custom());
    out.push_back(start_menu("vorn", kWorkRed));
    out.push_back(start_menu("custom", rgb(0xFFC400)));
    out.push_back(oval_mask());
    out.push_back(skip_flash());
    out.push_back(select_flash("vorn", "transition_select_72x16.anim", kWhite));
    out.push_back(select_flash("custom", "transition_select_72x16.anim", kWhite));
    out.push_back(select_flash("vorn", "transition_select_red_72x16.anim", kWorkRed));
    out.push_back(select_flash("vorn", "transition_select_green_72x16.anim", kRestGreen));
    out.push_back(done_burst("transition_done_red_72x16.anim", kWorkRed));
    out.push_back(done_burst("transition_done_green_72x16.anim", kRestGreen));
    out.push_back(pause_sweep());
    out.push_back(switch_mask());
    out.push_back(title_wave());
    out.push_back(turn_off());
    out.push_back(power_on_front());
    out.push_back(power_on_back());
    out.push_back(apps_icon());
}

} // namespace assetpack
