// SPDX-License-Identifier: Apache-2.0
// Timers and animations on the fake clock: periods, pause and resume, delays, playback, repeats, paths.
#include "graphics_test_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using gfx_test::g_tick;
using gfx_test::run;

namespace {

// Sets the fake tick to an absolute value, not a relative one, then runs one handler pass; callers
// must pass increasing ticks.
void step_to(uint32_t tick) {
    g_tick = tick;
    (void)gfx_timer_handler();
}

TEST(GfxTimer, RunsEachPeriodAndNotWhilePaused) {
    run([] {
        // static because the captureless lambda must convert to a function pointer and cannot
        // capture a local.
        static int runs;
        runs = 0;
        GfxTimer* t = gfx_timer_create([](GfxTimer*) { runs++; }, 10, nullptr);
        // The timer was created at tick 0, so 9 ms is one short of the period. After the run at
        // 10, last_run is 10.
        step_to(9);
        EXPECT_EQ(runs, 0);
        step_to(10);
        EXPECT_EQ(runs, 1);
        step_to(15);
        gfx_timer_pause(t);
        step_to(40);
        EXPECT_EQ(runs, 1);
        // Resume sets last_run to 40, so the paused time is dropped: the next run is at 50, and
        // with the period changed to 100 the one after is at 50 + 100 = 150.
        gfx_timer_resume(t); // the next run one period after the resume
        step_to(49);
        EXPECT_EQ(runs, 1);
        step_to(50);
        EXPECT_EQ(runs, 2);
        gfx_timer_set_period(t, 100);
        step_to(140);
        EXPECT_EQ(runs, 2);
        step_to(150);
        EXPECT_EQ(runs, 3);
        gfx_timer_delete(t);
        step_to(1000);
        EXPECT_EQ(runs, 3);
    });
}

TEST(GfxTimer, ACallbackMayDeleteItsTimerAndRepeatCountsEndIt) {
    run([] {
        static int runs;
        runs = 0;
        (void)gfx_timer_create(
            [](GfxTimer* t) {
                runs++;
                gfx_timer_delete(t);
            },
            5, nullptr);
        // Timers are pushed at the head of the list, so counted runs before the self-deleting
        // timer at tick 5. That delete restarts the walk, and counted, already stamped, is
        // skipped.
        GfxTimer* counted = gfx_timer_create([](GfxTimer*) { runs += 10; }, 5, nullptr);
        gfx_timer_set_repeat_count(counted, 2);
        step_to(5);
        step_to(10);
        step_to(15);
        step_to(20);
        // 1 from the self-deleting timer, plus 10 at tick 5 and 10 at tick 10; counted is deleted
        // after its second run, so ticks 15 and 20 add nothing.
        EXPECT_EQ(runs, 1 + 20);
        // With no timer left the handler reports 1000, the ceiling gfx_timer_time_till_next starts
        // from.
        EXPECT_EQ(gfx_timer_handler(), 1000u); // no timer left
    });
}

// Every value the exec callback received, in order; g_ready counts calls of the ready callback.
std::vector<int32_t> g_values;
int g_ready = 0;

void record(void*, int32_t v) {
    g_values.push_back(v);
}

// The timeline runs like this. Nothing happens before the delay of 50 ends. The outward run takes
// 100 ms, to tick 150, and playback takes 200 ms, to 350. The second repeat starts at once with no
// delay, so the values go 50, 100, 50, 0, 50, 100, 0: seven in all.
TEST(GfxAnim, DelayDurationPlaybackAndRepeat) {
    run([] {
        g_values.clear();
        g_ready = 0;
        GfxAnim a;
        gfx_anim_init(&a);
        gfx_anim_set_exec_cb(&a, record);
        gfx_anim_set_values(&a, 0, 100);
        gfx_anim_set_duration(&a, 100);
        gfx_anim_set_delay(&a, 50);
        gfx_anim_set_playback_duration(&a, 200);
        gfx_anim_set_repeat_count(&a, 2);
        gfx_anim_set_ready_cb(&a, [](GfxAnim*) { g_ready++; });
        (void)gfx_anim_start(&a);
        step_to(40); // still waiting
        EXPECT_TRUE(g_values.empty());
        step_to(100); // 50 ms into the run
        step_to(150); // the end
        step_to(250); // half-way back
        step_to(350); // back at the start: the first run is done
        step_to(400); // the second run, half-way out
        EXPECT_EQ(g_values, (std::vector<int32_t>{50, 100, 50, 0, 50}));
        step_to(450);
        step_to(650);
        EXPECT_EQ(g_ready, 1);
        EXPECT_EQ(g_values.back(), 0);
        EXPECT_EQ(gfx_anim_count_running(), 0u);
        step_to(1000);
        EXPECT_EQ(g_values.size(), 7u);
    });
}

TEST(GfxAnim, InfiniteRepeatNeverEndsAndStartReplacesTheSameAnimation) {
    run([] {
        g_ready = 0;
        GfxAnim a;
        gfx_anim_init(&a);
        // var is set so that gfx_anim_delete can find this animation by the pair of var and exec
        // callback.
        gfx_anim_set_var(&a, &g_ready);
        gfx_anim_set_exec_cb(&a, record);
        gfx_anim_set_duration(&a, 10);
        gfx_anim_set_repeat_count(&a, GFX_ANIM_REPEAT_INFINITE);
        gfx_anim_set_ready_cb(&a, [](GfxAnim*) { g_ready++; });
        (void)gfx_anim_start(&a);
        (void)gfx_anim_start(&a);
        // The second start replaces the first rather than adding another.
        EXPECT_EQ(gfx_anim_count_running(), 1u);
        // 200 steps cover 100 durations of 10 ms, and the ready callback never fires.
        for (uint32_t t = 5; t <= 1000; t += 5) {
            step_to(t);
        }
        EXPECT_EQ(g_ready, 0);
        EXPECT_TRUE(gfx_anim_delete(&g_ready, record));
        EXPECT_EQ(gfx_anim_count_running(), 0u);
    });
}

// The curve by floating point: solve x(s) = t by bisection, return y(s).
double reference_bezier(double t, double x1, double y1, double x2, double y2) {
    // Cubic Bezier through (0,0) and (1,1): only the two middle control points appear, and the end
    // point contributes s³.
    auto coord = [](double s, double p1, double p2) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0;
    double hi = 1;
    // 60 halvings shrink the bracket to 2⁻⁶⁰, below double precision near 1, so lo is as close as
    // a double gets.
    for (int i = 0; i < 60; i++) {
        const double mid = (lo + hi) / 2;
        (coord(mid, x1, x2) < t ? lo : hi) = mid;
    }
    return coord(lo, y1, y2);
}

TEST(GfxAnim, BezierAndEasePaths_MatchTheCurveAtFixedTimes) {
    struct Curve {
        int16_t x1, y1, x2, y2;
    };
    // Control points are in 1024ths: the first curve is about (0.3, 0, 0.3, 1), the same curve
    // used in ObjectHelpers. y2 values of 3072 and 1822 lie above 1, so those curves rise past
    // 1024 before settling.
    const Curve curves[] = {
        {307, 0, 307, 1024}, {614, 0, 307, 3072}, {378, 0, 307, 1822}, {430, 0, 594, 1024}};
    for (const Curve& c : curves) {
        for (int32_t t : {0, 100, 256, 512, 700, 900, 1024}) {
            const double want = 1024 * reference_bezier(t / 1024.0, c.x1 / 1024.0, c.y1 / 1024.0,
                                                        c.x2 / 1024.0, c.y2 / 1024.0);
            // A tolerance of 2 out of 1024 allows for rounding in the fixed-point result.
            EXPECT_NEAR(gfx_cubic_bezier(t, c.x1, c.y1, c.x2, c.y2), want, 2.0)
                << c.x1 << " " << c.y2 << " t " << t;
        }
    }
    // These paths take no control points, so zeros are passed.
    const int16_t none[4] = {};
    EXPECT_EQ(gfx_anim_path_value(GfxAnimPathLinear, none, 300), 300);
    EXPECT_EQ(gfx_anim_path_value(GfxAnimPathEaseInOut, none, 512), 512);
    // Ease-in-out is symmetric around the middle: it lags before 512 and leads after it.
    EXPECT_LT(gfx_anim_path_value(GfxAnimPathEaseInOut, none, 200), 200);
    EXPECT_GT(gfx_anim_path_value(GfxAnimPathEaseInOut, none, 824), 824);
    EXPECT_LT(gfx_anim_path_value(GfxAnimPathEaseIn, none, 512), 512);
    EXPECT_EQ(gfx_anim_path_value(GfxAnimPathEaseIn, none, 1024), 1024);
}

TEST(GfxAnim, ObjectHelpers_DriveStyleAndSize) {
    run([] {
        gfx_test::TestDisplay d(100, 10, GfxColorFormatL8);
        GfxObj* o = gfx_obj_create(d.screen());
        GfxAnim a;
        gfx_anim_init(&a);
        gfx_anim_set_var(&a, o);
        gfx_anim_set_exec_cb(&a, gfx_anim_exec_width);
        gfx_anim_set_values(&a, 70, 40);
        gfx_anim_set_duration(&a, 666);
        gfx_anim_set_bezier(&a, 307, 0, 307, 1024);
        (void)gfx_anim_start(&a);
        // Starting applies the start value at once, before any handler pass.
        EXPECT_EQ(gfx_obj_get_width(o), 70);
        step_to(333); // half-way in time
        const double eased = reference_bezier(0.5, 0.3, 0, 0.3, 1);
        // Half the time gives the eased fraction, not half the distance, of the 30 px change from
        // 70 toward 40.
        EXPECT_NEAR(gfx_obj_get_width(o), 70 - 30 * eased, 1.0);
        step_to(666);
        EXPECT_EQ(gfx_obj_get_width(o), 40);
        // The same GfxAnim is reused and keeps its duration of 666 ms; setting the path to linear
        // replaces the Bezier curve.
        gfx_anim_set_exec_cb(&a, gfx_anim_exec_opa);
        gfx_anim_set_values(&a, 255, 0);
        gfx_anim_set_path(&a, GfxAnimPathLinear);
        (void)gfx_anim_start(&a);
        step_to(999);
        // Started at 666, at 999 it is half way through: 255 / 2 = 127.5, read back as 128.
        EXPECT_EQ(gfx_obj_get_style_opa(o), 128);
    });
}

} // namespace
