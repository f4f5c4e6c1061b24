// SPDX-License-Identifier: Apache-2.0
// Slots: the file's own slot values are drawn, an override changes what is drawn from the next frame on
// (at once for a started task), and overrides that name nothing the animation has are refused.

#include "lottie_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

namespace lottie_test {
namespace {

// pixel() reads the bytes B, G, R, A as 0xAARRGGBB, so opaque red is 0xFFFF0000 and opaque blue is
// 0xFF0000FF.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
// A Lottie colour is [r, g, b, a] in 0 … 1, so this override sets square_colour to opaque blue.
constexpr const char* kBlueSlot = R"({"square_colour":{"p":{"a":0,"k":[0,0,1,1]}}})";

// Sets the recorder's geometry to an 8 × 8 canvas (rows of 32 bytes) without asking the service.
// The task is loaded but not started.
LottieServiceTask* load_slot_colour(Device& device, Recorder& recorder) {
    LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
    EXPECT_TRUE(lottie_service_task_set_source(task, "/ext/lottie/slot_colour.json"));
    recorder.set_geometry(8 * 8 * 4, 8);
    return task;
}

// Reads pixel (3, 3) of the newest frame. With no frame yet it gives 0, which matches neither
// colour.
uint32_t last_colour(Recorder& recorder) {
    const std::vector<Frame> frames = recorder.frames();
    return frames.empty() ? 0 : pixel(recorder, frames.back(), 3, 3);
}

TEST(LottieSlot, Override_ChangesTheRenderedColour_AtOnceAndOnLaterFrames) {
    run_with_lottie([](Device& device) {
        Recorder recorder;
        LottieServiceTask* task = load_slot_colour(device, recorder);
        ASSERT_TRUE(lottie_service_task_start(task));
        kivo_delay_tick(250);
        EXPECT_EQ(last_colour(recorder), kRed) << "the file's own slot value";

        const size_t before = recorder.count();
        ASSERT_TRUE(lottie_service_task_override_slot(task, kBlueSlot));
        // An override on a started task renders one frame before the call returns, so the count
        // rises by exactly one and that frame is already blue.
        EXPECT_EQ(recorder.count(), before + 1) << "a started task shows the override at once";
        EXPECT_EQ(last_colour(recorder), kBlue);
        kivo_delay_tick(250);
        EXPECT_GT(recorder.count(), before + 1);
        EXPECT_EQ(last_colour(recorder), kBlue);

        // A new source starts again from the file's own values.
        ASSERT_TRUE(lottie_service_task_set_source(task, "/ext/lottie/slot_colour.json"));
        // set_source stops the task, so it must be started again. Its first frame, drawn within 50
        // ms, shows the file's value again, because overrides do not survive a reload.
        ASSERT_TRUE(lottie_service_task_start(task));
        kivo_delay_tick(50);
        EXPECT_EQ(last_colour(recorder), kRed);
        lottie_service_task_free(task);
    });
}

// Each case must return false and leave the square red. The last three are well-formed JSON that
// fails only the slot checks: an unknown id among known ones, an id matched case-sensitively, and
// a value without "p".
TEST(LottieSlot, Override_NamingNothingTheAnimationHas_IsRefusedAndChangesNothing) {
    const struct {
        const char* name;
        const char* slot;
    } cases[] = {
        {"not JSON", "square_colour=blue"},
        {"not an object", R"([{"square_colour":{"p":{"a":0,"k":[0,0,1,1]}}}])"},
        {"no slot", "{}"},
        {"unknown slot", R"({"circle_colour":{"p":{"a":0,"k":[0,0,1,1]}}})"},
        {"one of two unknown", R"({"square_colour":{"p":{"a":0,"k":[0,0,1,1]}},"x":{"p":{"k":1}}})"},
        {"slot id in another case", R"({"Square_Colour":{"p":{"a":0,"k":[0,0,1,1]}}})"},
        {"no property", R"({"square_colour":{"a":0,"k":[0,0,1,1]}})"},
    };
    run_with_lottie([&](Device& device) {
        Recorder recorder;
        LottieServiceTask* task = load_slot_colour(device, recorder);
        ASSERT_TRUE(lottie_service_task_start(task));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(lottie_service_task_override_slot(task, c.slot));
            // The wait lets several periods render after the refusal, so the check covers later
            // frames and not only the last frame before the call.
            kivo_delay_tick(150);
            EXPECT_EQ(last_colour(recorder), kRed);
        }
        lottie_service_task_free(task);

        // A task with no source refuses an override. So does a loaded animation without a "slots"
        // table, because the table is missing.
        Recorder unloaded;
        LottieServiceTask* empty = lottie_service_task_alloc(device.lottie, Recorder::callback, &unloaded);
        EXPECT_FALSE(lottie_service_task_override_slot(empty, kBlueSlot)) << "no source";
        ASSERT_TRUE(lottie_service_task_set_source(empty, "/ext/lottie/one_frame.json"));
        EXPECT_FALSE(lottie_service_task_override_slot(empty, kBlueSlot)) << "an animation without slots";
        lottie_service_task_free(empty);
    });
}

} // namespace
} // namespace lottie_test
