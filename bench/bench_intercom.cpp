// SPDX-License-Identifier: Apache-2.0
// Intercom throughput: whole frames through the link and the co-processor model over the in-process byte
// stream (device to co-processor, co-processor to device, and request/answer round trips), beside the
// physical limit of the real wire: 1024-byte frames at 11.25 Mbaud with 10 bits a byte.

#include "intercom_test_fixture.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The wire limit: 11 250 000 baud divided by 1024 × 10 bits per frame is about 1098.6 frames a
// second.
constexpr double kWireFramesPerSecond = 11250000.0 / (1024 * 10);
// The channel both ends use: BenchService answers on it and the device's receive callback is
// registered on it.
constexpr uint8_t kBenchChannel = 9;
constexpr size_t kPayload = 1019;
// Frames per timed iteration, so each measurement covers a whole batch rather than a single frame.
constexpr uint64_t kBatch = 256;

// Counts frames on both ends; the co-processor's service answers frames that start with 'Q'.
struct Counter {
    // Shared by the link's thread, which adds, and the benchmark thread, which waits. Targets are
    // taken from value() before sending, so frames from earlier iterations never satisfy a wait.
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t frames = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++frames;
        cv.notify_all();
    }
    void wait_for(uint64_t target) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return frames >= target; });
    }
    uint64_t value() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

// Runs in the co-processor model. It counts every frame on its channel and sends back those
// starting with 'Q', ignoring send's result. push exposes send so a benchmark can transmit from
// the co-processor side.
class BenchService : public coproc::ChannelService {
  public:
    explicit BenchService(Counter& counter) : m_counter(counter) {}
    uint8_t channel() const override { return kBenchChannel; }
    void on_frame(const uint8_t* data, size_t size) override {
        m_counter.add();
        // The size check comes before reading the first byte; an empty frame is counted but never
        // answered.
        if (size > 0 && data[0] == 'Q') {
            (void)send(data, size);
        }
    }
    bool push(const uint8_t* data, size_t size) { return send(data, size); }

  private:
    Counter& m_counter;
};

struct Device {
    std::thread runner;
    // Atomic because start polls it from the benchmark thread. It stays null until the link is
    // ready and the receive callback is installed.
    std::atomic<Intercom*> intercom{nullptr};
    Counter at_coproc;
    Counter at_device;
    BenchService* service = nullptr;
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stop = false;

    // Receive callback on the device side; its context is the Counter given at registration.
    static void on_frame(const void*, size_t, void* context) { static_cast<Counter*>(context)->add(); }

    void start() {
        runner = std::thread([this] {
            intercom_test::LinkOptions options;
            options.device.clock = kern::Clock::Real;
            options.device.log_level = KivoLogLevelNone;
            options.prepare = [this](coproc::Coprocessor& model) {
                // The model owns the service; the Device keeps a raw pointer to it for push.
                auto owned = std::make_unique<BenchService>(at_coproc);
                service = owned.get();
                model.add_service(std::move(owned));
            };
            intercom_test::run_with_link(
                [this](intercom_test::Link& link) {
                    // The callback is installed before intercom is published, so start returns
                    // only once frames reaching the device are counted.
                    intercom_test::wait_ready(link);
                    intercom_set_rx_callback(link.intercom, static_cast<IntercomChannel>(kBenchChannel),
                                             on_frame, &at_device);
                    intercom = link.intercom;
                    {
                        std::unique_lock lock(stop_mutex);
                        // Keeps the link running inside run_with_link until finish sets stop.
                        stop_cv.wait(lock, [this] { return stop; });
                    }
                    // The callback is cleared before this function returns and the link ends.
                    intercom_set_rx_callback(link.intercom, static_cast<IntercomChannel>(kBenchChannel),
                                             nullptr, nullptr);
                },
                options);
        });
        while (intercom.load() == nullptr) {
            std::this_thread::yield();
        }
    }

    void finish() {
        {
            std::lock_guard lock(stop_mutex);
            stop = true;
        }
        stop_cv.notify_all();
        runner.join();
    }
};

Device g_device;

void BM_IntercomDeviceToCoprocessor(benchmark::State& state) {
    std::vector<uint8_t> payload(kPayload, 'D');
    for (auto _ : state) {
        const uint64_t target = g_device.at_coproc.value() + kBatch;
        for (uint64_t i = 0; i < kBatch; ++i) {
            // Any short transmit stops the case with an error instead of waiting for frames that
            // will not come.
            if (intercom_tx(g_device.intercom, static_cast<IntercomChannel>(kBenchChannel), payload.data(),
                            payload.size(), KivoWaitForever) != payload.size()) {
                state.SkipWithError("transmit failed");
                return;
            }
        }
        g_device.at_coproc.wait_for(target);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_IntercomDeviceToCoprocessor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IntercomCoprocessorToDevice(benchmark::State& state) {
    // One push of kPayload × kBatch bytes. The wait expects it to arrive at the device as kBatch
    // frames.
    std::vector<uint8_t> payload(kPayload * kBatch, 'C');
    for (auto _ : state) {
        const uint64_t target = g_device.at_device.value() + kBatch;
        if (!g_device.service->push(payload.data(), payload.size())) {
            state.SkipWithError("link not in sync");
            return;
        }
        g_device.at_device.wait_for(target);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_IntercomCoprocessorToDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame out, its answer back, one at a time: the latency of the whole path.
void BM_IntercomRoundTrip(benchmark::State& state) {
    std::vector<uint8_t> payload(kPayload, 'Q');
    for (auto _ : state) {
        // The 'Q' payload makes the service answer, so each iteration waits for exactly one frame
        // back.
        const uint64_t target = g_device.at_device.value() + 1;
        if (intercom_tx(g_device.intercom, static_cast<IntercomChannel>(kBenchChannel), payload.data(),
                        payload.size(), KivoWaitForever) != payload.size()) {
            state.SkipWithError("transmit failed");
            return;
        }
        g_device.at_device.wait_for(target);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IntercomRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each benchmark's frame rate beside the wire's limit.
void print_summary(const RateReporter& reporter) {
    std::printf("wire limit: %.1f frames/s (1024-byte frames, 11.25 Mbaud, 10 bits a byte)\n",
                kWireFramesPerSecond);
    for (const auto& [name, rate] : reporter.rates()) {
        // Names containing RoundTrip are labelled as round trips; all others as frames.
        const bool round_trip = name.find("RoundTrip") != std::string::npos;
        // For example, a rate of 2197.3 prints as 2.0 x the wire.
        std::printf("%-40s %10.1f %s  (%.1f x the wire)\n", name.c_str(), rate,
                    round_trip ? "round trips/s" : "frames/s", rate / kWireFramesPerSecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_device.start();
    // Collects items_per_second for each benchmark, which print_summary reads after the run.
    RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    // The link is stopped only after the summary, once every case has finished.
    g_device.finish();
    benchmark::Shutdown();
    return 0;
}
