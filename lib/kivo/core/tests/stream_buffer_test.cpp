// SPDX-License-Identifier: Apache-2.0
#include "core/event_loop.h"
#include "core/kernel.h"
#include "core/stream_buffer.h"

#include "device_fixture.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <string>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

// kivo_stream_buffer_alloc(size, trigger level). A send with timeout 0 writes only what fits and
// returns that count: 16 of the 19 bytes, then 0 once the buffer is full. A receive into a larger
// buffer returns the 16 stored bytes in order.
TEST(KivoStreamBuffer, Size16_HoldsExactly16Bytes) {
    run_device([] {
        KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(16, 1);
        EXPECT_EQ(kivo_stream_buffer_spaces_available(buffer), 16u);
        // The array holds 19 characters plus the terminator; only the 19 characters are sent.
        const char text[] = "0123456789abcdefXYZ";
        EXPECT_EQ(kivo_stream_buffer_send(buffer, text, 19, 0), 16u);
        EXPECT_EQ(kivo_stream_buffer_bytes_available(buffer), 16u);
        EXPECT_EQ(kivo_stream_buffer_spaces_available(buffer), 0u);
        EXPECT_EQ(kivo_stream_buffer_send(buffer, "!", 1, 0), 0u);

        char out[20] = {};
        EXPECT_EQ(kivo_stream_buffer_receive(buffer, out, sizeof(out), 0), 16u);
        EXPECT_EQ(std::string(out, 16), "0123456789abcdef");
        EXPECT_EQ(kivo_stream_buffer_spaces_available(buffer), 16u);
        kivo_stream_buffer_free(buffer);
    });
}

TEST(KivoStreamBuffer, BlockedReader_WakesAtTriggerLevelOrTimeout) {
    // GIVEN a reader waiting up to 100 ticks on an empty buffer with trigger level 4
    // WHEN a writer sends 2 bytes at tick 5 and (in the second case) 2 more at tick 10
    // THEN the reader returns with 4 bytes at tick 10, or with the 2 bytes when its timeout ends
    struct Case {
        bool second_write;
        uint32_t woken_at;
        size_t bytes;
    };
    // In the first case the second write brings the buffer to the trigger level 4 at tick 10, and
    // the reader returns then with 4 bytes. In the second case 2 bytes never reach the trigger, so
    // the reader waits the full 100 ticks and returns the 2 bytes instead of nothing.
    for (const Case c : {Case{true, 10, 4}, Case{false, 100, 2}}) {
        SCOPED_TRACE(c.second_write ? "two writes" : "one write");
        uint32_t woken_at = 0;
        size_t bytes = 0;
        run_device([&] {
            KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(16, 4);
            {
                HelperThread writer("writer", [&] {
                    kivo_delay_tick(5);
                    EXPECT_EQ(kivo_stream_buffer_send(buffer, "ab", 2, 0), 2u);
                    if (c.second_write) {
                        kivo_delay_tick(5);
                        EXPECT_EQ(kivo_stream_buffer_send(buffer, "cd", 2, 0), 2u);
                    }
                });
                char out[16];
                bytes = kivo_stream_buffer_receive(buffer, out, sizeof(out), 100);
                woken_at = kivo_get_tick();
            }
            kivo_stream_buffer_free(buffer);
        });
        EXPECT_EQ(woken_at, c.woken_at);
        EXPECT_EQ(bytes, c.bytes);
    }
}

namespace {
// This is the context of the loop callback. It holds the loop to stop, plus the tick and byte
// count seen when the callback first runs.
struct LoopWake {
    KivoEventLoop* loop;
    uint32_t tick;
    size_t available;
};
} // namespace

TEST(KivoStreamBuffer, SubscribedLoop_IsWokenOnlyOnceTheTriggerLevelIsReached) {
    // GIVEN an event loop subscribed to the In side of a stream buffer with trigger level 4
    // WHEN another thread writes 2 bytes at tick 5 and 2 more at tick 10
    // THEN the loop's callback first runs at tick 10, with 4 bytes available
    LoopWake wake{};
    run_device([&] {
        KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(16, 4);
        wake.loop = kivo_event_loop_alloc();
        kivo_event_loop_subscribe_stream_buffer(
            wake.loop, buffer, KivoEventLoopEventIn,
            [](void* object, void* context) {
                auto* w = static_cast<LoopWake*>(context);
                w->tick = kivo_get_tick();
                w->available = kivo_stream_buffer_bytes_available(static_cast<KivoStreamBuffer*>(object));
                char out[16];
                (void)kivo_stream_buffer_receive(static_cast<KivoStreamBuffer*>(object), out, sizeof(out), 0);
                kivo_event_loop_stop(w->loop);
            },
            &wake);
        {
            HelperThread writer("writer", [&] {
                kivo_delay_tick(5);
                kivo_stream_buffer_send(buffer, "ab", 2, 0);
                kivo_delay_tick(5);
                kivo_stream_buffer_send(buffer, "cd", 2, 0);
            });
            kivo_event_loop_run(wake.loop);
        }
        // The buffer is unsubscribed before it is freed; freeing while still subscribed crashes,
        // as the free-while-subscribed tests show.
        kivo_event_loop_unsubscribe(wake.loop, buffer);
        kivo_event_loop_free(wake.loop);
        kivo_stream_buffer_free(buffer);
    });
    EXPECT_EQ(wake.tick, 10u);
    EXPECT_EQ(wake.available, 4u);
}

// In interrupt context timeouts, even KivoWaitForever, are not waited on. Sending 6 bytes into a
// 4-byte buffer writes 4, and a send into the full buffer returns 0. Receive behaves the same way.
// No ticks pass across the whole interrupt.
TEST(KivoStreamBuffer, FromInterrupt_NeverWaits) {
    // This starts at 99 so that a value never written is visible.
    uint32_t ticks = 99;
    run_device([&] {
        KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(4, 1);
        const uint32_t t0 = kivo_get_tick();
        run_as_interrupt([&] {
            EXPECT_EQ(kivo_stream_buffer_send(buffer, "abcdef", 6, 100), 4u);
            EXPECT_EQ(kivo_stream_buffer_send(buffer, "g", 1, KivoWaitForever), 0u);
            char out[8];
            EXPECT_EQ(kivo_stream_buffer_receive(buffer, out, sizeof(out), 100), 4u);
            EXPECT_EQ(kivo_stream_buffer_receive(buffer, out, sizeof(out), KivoWaitForever), 0u);
        });
        ticks = kivo_get_tick() - t0;
        kivo_stream_buffer_free(buffer);
    });
    EXPECT_EQ(ticks, 0u);
}
