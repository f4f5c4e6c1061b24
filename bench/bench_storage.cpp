// SPDX-License-Identifier: Apache-2.0
// Storage throughput: 16 MiB written and read back through the storage service, in messages of at most
// 65535 bytes, beside the same transfer through plain host file calls in the same chunks. The run ends
// with the ratio of the two.

#include "storage_test_fixture.h"

#include "core/semaphore.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each host pass of kTotal bytes takes 257 calls of at most kChunk bytes: 256 of 65535 bytes
// (16776960 in all) and a last one of 256.
constexpr size_t kTotal = 16u << 20;
constexpr size_t kChunk = 65535;

// Keeps the storage service alive on its own thread for the whole program. The service exists only
// inside the run_with_storage callback, so that thread blocks there on the stop semaphore until
// finish releases it.
struct Device {
    std::thread runner;
    // Atomic because start polls it from the main thread while the runner thread sets it.
    std::atomic<Storage*> storage{nullptr};
    KivoSemaphore* stop = nullptr;

    void start() {
        runner = std::thread([this] {
            storage_test::StorageOptions options;
            options.device.clock = kern::Clock::Real;
            options.device.log_level = KivoLogLevelNone;
            storage_test::run_with_storage(
                [this](Storage* s) {
                    // stop is stored before storage is published. So once start sees a non-null
                    // storage, the semaphore that finish releases already exists.
                    stop = kivo_semaphore_alloc(1, 0);
                    storage = s;
                    (void)kivo_semaphore_acquire(stop, KivoWaitForever);
                },
                options);
        });
        // The benchmarks read g_device.storage as soon as they run, so start must not return
        // before the runner thread has published it.
        while (storage.load() == nullptr) {
            std::this_thread::yield();
        }
    }

    void finish() {
        // Releasing stop lets the callback return, so run_with_storage can tear the service down.
        // Only after that can join return.
        kivo_semaphore_release(stop);
        runner.join();
    }
};

Device g_device;

// Both benchmarks write and compare the same bytes. They come from a multiplicative hash of the
// index, so neighbouring bytes differ and a block landing in the wrong place changes the result.
// For example, index 0 gives 0 and index 1 gives 187.
std::vector<uint8_t> pattern() {
    std::vector<uint8_t> data(kTotal);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    return data;
}

void BM_StorageServiceWriteRead16MiB(benchmark::State& state) {
    // Valid only because main calls g_device.start before running any benchmark.
    Storage* storage = g_device.storage;
    const std::vector<uint8_t> data = pattern();
    std::vector<uint8_t> back(kTotal);
    File* file = storage_file_alloc(storage);
    // Each iteration writes the whole buffer in one call and reads it back in one call.
    // FSOM_CREATE_ALWAYS gives every iteration a fresh file.
    for (auto _ : state) {
        if (!storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS) ||
            storage_file_write(file, data.data(), data.size()) != data.size()) {
            state.SkipWithError("write failed");
            break;
        }
        storage_file_close(file);
        if (!storage_file_open(file, "/ext/bench.bin", FSAM_READ, FSOM_OPEN_EXISTING) ||
            storage_file_read(file, back.data(), back.size()) != back.size()) {
            state.SkipWithError("read failed");
            break;
        }
        storage_file_close(file);
    }
    storage_file_free(file);
    // The read-back is compared once, after the timed loop, so the comparison adds nothing to the
    // measured time.
    if (back != data) {
        state.SkipWithError("data differs");
    }
    // Each iteration moves kTotal bytes twice, out and back. For example, 3 iterations report 3 *
    // 2 * 16 MiB = 96 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kTotal);
}
BENCHMARK(BM_StorageServiceWriteRead16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostFileWriteRead16MiB(benchmark::State& state) {
    const std::string path = storage_test::volume_dir("ext") + "/direct.bin";
    const std::vector<uint8_t> data = pattern();
    std::vector<uint8_t> back(kTotal);
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // write may accept fewer bytes than asked, so the offset advances by what each call
        // returned rather than by kChunk.
        for (size_t done = 0; done < kTotal;) {
            const ssize_t n = write(fd, data.data() + done, std::min(kChunk, kTotal - done));
            if (n <= 0) {
                state.SkipWithError("write failed");
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
        fd = open(path.c_str(), O_RDONLY);
        for (size_t done = 0; done < kTotal;) {
            const ssize_t n = read(fd, back.data() + done, std::min(kChunk, kTotal - done));
            if (n <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    if (back != data) {
        state.SkipWithError("data differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kTotal);
}
BENCHMARK(BM_HostFileWriteRead16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The throughput of both benchmarks and their ratio.
void print_ratio(const RateReporter& reporter) {
    // A rate left at 0 means no benchmark with that part in its name reported the counter.
    double service = 0;
    double host = 0;
    for (const auto& [name, rate] : reporter.rates()) {
        // Matched by substring, so a name carrying a suffix such as "/real_time" still matches.
        if (name.find("StorageService") != std::string::npos) {
            service = rate;
        } else if (name.find("HostFile") != std::string::npos) {
            host = rate;
        }
    }
    // Printing only when both rates are known avoids a division by zero when one benchmark was
    // filtered out or skipped.
    if (service > 0 && host > 0) {
        // Rates are in bytes per second; dividing by 1 << 20 gives MiB/s. For example, 200 MiB/s
        // for the service and 400 MiB/s for the host print a ratio of 0.50.
        std::printf("storage service %.1f MiB/s, host files %.1f MiB/s, ratio %.2f (goal: at least 0.5)\n",
                    service / (1 << 20), host / (1 << 20), service / host);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The service must be up before the benchmarks run, and finish comes only after the ratio has
    // been printed.
    g_device.start();
    RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter);
    g_device.finish();
    benchmark::Shutdown();
    return 0;
}
