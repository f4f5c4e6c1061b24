// SPDX-License-Identifier: Apache-2.0
// Still images drawn with the pack's fonts: headers, the rest-done card and the card's side marks. Icons
// are pixel maps in images/.
#include "pack.h"

#include <cmath>

namespace assetpack {

namespace {

// A small round mark: a ring, left half white and right half grey, around a dot (the back's grey version
// of the device's mark).
void grey_mark(Picture& p, float cx, float cy, float r) {
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            const float cover = clamp01(1.0f - std::fabs(std::hypot(dx, dy) - r) + 0.3f);
            if (cover > 0.0f) {
                p.blend(x, y, dx < 0 ? kWhite : rgb(0x8C8C8C), cover);
            }
        }
    }
    p.disc(cx, cy, 1.6f, kWhite);
}

} // namespace

void add_drawn_images(std::vector<ImageSpec>& out) {
    // Navigation bar headers on the back display.
    out.push_back({"apps_assets/vorn/images/header_vorn_39x16.bin", 39, 16, [](Picture& p) {
                       grey_mark(p, 6.5f, 8.0f, 5.5f);
                       text(p, 15, 5, "VORN", kWhite, Font::Bold);
                   }});
    out.push_back({"apps_assets/custom/images/header_custom_42x16.bin", 42, 16, [](Picture& p) {
                       text_centred(p, 4, "CUSTOM", kWhite, Font::Bold);
                       p.rect(3, 13, 36, 1, rgb(0x8C8C8C));
                   }});
    // Front, after a rest phase: the check in a green disc, "REST DONE", "BACK TO WORK".
    out.push_back({"apps_assets/vorn/images/rest_done_72x16.bin", 72, 16, [](Picture& p) {
                       p.fill(kBlack);
                       p.disc(8.0f, 8.0f, 6.5f, kRestDeep);
                       const int tick[][2] = {{4, 8}, {5, 9},  {6, 10}, {7, 11}, {8, 10},
                                              {9, 9}, {10, 8}, {11, 7}, {12, 6}};
                       for (const auto& t : tick) {
                           p.rect(t[0], t[1] - 1, 1, 2, kWhite);
                       }
                       text(p, 19, 1, "REST", kRestGreen, Font::Bold);
                       text(p, 45, 3, "DONE", kWhite, Font::Small);
                       text(p, 19, 10, "BACK TO WORK", rgb(0xFF5A5A), Font::Small);
                   }});
    // The timer card's header on the back: marks that point at the word between them, fading outwards.
    for (int side = 0; side < 2; ++side) {
        const std::string name = side == 0 ? "left" : "right";
        out.push_back(
            {"apps_assets/vorn/images/active_indicator_" + name + "_28x7.bin", 28, 7, [side](Picture& p) {
                 for (int x = 0; x < 28; ++x) {
                     const int toward = side == 0 ? x : 27 - x; // 27 next to the word
                     const float fade = clamp01(static_cast<float>(toward) / 14.0f);
                     p.blend(x, 3, kBlack, fade * 0.6f);
                 }
                 for (int c = 0; c < 3; ++c) {
                     const int tip = 27 - c * 5;
                     for (int j = 0; j < 4; ++j) {
                         const int x = side == 0 ? tip - 3 + j : 27 - (tip - 3 + j);
                         const float k = 1.0f - c * 0.3f;
                         p.blend(x, j, kBlack, k);
                         p.blend(x, 6 - j, kBlack, k);
                     }
                 }
             }});
    }
}

} // namespace assetpack
