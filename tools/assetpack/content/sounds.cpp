// SPDX-License-Identifier: Apache-2.0
// The pack's sounds: short synthesised tones, soft bells made of a few harmonics with a quick attack and an
// exponential decay, so that they stay pleasant at any volume.
#include "pack.h"

#include <cmath>

namespace assetpack {

namespace {

constexpr float kPi = 3.14159265f;

struct Note {
    float start_s;  // onset
    float freq_hz;  // fundamental
    float length_s; // until silent
    float level;    // peak, 0 to 1
    float decay_s;  // time constant of the decay
};

// A bell-like tone: fundamental, octave and a soft fifth above, 4 ms attack, exponential decay and a
// 10 ms fade at the end so that no note stops with a click.
void bell(std::vector<float>& out, const Note& n) {
    const size_t begin = static_cast<size_t>(n.start_s * kSampleRate);
    const size_t count = static_cast<size_t>(n.length_s * kSampleRate);
    if (out.size() < begin + count) {
        out.resize(begin + count, 0.0f);
    }
    for (size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / kSampleRate;
        const float attack = std::fmin(1.0f, t / 0.004f);
        const float release = std::fmin(1.0f, (n.length_s - t) / 0.010f);
        const float env = attack * release * std::exp(-t / n.decay_s);
        const float w = 2.0f * kPi * n.freq_hz * t;
        const float v = std::sin(w) + 0.35f * std::sin(2.0f * w) * std::exp(-t / (n.decay_s * 0.5f)) +
                        0.12f * std::sin(3.0f * w) * std::exp(-t / (n.decay_s * 0.3f));
        out[begin + i] += n.level * env * v / 1.47f;
    }
}

std::vector<float> play(std::initializer_list<Note> notes) {
    std::vector<float> out;
    for (const Note& n : notes) {
        bell(out, n);
    }
    return out;
}

} // namespace

void add_sounds(std::vector<SoundSpec>& out) {
    // The last three seconds of a phase: a short, soft tick.
    out.push_back({"apps_assets/vorn/sounds/countdown_tick.snd", [] {
                       return play({{0.0f, 1046.5f, 0.12f, 0.55f, 0.035f}});
                   }});
    // The phase ends: two notes a fifth apart, the second ringing out.
    out.push_back(
        {"apps_assets/vorn/sounds/countdown_finish.snd", [] {
             return play({{0.0f, 1046.5f, 0.20f, 0.6f, 0.08f}, {0.12f, 1568.0f, 0.60f, 0.6f, 0.18f}});
         }});
    // The whole session is over: a rising major arpeggio that ends on the octave.
    out.push_back({"apps_assets/vorn/sounds/session_completed.snd", [] {
                       return play({{0.00f, 523.25f, 0.30f, 0.5f, 0.12f},
                                    {0.14f, 659.25f, 0.30f, 0.5f, 0.12f},
                                    {0.28f, 783.99f, 0.30f, 0.5f, 0.12f},
                                    {0.42f, 1046.5f, 0.90f, 0.6f, 0.30f}});
                   }});
    // Each volume step: a short blip, loud enough to judge the new volume.
    out.push_back({"apps_assets/sound_settings/sounds/volume_change.snd", [] {
                       return play({{0.0f, 880.0f, 0.09f, 0.7f, 0.03f}});
                   }});
}

} // namespace assetpack
