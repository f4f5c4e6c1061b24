// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/message_queue.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

// With a timeout of 0, a full put or an empty get fails at once with ErrorResource. With a timeout
// of 10, it fails with ErrorTimeout after exactly 10 ticks. Either way, the message count does not
// change.
TEST(KivoMessageQueue, FailedWait_GivesResourceAtOnceOrTimeoutAfterItsTicks) {
    struct Case {
        bool put; // put on a full queue, or get from an empty one
        uint32_t timeout;
        KivoStatus status;
        uint32_t ticks;
    };
    const Case cases[] = {
        {true, 0, KivoStatusErrorResource, 0},
        {true, 10, KivoStatusErrorTimeout, 10},
        {false, 0, KivoStatusErrorResource, 0},
        {false, 10, KivoStatusErrorTimeout, 10},
    };
    run_device([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (c.put ? "put" : "get") << " timeout " << c.timeout);
            // The queue holds one 4-byte message, so a single put fills it.
            KivoMessageQueue* queue = kivo_message_queue_alloc(1, sizeof(uint32_t));
            uint32_t msg = 7;
            if (c.put) {
                ASSERT_EQ(kivo_message_queue_put(queue, &msg, 0), KivoStatusOk);
            }
            const uint32_t t0 = kivo_get_tick();
            EXPECT_EQ(c.put ? kivo_message_queue_put(queue, &msg, c.timeout)
                            : kivo_message_queue_get(queue, &msg, c.timeout),
                      c.status);
            EXPECT_EQ(kivo_get_tick() - t0, c.ticks);
            EXPECT_EQ(kivo_message_queue_get_count(queue), c.put ? 1u : 0u);
            kivo_message_queue_free(queue);
        }
    });
}

TEST(KivoMessageQueue, Messages_ComeOutOldestFirst_WhenTheRingWraps) {
    run_device([] {
        // With 3 slots, getting the first message and putting a fourth makes the ring wrap.
        KivoMessageQueue* queue = kivo_message_queue_alloc(3, sizeof(uint64_t));
        EXPECT_EQ(kivo_message_queue_get_space(queue), 3u);
        uint64_t out = 0;
        for (uint64_t msg : {uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
            ASSERT_EQ(kivo_message_queue_put(queue, &msg, 0), KivoStatusOk);
        }
        EXPECT_EQ(kivo_message_queue_get_space(queue), 0u);
        ASSERT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
        EXPECT_EQ(out, 1u);
        // Every byte of this value is different, so a message split or reordered across the wrap
        // would not compare equal.
        const uint64_t four = 0x0102030405060708ULL;
        ASSERT_EQ(kivo_message_queue_put(queue, &four, 0), KivoStatusOk);
        EXPECT_EQ(kivo_message_queue_get_count(queue), 3u);
        for (uint64_t expected : {uint64_t{2}, uint64_t{3}, four}) {
            ASSERT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
            EXPECT_EQ(out, expected);
        }
        EXPECT_EQ(kivo_message_queue_get_count(queue), 0u);
        kivo_message_queue_free(queue);
    });
}

// A null message is refused with ErrorParameter on both put and get, and the count shows that
// nothing was queued or removed.
TEST(KivoMessageQueue, NullMessage_IsParameterErrorAndMovesNothing) {
    run_device([] {
        KivoMessageQueue* queue = kivo_message_queue_alloc(2, 4);
        EXPECT_EQ(kivo_message_queue_put(queue, nullptr, 0), KivoStatusErrorParameter);
        EXPECT_EQ(kivo_message_queue_get_count(queue), 0u);
        const uint32_t msg = 1;
        ASSERT_EQ(kivo_message_queue_put(queue, &msg, 0), KivoStatusOk);
        EXPECT_EQ(kivo_message_queue_get(queue, nullptr, 0), KivoStatusErrorParameter);
        EXPECT_EQ(kivo_message_queue_get_count(queue), 1u);
        kivo_message_queue_free(queue);
    });
}

// From an interrupt, only timeout 0 is accepted. Any other value, KivoWaitForever included, is
// refused with ErrorParameter before anything moves. With timeout 0, a full or empty queue gives
// ErrorResource.
TEST(KivoMessageQueue, FromInterrupt_OnlyTimeoutZeroIsAccepted) {
    run_device([] {
        KivoMessageQueue* queue = kivo_message_queue_alloc(1, 4);
        const uint32_t msg = 5;
        uint32_t out = 0;
        run_as_interrupt([&] {
            // A non-zero timeout is refused before anything is sent.
            EXPECT_EQ(kivo_message_queue_put(queue, &msg, 10), KivoStatusErrorParameter);
            EXPECT_EQ(kivo_message_queue_get_count(queue), 0u);
            EXPECT_EQ(kivo_message_queue_put(queue, &msg, 0), KivoStatusOk);
            EXPECT_EQ(kivo_message_queue_put(queue, &msg, 0), KivoStatusErrorResource);
            EXPECT_EQ(kivo_message_queue_get(queue, &out, KivoWaitForever), KivoStatusErrorParameter);
            EXPECT_EQ(kivo_message_queue_get_count(queue), 1u);
            EXPECT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
            EXPECT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusErrorResource);
        });
        EXPECT_EQ(out, msg);
        kivo_message_queue_free(queue);
    });
}

TEST(KivoMessageQueue, BlockedPut_CompletesWhenAnotherThreadMakesRoom) {
    // GIVEN a full queue and a thread that puts with an unlimited timeout
    // WHEN the test thread takes a message 5 ticks later
    // THEN the put completes at that tick and its message is queued behind the first
    uint32_t put_done_at = 0;
    KivoStatus put_status = KivoStatusError;
    run_device([&] {
        KivoMessageQueue* queue = kivo_message_queue_alloc(1, 4);
        const uint32_t first = 1;
        ASSERT_EQ(kivo_message_queue_put(queue, &first, 0), KivoStatusOk);
        {
            HelperThread producer("producer", [&] {
                const uint32_t second = 2;
                // With the queue full, this put blocks until the test thread takes the first
                // message.
                put_status = kivo_message_queue_put(queue, &second, KivoWaitForever);
                put_done_at = kivo_get_tick();
            });
            kivo_delay_tick(5);
            uint32_t out = 0;
            ASSERT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
            EXPECT_EQ(out, first);
            // The timeout of 100 lets the test thread wait in case the producer has not yet run
            // after room was made.
            ASSERT_EQ(kivo_message_queue_get(queue, &out, 100), KivoStatusOk);
            EXPECT_EQ(out, 2u);
        }
        kivo_message_queue_free(queue);
    });
    EXPECT_EQ(put_status, KivoStatusOk);
    // The put finished at tick 5, the tick at which the test thread made room, with no delay after
    // it.
    EXPECT_EQ(put_done_at, 5u);
}

// A capacity of zero or a message size of zero fails a kivo_check, and so does any allocation
// inside an interrupt. The crash tag names where it happened: "[test]" in the thread and "[ISR
// TestIrq]" in the interrupt.
TEST(KivoMessageQueueDeathTest, Alloc_CrashesOnZeroSizesAndInInterrupt) {
    EXPECT_EXIT(run_device([] { kivo_message_queue_alloc(0, 4); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { kivo_message_queue_alloc(4, 0); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { run_as_interrupt([] { kivo_message_queue_alloc(1, 4); }); }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[ISR TestIrq\\] kivo_check failed");
}
