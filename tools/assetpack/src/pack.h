// SPDX-License-Identifier: Apache-2.0
#pragma once

// The catalogue of the asset pack: every file the pack holds, with the code that draws or synthesises it.
// Paths are relative to the card's /ext volume ("apps_assets/<app>/<kind>/<name>").

#include "draw.h"

#include <functional>
#include <string>
#include <vector>

namespace assetpack {

enum class Panel {
    Front, // the LED matrix: animations in RGB888
    Back,  // the grey OLED: animations in L8
};

struct AnimationSpec {
    std::string path;
    int w, h, frames, fps;
    Panel panel;
    std::function<void(int frame, Picture& out)> draw; // out is w × h, opaque black before each frame
};

struct ImageSpec {
    std::string path;
    int w, h;
    std::function<void(Picture& out)> draw; // out is w × h, transparent before the call
};

struct SoundSpec {
    std::string path;
    std::function<std::vector<float>()> synth; // samples at 44100 Hz, -1 to 1
};

constexpr int kSampleRate = 44100;

void add_animations(std::vector<AnimationSpec>& out);
void add_drawn_images(std::vector<ImageSpec>& out);
void add_sounds(std::vector<SoundSpec>& out);

// File writers of the device's formats.
std::string encode_bin(const Picture& p);                     // ARGB8888 ".bin"
std::string encode_anim_header(const AnimationSpec& spec);    // the 28-byte ".anim" header
std::string encode_anim_frame(const Picture& p, Panel panel); // one frame, RGB888 (B, G, R) or L8
std::string encode_snd(const std::vector<float>& samples);    // s16le mono

// Reads a pixel map source (see README.md); returns false with *error set on a malformed file.
bool parse_pixel_map(const std::string& text, int w, int h, Picture* out, std::string* error);

} // namespace assetpack
