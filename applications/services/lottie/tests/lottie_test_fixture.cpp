// SPDX-License-Identifier: Apache-2.0
#include "lottie_test_fixture.h"

#include "applications_entries.h"
#include "storage_test_fixture.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <filesystem>

namespace lottie_test {

namespace {
// Stack size, in bytes, of the service thread that start_service creates.
constexpr uint32_t kLottieStack = 32768;
} // namespace

// Copies every bundled animation into card/ext/lottie/, then writes the option files relative to
// card/ext/. An option file with the same name as a bundled one therefore replaces it.
void prepare_card(const std::string& state_dir, const LottieOptions& options) {
    const std::string folder = state_dir + "/card/ext/lottie/";
    for (const auto& entry : std::filesystem::directory_iterator(LOTTIE_TEST_ANIMATIONS_DIR)) {
        storage_test::write_host_file(folder + entry.path().filename().string(),
                                      storage_test::read_host_file(entry.path().string()));
    }
    for (const auto& [path, content] : options.files) {
        storage_test::write_host_file(state_dir + "/card/ext/" + path, content);
    }
}

// Runs lottie_srv in its own thread under the app id "lottie", then returns the service through
// its record. run_with_lottie closes the record after the body.
LottieService* start_service() {
    KivoThread* thread = kivo_thread_alloc_service("LottieSrv", kLottieStack, lottie_srv, nullptr);
    kivo_thread_set_appid(thread, "lottie");
    kivo_thread_start(thread);
    return static_cast<LottieService*>(kivo_record_open(RECORD_LOTTIE));
}

// prepare_card runs with the storage state directory before the body. Each call gets a freshly
// started service, and the body receives it together with the storage.
void run_with_lottie(const std::function<void(Device& device)>& body, const LottieOptions& options) {
    storage_test::StorageOptions storage_options;
    storage_options.prepare = [&](const std::string& state_dir) { prepare_card(state_dir, options); };
    storage_test::run_with_storage(
        [&](Storage* storage) {
            Device device{start_service(), storage};
            body(device);
            kivo_record_close(RECORD_LOTTIE);
        },
        storage_options);
}

// The hook and the frame index are read under the mutex, and the index is the number of frames
// already recorded, so the first frame is 0. The hook runs outside the mutex so that a sleeping
// hook does not block count() or frames() on the test thread.
void Recorder::callback(const uint8_t* canvas_buf, void* context) {
    auto* recorder = static_cast<Recorder*>(context);
    std::function<void(size_t)> hook;
    size_t index = 0;
    {
        std::lock_guard lock(recorder->m_mutex);
        hook = recorder->m_hook;
        index = recorder->m_frames.size();
    }
    // Outside the mutex: a hook may wait on the kernel.
    if (hook) {
        hook(index);
    }
    std::lock_guard lock(recorder->m_mutex);
    // The tick is taken after the hook returns, so a hook's delay shows in that frame's tick.
    // m_bytes bytes are copied, so set_geometry must run before the first frame arrives.
    recorder->m_frames.push_back({kivo_get_tick(), {canvas_buf, canvas_buf + recorder->m_bytes}});
}

void Recorder::set_geometry(size_t bytes, uint32_t width) {
    std::lock_guard lock(m_mutex);
    m_bytes = bytes;
    m_width = width;
}

void Recorder::set_hook(std::function<void(size_t index)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

size_t Recorder::count() {
    std::lock_guard lock(m_mutex);
    return m_frames.size();
}

// Returns a copy, so a test can walk the frames while the service thread keeps appending.
std::vector<Frame> Recorder::frames() {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// The offset is (y × width + x) × 4; on an 8-wide canvas, (3, 3) gives (24 + 3) × 4 = 108. The
// four bytes B, G, R, A are assembled as 0xAARRGGBB.
uint32_t pixel(const Recorder& recorder, const Frame& frame, uint32_t x, uint32_t y) {
    const size_t offset = (static_cast<size_t>(y) * recorder.m_width + x) * 4;
    if (offset + 4 > frame.pixels.size()) {
        return 0xDEADBEEF; // outside what was recorded: fails any colour check
    }
    const uint8_t* p = &frame.pixels[offset];
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Returns the first x in row y whose alpha byte is above 128, or −1 when there is none.
int left_edge(const Recorder& recorder, const Frame& frame, uint32_t y) {
    for (uint32_t x = 0; x < recorder.m_width; ++x) {
        if ((pixel(recorder, frame, x, y) >> 24) > 128) {
            return static_cast<int>(x);
        }
    }
    return -1;
}

} // namespace lottie_test
