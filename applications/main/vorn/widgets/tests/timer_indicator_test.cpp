// SPDX-License-Identifier: Apache-2.0
// The phase word: the animation of each state, the narrowing transition from the wide Work to the narrow
// one along its curve, and states out of range.

#include "timer_indicator.h"
#include "widgets_test_fixture.h"

#include "graphics/anim.h"

#include <host/halt.h>

#include <cstring>

#include <gtest/gtest.h>

namespace widgets_test {
namespace {

using gui_test::Rig;

constexpr const char* kWork = "/ext/apps_assets/vorn/animations/work_40x14.anim";
constexpr const char* kRest = "/ext/apps_assets/vorn/animations/rest_40x14.anim";
constexpr const char* kWorkBig = "/ext/apps_assets/vorn/animations/work_70x14.anim";
constexpr const char* kRestBig = "/ext/apps_assets/vorn/animations/rest_70x14.anim";
constexpr const char* kTransition = "/ext/apps_assets/vorn/animations/work_transition_70x14.anim";

// The states are listed as Work, Rest, WorkBig, RestBig; the only transition these tests reach is
// WorkBig to Work.
const TimerIndicatorAnimSources kSources = {.states = {kWork, kRest, kWorkBig, kRestBig},
                                            .transitions = {kTransition}};

// At 10 fps a frame lasts 100 ms; the widths match the sizes in the file names, which the width
// checks below rely on.
storage_test::StorageOptions files() {
    return with_files({{kWork, anim(10, 40, 14, 4)},
                       {kRest, anim(10, 40, 14, 4)},
                       {kWorkBig, anim(10, 70, 14, 4)},
                       {kRestBig, anim(10, 70, 14, 4)},
                       {kTransition, anim(10, 70, 14, 3)}});
}

// The file the indicator's animation image has loaded, which shows which state or transition is
// playing.
const char* playing(TimerIndicator* indicator) {
    return timer_indicator_get_anim_image(indicator)->file_path;
}

TEST(TimerIndicatorTest, States_LoadTheirAnimationsInALoop) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            TimerIndicator* indicator = timer_indicator_alloc(rig.front_screen());
            // Before any state is set the indicator holds the out-of-range Max.
            EXPECT_EQ(indicator->state, TimerIndicatorStateMax);
            timer_indicator_set_anim_sources(indicator, &kSources);
            const std::pair<TimerIndicatorState, const char*> steps[] = {
                {TimerIndicatorStateWork, kWork},       {TimerIndicatorStateRestBig, kRestBig},
                {TimerIndicatorStateRest, kRest},       {TimerIndicatorStateWorkBig, kWorkBig},
                {TimerIndicatorStateRestBig, kRestBig}, // from WorkBig to anything but Work: no transition
            };
            for (const auto& [state, path] : steps) {
                timer_indicator_set_state(indicator, state);
                EXPECT_STREQ(playing(indicator), path);
                EXPECT_TRUE(timer_indicator_get_anim_image(indicator)->current_range.loop) << path;
                // No running animation means a switch between these states is immediate, with no
                // width change in flight.
                EXPECT_EQ(gfx_anim_count_running(), 0u) << path;
                // The width follows the loaded file: 70 for the 70x14 files, 40 for the others.
                EXPECT_EQ(widget_get_width(timer_indicator_get_base(indicator)),
                          strstr(path, "70x") ? 70 : 40);
            }
            timer_indicator_free(indicator);
        },
        files());
}

TEST(TimerIndicatorTest, WorkBigToWork_NarrowsAlongTheCurveThenLoopsWork) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            TimerIndicator* indicator = timer_indicator_alloc(rig.front_screen());
            Widget* base = timer_indicator_get_base(indicator);
            AnimImage* anim = timer_indicator_get_anim_image(indicator);
            timer_indicator_set_anim_sources(indicator, &kSources);
            timer_indicator_set_state(indicator, TimerIndicatorStateWorkBig);
            // Only this order starts the transition; its file plays once instead of looping, and
            // the width starts at the wide 70.
            timer_indicator_set_state(indicator, TimerIndicatorStateWork);
            EXPECT_STREQ(playing(indicator), kTransition);
            EXPECT_FALSE(anim->current_range.loop);
            EXPECT_EQ(widget_get_width(base), 70);
            // Slow at both ends: behind a straight line from 70 to 40 (67 px) at a tenth, ahead of it (43 px)
            // at nine tenths.
            rig.advance_in_steps(67, 1);
            EXPECT_GE(widget_get_width(base), 68);
            // At 600 ms the transition still shows and the width is within 2 px of the narrow 40;
            // by 666 ms Work has replaced it.
            rig.advance_in_steps(533, 1);
            EXPECT_LE(widget_get_width(base), 42);
            EXPECT_STREQ(playing(indicator), kTransition);
            rig.advance_in_steps(66, 1);
            EXPECT_STREQ(playing(indicator), kWork);
            // Afterwards the width goes back to following its content, so the 40 px Work frame
            // sets it.
            EXPECT_EQ(gfx_obj_get_width_setting(&base->base), GFX_SIZE_CONTENT);
            EXPECT_EQ(widget_get_width(base), 40);
            // Work plays on and on.
            EXPECT_TRUE(anim->current_range.loop);
            std::string frames;
            for (int i = 0; i < 6; i++) {
                rig.advance(100);
                // The fixture fills frame k with the byte k + 1, so the first byte less one is the
                // frame index; each 100 ms is one frame at 10 fps, and after frame 3 it wraps to
                // 0.
                frames += std::to_string(anim->canvas_buf[0] - 1);
            }
            EXPECT_EQ(frames, "123012");
            timer_indicator_free(indicator);
        },
        files());
}

TEST(TimerIndicatorTest, ChangeDuringTheTransition_EndsIt) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            TimerIndicator* indicator = timer_indicator_alloc(rig.front_screen());
            Widget* base = timer_indicator_get_base(indicator);
            timer_indicator_set_anim_sources(indicator, &kSources);
            timer_indicator_set_state(indicator, TimerIndicatorStateWorkBig);
            timer_indicator_set_state(indicator, TimerIndicatorStateWork);
            rig.advance_in_steps(300, 10);
            // Rest is asked for 300 ms into the transition; 500 ms later it is Rest that plays,
            // not Work, at 40 px.
            timer_indicator_set_state(indicator, TimerIndicatorStateRest);
            rig.advance_in_steps(500, 10);
            EXPECT_STREQ(playing(indicator), kRest);
            EXPECT_EQ(widget_get_width(base), 40);
            timer_indicator_free(indicator);
        },
        files());
}

TEST(TimerIndicatorDeathTest, StateAboveRestBig_IsFatal) {
    EXPECT_EXIT(gui_test::run_with_gui([](Rig& rig) {
                    TimerIndicator* indicator = timer_indicator_alloc(rig.front_screen());
                    // The sources are set first, so the state is the only bad input; the death
                    // test expects the crash exit status and this message on the output.
                    timer_indicator_set_anim_sources(indicator, &kSources);
                    timer_indicator_set_state(indicator, TimerIndicatorStateMax);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "TimerIndicator: state out of range");
}

} // namespace
} // namespace widgets_test
