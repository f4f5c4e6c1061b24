// SPDX-License-Identifier: Apache-2.0
// AddTime in a counting Simple phase: the remaining time snaps to the grid of the step, stays within 5 min
// and 24 h, and a shortening below 5 minutes is refused. The step is signed, so it may be negative and
// larger than what remains.

#include "vorn_timer_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vorn_timer_test;

namespace {

constexpr int64_t kIgnored = -1;

struct AddTimeCase {
    uint32_t remain_s;
    int32_t add_mn;
    int64_t expected_s; // or kIgnored
};

const AddTimeCase kGrid[] = {
    {437, 5, 600},       // up to the next multiple
    {600, 5, 900},       // on the grid: one whole step
    {250, 5, 300},       //
    {900, 10, 1200},     // the grid of a 10-minute step
    {437, -5, 300},      // down to the multiple below
    {900, -5, 600},      // on the grid: one whole step down
    {300, -5, 300},      // exactly 5 min left may still be shortened, to the floor
    {400, -10, 300},     // a step larger than what remains: to the floor
    {1000, -20, 300},    //
    {250, -5, kIgnored}, // under 5 min left: no shortening
    {240, -5, kIgnored}, //
    {86280, 5, 86400},   // 23 h 58 min + 5 min: exactly 24 h
    {86000, 5, 86100},   // snapped up to 86100, which is under the ceiling
    {90000, -5, 86400},  // a phase longer than 24 h is clamped even when shortened
    {900, 0, kIgnored},  // no step, no grid
    {900, INT32_MAX, 86400}, {900, INT32_MIN, 300},
};

void PrintTo(const AddTimeCase& c, std::ostream* out) {
    *out << c.remain_s << " s " << (c.add_mn < 0 ? "" : "+") << c.add_mn << " min";
}

class VornTimerAddTime : public testing::TestWithParam<AddTimeCase> {};

std::string time_text(uint32_t elapsed_s, int64_t remain_s) {
    return std::to_string(elapsed_s) + "/" + std::to_string(remain_s);
}

} // namespace

// GIVEN a Simple phase counted down to `remain_s`, half a second into its current second
// WHEN AddTime is sent
// THEN a Tick with the new time comes at once and the next one a full second later, or nothing changes.
TEST_P(VornTimerAddTime, SnapsToTheStepGrid_WithinFiveMinutesAndADay) {
    const AddTimeCase& c = GetParam();
    const uint32_t minutes = c.remain_s == 0 ? 1 : (c.remain_s + 59) / 60;
    const uint32_t elapsed_s = minutes * 60 - c.remain_s;
    const VornTimerConfig config = {.mode = VornTimerModeSimple, .time_mn = minutes, .cycle_count = 1};
    const bool applied = c.expected_s != kIgnored;
    const int64_t now_s = applied ? c.expected_s : c.remain_s;
    run_engine(config, [&](VornTimer* timer, Recorder& recorder) {
        run_script(timer, recorder,
                   {
                       {Op::Start, 0, nullptr},
                       {Op::Wait, elapsed_s * 1000 + 500, nullptr},
                       {Op::Time, 0, time_text(elapsed_s, c.remain_s).c_str()},
                   });
        vorn_timer_add_time(timer, c.add_mn);
        EXPECT_EQ(recorder.take(), applied ? "Tick " + time_text(elapsed_s, c.expected_s) : "");
        // The old second would end 500 ms from here; an override starts a fresh one.
        kivo_delay_tick(600);
        EXPECT_EQ(recorder.take(), applied ? "" : "Tick " + time_text(elapsed_s + 1, now_s - 1));
        kivo_delay_tick(600);
        EXPECT_EQ(recorder.take(), applied ? "Tick " + time_text(elapsed_s + 1, now_s - 1) : "");
    });
}

INSTANTIATE_TEST_SUITE_P(, VornTimerAddTime, testing::ValuesIn(kGrid),
                         [](const testing::TestParamInfo<AddTimeCase>& param_info) {
                             const int32_t add = param_info.param.add_mn;
                             std::string name = "Remain" + std::to_string(param_info.param.remain_s);
                             if (add == INT32_MAX) {
                                 return name + "_PlusMax";
                             }
                             if (add == INT32_MIN) {
                                 return name + "_MinusMax";
                             }
                             return name + (add < 0 ? "_Minus" : "_Plus") +
                                    std::to_string(add < 0 ? -add : add);
                         });
