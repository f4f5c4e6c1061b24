// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside live storage and Lottie services, on virtual time.
//
//   lottie_test::run_with_lottie([](lottie_test::Device& device) { ... });
//
// The animations of tests/animations are on the card under /ext/lottie/ (square_60f_30fps.json,
// one_frame.json, slot_colour.json), with any further files a test names. A Recorder collects the frames
// a task hands to its callback.

#include "lottie_service.h"
#include "storage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lottie_test {

struct Device {
    LottieService* lottie;
    Storage* storage;
};

struct LottieOptions {
    // Further files of the /ext volume, by path below it ("lottie/bad.json").
    std::map<std::string, std::string> files;
};

void run_with_lottie(const std::function<void(Device& device)>& body, const LottieOptions& options = {});

// For fixtures of their own (a GUI test): puts the animations and `options.files` on the card of a state
// folder before the device starts, and starts the service on a running device, returning its record
// (open; close it with kivo_record_close(RECORD_LOTTIE)).
void prepare_card(const std::string& state_dir, const LottieOptions& options = {});
LottieService* start_service();

// A copy of one frame as the callback received it, with the tick it arrived at.
struct Frame {
    uint32_t tick;
    std::vector<uint8_t> pixels; // ARGB8888 premultiplied, bytes B, G, R, A
};

// The callback context of a task: keeps a copy of every frame. Runs in the service thread; read it from
// the test thread between waits.
class Recorder {
  public:
    static void callback(const uint8_t* canvas_buf, void* context);

    // Frame size in bytes and width in pixels, known once the source is loaded; until then only the
    // arrival of frames is counted.
    void set_geometry(size_t bytes, uint32_t width);
    // Called in the service thread with each frame's index before it is copied.
    void set_hook(std::function<void(size_t index)> hook);

    size_t count();
    std::vector<Frame> frames();

  private:
    std::mutex m_mutex;
    size_t m_bytes = 0;
    uint32_t m_width = 0;
    std::function<void(size_t)> m_hook;
    std::vector<Frame> m_frames;

    friend int left_edge(const Recorder&, const Frame&, uint32_t);
    friend uint32_t pixel(const Recorder&, const Frame&, uint32_t, uint32_t);
};

// The first column of row `y` whose alpha is above half, or -1 when the row is empty.
int left_edge(const Recorder& recorder, const Frame& frame, uint32_t y);
// The pixel at (x, y) as 0xAARRGGBB.
uint32_t pixel(const Recorder& recorder, const Frame& frame, uint32_t x, uint32_t y);

} // namespace lottie_test
