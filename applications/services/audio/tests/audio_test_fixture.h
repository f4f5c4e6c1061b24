// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside live storage and audio services, on virtual time.
//
//   audio_test::run_with_audio([](audio_test::Device& device) { ... }, {.files = {{"a.snd", ...}}});
//
// The board's sound path starts powered on and empty; what the DMA took from the service's buffer is read
// with playbacks(). Sound files are prepared on the card's /ext volume before the device starts.

#include "audio.h"
#include "storage.h"

#include <audio_output.h>
#include <device_test.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace audio_test {

struct Device {
    Audio* audio;
    Storage* storage;
};

struct AudioOptions {
    // Files of the /ext volume, by path below it ("sounds/a.snd"), written before the device starts.
    std::map<std::string, std::string> files;
    // Device log level (Debug shows the storage service's work).
    KivoLogLevel log_level = KivoLogLevelInfo;
};

// Runs `body` in the thread "test" with the records "audio" and "storage" open, then stops the device.
void run_with_audio(const std::function<void(Device& device)>& body, const AudioOptions& options = {});

// The raw content of a sound file holding `samples`.
std::string snd(const std::vector<int16_t>& samples);
// `count` samples, none of them zero, each different from its neighbours; `seed` tells two sounds apart.
std::vector<int16_t> tone(size_t count, int16_t seed = 1);
// `samples` followed by zeros up to `total`.
std::vector<int16_t> then_silence(std::vector<int16_t> samples, size_t total);

std::vector<host::SaiModel::Playback> playbacks();

// Ticks from a start until the DMA has played `halves` halves.
uint64_t ticks_for(uint64_t halves);

} // namespace audio_test
