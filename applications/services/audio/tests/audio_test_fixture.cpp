// SPDX-License-Identifier: Apache-2.0
#include "audio_test_fixture.h"

#include "applications_entries.h"
#include "kivo_hal_sai.h"
#include "storage_test_fixture.h"

#include "core/record.h"
#include "core/thread.h"

namespace audio_test {

namespace {
constexpr uint32_t kAudioStack = 2048;
// Equal to the service's kAudioHalfSamples; ticks_for depends on that to time whole halves.
constexpr uint64_t kHalfSamples = 2048;
} // namespace

// Files are written under card/ext in the host state directory before storage starts, so a test
// path "/ext/x" reaches them. The SAI is initialised before the service thread starts. The body
// gets the opened Audio record and the storage, and the record is closed after the body returns.
void run_with_audio(const std::function<void(Device& device)>& body, const AudioOptions& options) {
    host::audio_output().power_on();
    storage_test::StorageOptions storage_options;
    storage_options.device.log_level = options.log_level;
    storage_options.prepare = [&](const std::string& state_dir) {
        for (const auto& [path, content] : options.files) {
            storage_test::write_host_file(state_dir + "/card/ext/" + path, content);
        }
    };
    storage_test::run_with_storage(
        [&](Storage* storage) {
            // The board's bring-up step, as Init runs it before the services start.
            kivo_hal_sai_init();
            KivoThread* thread = kivo_thread_alloc_service("AudioSrv", kAudioStack, audio_srv, nullptr);
            kivo_thread_set_appid(thread, "audio");
            kivo_thread_start(thread);
            Device device{static_cast<Audio*>(kivo_record_open(RECORD_AUDIO)), storage};
            body(device);
            kivo_record_close(RECORD_AUDIO);
        },
        storage_options);
}

// Low byte first, as the .snd format needs: -2 (0xFFFE) becomes the bytes FE then FF.
std::string snd(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t sample : samples) {
        const auto value = static_cast<uint16_t>(sample);
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    return bytes;
}

// Samples alternate in sign and never hit 0 (magnitudes 1 to 30000), so trailing silence can be
// told apart from sound. The seed shifts the start so two sounds differ: with seed 1, i=0 gives
// 1001 and i=1 gives -1008.
std::vector<int16_t> tone(size_t count, int16_t seed) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const int value = static_cast<int>((i * 7 + static_cast<size_t>(seed) * 1000) % 30000) + 1;
        samples[i] = static_cast<int16_t>(i % 2 == 0 ? value : -value);
    }
    return samples;
}

// Pads with zeros up to `total`, the count the DMA took including silent halves. A longer vector
// would be cut.
std::vector<int16_t> then_silence(std::vector<int16_t> samples, size_t total) {
    samples.resize(total, 0);
    return samples;
}

std::vector<host::SaiModel::Playback> playbacks() {
    return host::audio_output().sai.playbacks();
}

// The time `halves` halves take, with integer division: 2 halves at 44100 frames a second give
// 2*2048*1000/44100 = 92.
uint64_t ticks_for(uint64_t halves) {
    return halves * kHalfSamples * 1000 / host::audio_output().sai.frame_rate();
}

} // namespace audio_test
