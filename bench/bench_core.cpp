// SPDX-License-Identifier: Apache-2.0
// Core runtime figures beside a plain host baseline, on the real-time clock:
//   message-queue round trip between two threads, event-loop dispatch rate, heap alloc/free, and a
//   std::mutex/std::condition_variable round trip between two host threads.

#include "core/event_loop.h"
#include "core/memmgr.h"
#include "core/message_queue.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <device_test.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One device for the whole run, started in the background; the benchmark thread talks to it as a host
// thread, the way a hardware model does.
struct Device {
    // Host thread that runs the simulated device for the whole benchmark run; finish joins it.
    std::thread runner;
    // The device lambda blocks on this after starting its threads. Releasing it in finish lets
    // run_device return.
    KivoSemaphore* stop = nullptr;
    // One-slot queues: ping feeds the echo thread and pong carries the value back. With room for
    // only one item, each put then get is a full round trip through the echo thread.
    KivoMessageQueue* ping = nullptr;
    KivoMessageQueue* pong = nullptr;
    // Sixty-four-slot queue that the loop thread's event loop is subscribed to.
    KivoMessageQueue* loop_queue = nullptr;
    KivoSemaphore* ready = nullptr;
    // Atomic because the loop thread increments it while the benchmark thread reads it.
    std::atomic<uint64_t> dispatched{0};

    // Never returns. It takes each value from ping and puts it back on pong, blocking forever on
    // either side.
    static int32_t echo(void* context) {
        auto* d = static_cast<Device*>(context);
        for (;;) {
            uint32_t v;
            kivo_message_queue_get(d->ping, &v, KivoWaitForever);
            kivo_message_queue_put(d->pong, &v, KivoWaitForever);
        }
    }

    static int32_t loop_thread(void* context) {
        auto* d = static_cast<Device*>(context);
        KivoEventLoop* loop = kivo_event_loop_alloc();
        // On each In event the callback takes exactly one item with a zero timeout and counts it.
        // So dispatched grows by one for every item the loop has consumed.
        kivo_event_loop_subscribe_message_queue(
            loop, d->loop_queue, KivoEventLoopEventIn,
            [](void* object, void* ctx) {
                uint32_t v;
                kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &v, 0);
                static_cast<Device*>(ctx)->dispatched.fetch_add(1, std::memory_order_relaxed);
            },
            d);
        kivo_event_loop_run(loop);
        return 0;
    }

    void start() {
        // Set inside the device only after all queues and threads exist. start spins on it, so no
        // benchmark sees a null queue.
        std::atomic<bool> up{false};
        runner = std::thread([this, &up] {
            host_test::DeviceOptions options;
            options.clock = kern::Clock::Real;
            options.log_level = KivoLogLevelNone;
            host_test::run_device(
                [this, &up] {
                    stop = kivo_semaphore_alloc(1, 0);
                    ping = kivo_message_queue_alloc(1, sizeof(uint32_t));
                    pong = kivo_message_queue_alloc(1, sizeof(uint32_t));
                    loop_queue = kivo_message_queue_alloc(64, sizeof(uint32_t));
                    kivo_thread_start(kivo_thread_alloc_ex("echo", 2048, echo, this));
                    kivo_thread_start(kivo_thread_alloc_ex("loop", 2048, loop_thread, this));
                    up = true;
                    // Blocks here until finish, which keeps the device and its threads alive while
                    // the benchmarks run.
                    kivo_semaphore_acquire(stop, KivoWaitForever);
                },
                options);
        });
        while (!up) {
            std::this_thread::yield();
        }
    }

    void finish() {
        kivo_semaphore_release(stop);
        runner.join();
    }
};

Device g_device;

void BM_MessageQueueRoundTrip(benchmark::State& state) {
    uint32_t v = 0;
    for (auto _ : state) {
        kivo_message_queue_put(g_device.ping, &v, KivoWaitForever);
        kivo_message_queue_get(g_device.pong, &v, KivoWaitForever);
    }
}
BENCHMARK(BM_MessageQueueRoundTrip);

void BM_EventLoopDispatch(benchmark::State& state) {
    // dispatched is cumulative over every run of this case, so a baseline is taken first.
    const uint64_t before = g_device.dispatched.load();
    uint32_t v = 0;
    for (auto _ : state) {
        // A put blocks once the 64-slot queue is full, so the timed loop is paced by the loop
        // thread.
        kivo_message_queue_put(g_device.loop_queue, &v, KivoWaitForever);
    }
    // Count only what the loop has dispatched.
    const uint64_t target = before + state.iterations();
    while (g_device.dispatched.load() < target) {
        std::this_thread::yield();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EventLoopDispatch);

void BM_HeapAllocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = kivo_malloc(size);
        benchmark::DoNotOptimize(p);
        kivo_free(p);
    }
}
// Allocation sizes in bytes: 16, 256 and 4096.
BENCHMARK(BM_HeapAllocFree)->Arg(16)->Arg(256)->Arg(4096);

void BM_StdMutexCondvarRoundTrip(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0; // 0: main's turn to send, 1: echo's turn, -1: stop
    std::thread echo([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The echo thread waits for a non-zero turn, hands it back as 0 and notifies. The main
            // loop sets 1 and waits for 0, so each iteration is one handoff each way, the host
            // counterpart of the queue round trip.
            cv.wait(lock, [&] { return turn != 0; });
            if (turn < 0) {
                return;
            }
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard lock(mutex);
        // Set under the lock so the echo thread's predicate sees it; the echo thread then returns
        // and is joined.
        turn = -1;
    }
    cv.notify_all();
    echo.join();
}
BENCHMARK(BM_StdMutexCondvarRoundTrip);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Started after Initialize and finished after every benchmark, so all cases share one device
    // and its threads.
    g_device.start();
    benchmark::RunSpecifiedBenchmarks();
    g_device.finish();
    benchmark::Shutdown();
    return 0;
}
