// SPDX-License-Identifier: Apache-2.0
// Frame pacing on the clock: when frames are rendered, which frame each one shows, looping, late periods,
// one-frame animations, and stopping a task by freeing it.

#include "lottie_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lottie_test {
namespace {

constexpr uint32_t kSquareRow = 4; // a row the square of square_60f_30fps.json always covers

LottieServiceTask* start_square(Device& device, Recorder& recorder) {
    LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
    EXPECT_TRUE(lottie_service_task_set_source(task, "/ext/lottie/square_60f_30fps.json"));
    LottieServiceTaskInfo info = {};
    EXPECT_TRUE(lottie_service_task_get_info(task, &info));
    recorder.set_geometry(info.canvas_buf_size, static_cast<uint32_t>(info.canvas_width));
    EXPECT_TRUE(lottie_service_task_start(task));
    return task;
}

TEST(LottiePacing, SixtyFramesOverTwoSeconds_RenderEvery33Ms_AndWrapFromFrame59BackTowards0) {
    run_with_lottie([](Device& device) {
        Recorder recorder;
        const uint32_t start = kivo_get_tick();
        LottieServiceTask* task = start_square(device, recorder);
        kivo_delay_tick(2100);
        lottie_service_task_free(task);

        const std::vector<Frame> frames = recorder.frames();
        ASSERT_GE(frames.size(), 60U);
        EXPECT_EQ(frames[0].tick, start);
        EXPECT_EQ(left_edge(recorder, frames[0], kSquareRow), 0);
        size_t wraps = 0;
        int highest = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].tick - frames[i - 1].tick, 33U);
            const int before = left_edge(recorder, frames[i - 1], kSquareRow);
            const int now = left_edge(recorder, frames[i], kSquareRow);
            ASSERT_GE(now, 0);
            ASSERT_LE(now, 59);
            highest = std::max(highest, now);
            if (now < before) {
                ++wraps;
                // Positions past frame 59 go round to the start; at 0.99 frames a period the last one shown
                // before that may be 58.
                EXPECT_GE(before, 58);
                EXPECT_LE(now, 1);
            } else {
                EXPECT_LE(now - before, 2) << "the square jumps";
            }
            // Half way through the loop the clock says frame 30 (33 ms × 30 / 1000 per period).
            if (frames[i].tick - start == 990) {
                EXPECT_NEAR(now, 30, 1);
            }
        }
        EXPECT_GE(highest, 58);
        EXPECT_EQ(wraps, 1U);
    });
}

TEST(LottiePacing, LatePeriod_SkipsFrames_AndTheFrameStaysInsideTheAnimation) {
    run_with_lottie([](Device& device) {
        // GIVEN the first frame's callback holding the service thread for 5 s (151 frames' worth)
        Recorder recorder;
        recorder.set_hook([](size_t index) {
            if (index == 0) {
                kivo_delay_tick(5000);
            }
        });
        const uint32_t start = kivo_get_tick();
        LottieServiceTask* task = start_square(device, recorder);
        kivo_delay_tick(5100);
        lottie_service_task_free(task);

        // THEN the next frames are where the clock puts the loop: over 150 frames on, wrapped (mod 59)
        const std::vector<Frame> frames = recorder.frames();
        ASSERT_GE(frames.size(), 3U);
        EXPECT_GE(frames[1].tick - start, 5000U);
        for (size_t i = 1; i <= 2; ++i) {
            const double position = std::fmod((frames[i].tick - start) * 30.0 / 1000.0, 59.0);
            EXPECT_EQ(left_edge(recorder, frames[i], kSquareRow), std::lround(position)) << "frame " << i;
        }
    });
}

TEST(LottiePacing, OneFrameAnimation_RendersOnceAtStart_AndStartsNoTimer) {
    run_with_lottie([](Device& device) {
        Recorder recorder;
        LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
        ASSERT_TRUE(lottie_service_task_set_source(task, "/ext/lottie/one_frame.json"));
        LottieServiceTaskInfo info = {};
        ASSERT_TRUE(lottie_service_task_get_info(task, &info));
        EXPECT_EQ(info.canvas_width, 8);
        EXPECT_EQ(info.canvas_height, 8);
        EXPECT_EQ(info.canvas_buf_size, 8U * 8U * 4U);
        recorder.set_geometry(info.canvas_buf_size, 8);
        ASSERT_TRUE(lottie_service_task_start(task));
        kivo_delay_tick(1000);
        lottie_service_task_free(task);

        const std::vector<Frame> frames = recorder.frames();
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(pixel(recorder, frames[0], 1, 3), 0xFFFF0000U);
        EXPECT_EQ(pixel(recorder, frames[0], 6, 3), 0x00000000U);
    });
}

TEST(LottiePacing, StartBeforeSource_ReturnsFalse_AndRendersNothing) {
    run_with_lottie([](Device& device) {
        Recorder recorder;
        LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
        LottieServiceTaskInfo info = {};
        EXPECT_FALSE(lottie_service_task_get_info(task, &info));
        EXPECT_FALSE(lottie_service_task_start(task));
        kivo_delay_tick(500);
        EXPECT_EQ(recorder.count(), 0U);
        lottie_service_task_free(task);
    });
}

TEST(LottiePacing, Free_StopsFrames_AlsoRightAfterStart) {
    run_with_lottie([](Device& device) {
        Recorder playing;
        LottieServiceTask* task = start_square(device, playing);
        kivo_delay_tick(100);
        lottie_service_task_free(task);
        const size_t rendered = playing.count();
        EXPECT_GE(rendered, 3U);

        // The first frame of a start waits on the service's loop; a free may come before it.
        Recorder just_started;
        lottie_service_task_free(start_square(device, just_started));
        const size_t before_free_returned = just_started.count();
        kivo_delay_tick(500);
        EXPECT_EQ(playing.count(), rendered);
        EXPECT_EQ(just_started.count(), before_free_returned);
    });
}

} // namespace
} // namespace lottie_test
