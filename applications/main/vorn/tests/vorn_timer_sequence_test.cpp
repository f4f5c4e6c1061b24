// SPDX-License-Identifier: Apache-2.0
// Sequences on the virtual clock: which events each cause sends and in what order, how phases follow each
// other, and the rules for skip, pause, stop and the Infinite mode. Every wait ends half a second away from
// the engine's one-second tick, so no step races the tick it looks for.

#include "vorn_timer_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

using namespace vorn_timer_test;

namespace {

// Simple mode counts `time_mn`: a 1-minute phase shows as "Tick 0/60". The scripts expect 60 and
// not 540, so the 9-minute work and rest lengths are not what Simple counts. With `cycle_count` 2,
// Simple still ends after that single phase.
constexpr VornTimerConfig kSimple = {
    .mode = VornTimerModeSimple, .time_mn = 1, .work_time_mn = 9, .rest_time_mn = 9, .cycle_count = 2};
constexpr VornTimerConfig kSimpleAutostart = {.mode = VornTimerModeSimple,
                                              .time_mn = 1,
                                              .work_time_mn = 9,
                                              .rest_time_mn = 9,
                                              .cycle_count = 2,
                                              .enable_autostart = true};
// Interval mode counts the 1-minute work and rest lengths and ignores `time_mn`; both phases show
// "Tick 0/60". Two cycles run Work, Rest, Work, with the done count at 1/2 after the first work
// and 2/2 at the end.
constexpr VornTimerConfig kInterval = {
    .mode = VornTimerModeInterval, .time_mn = 9, .work_time_mn = 1, .rest_time_mn = 1, .cycle_count = 2};
constexpr VornTimerConfig kIntervalAutostart = {.mode = VornTimerModeInterval,
                                                .time_mn = 9,
                                                .work_time_mn = 1,
                                                .rest_time_mn = 1,
                                                .cycle_count = 2,
                                                .enable_autostart = true};
// With `cycle_count` 0 the sequence ends after the first work phase, as with one cycle, but
// `vorn_timer_get_cycles` still reports the total as 0 ("1/0").
constexpr VornTimerConfig kIntervalNoCycles = {.mode = VornTimerModeInterval,
                                               .time_mn = 9,
                                               .work_time_mn = 1,
                                               .rest_time_mn = 1,
                                               .cycle_count = 0,
                                               .enable_autostart = true};
// In Infinite mode the 20-minute `time_mn` appears as the total (1200) in the start events, but
// nothing counts, and the mode is named "Off".
constexpr VornTimerConfig kInfinite = {
    .mode = VornTimerModeInfinite, .time_mn = 20, .work_time_mn = 1, .rest_time_mn = 1, .cycle_count = 2};

// `name` becomes the gtest case name. `config` is given to a fresh engine, and `steps` run in
// order through `run_script`.
struct ScriptCase {
    const char* name;
    VornTimerConfig config;
    std::vector<Step> steps;
};

// Each step is {op, arg, expect}. "" demands that no events arrive; nullptr checks nothing but
// still drops the events. The paired waits follow the one-second tick: a Start at t sends Ticks at
// t+1000 up to "Tick 60/0" at t+60000 and the end at t+61000. So a 60500 wait swallows every Tick,
// and the next 1000 wait catches exactly the phase change at 61000.
const ScriptCase kScripts[] = {
    {"StartFromIdle_SendsModeStateAndFullTime",
     kSimple,
     {{Op::Start, 0, "Mode Simple, State Work, Tick 0/60"}, {Op::Wait, 1500, "Tick 1/59"}}},
    {"StartWhileCounting_ResendsCurrentPhase_AndRestartsTheSecond",
     kSimple,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 2500, "Tick 1/59, Tick 2/58"},
      {Op::Start, 0, "Mode Simple, State Work, Tick 2/58"},
      {Op::Wait, 900, ""},
      {Op::Wait, 200, "Tick 3/57"}}},
    {"PhaseEnds_Autostart_RunsWorkRestWork_ThenEnds",
     kIntervalAutostart,
     {{Op::Start, 0, "Mode Interval, State Work, Tick 0/60"},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "State Rest, Tick 0/60"},
      {Op::Cycles, 0, "1/2"},
      {Op::Wait, 60000, nullptr},
      {Op::Wait, 1000, "State Work, Tick 0/60"},
      {Op::Cycles, 0, "1/2"},
      {Op::Wait, 60000, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::State, 0, "Idle"},
      {Op::Cycles, 0, "2/2"}}},
    {"PhaseEnds_NoAutostart_HoldsNextPhase_StartResumesIntoIt",
     kInterval,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::State, 0, "Rest"},
      {Op::Time, 0, "0/60"},
      {Op::Wait, 5000, ""},
      {Op::Start, 0, "Mode Interval, State Rest, Tick 0/60"},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::State, 0, "Work"},
      {Op::Start, 0, "Mode Interval, State Work, Tick 0/60"},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::State, 0, "Idle"},
      {Op::Cycles, 0, "2/2"}}},
    {"SequenceOver_EndsUnforced_EvenWithAutostart",
     kSimpleAutostart,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::State, 0, "Idle"}}},
    {"CycleCountZero_BehavesLikeOne",
     kIntervalNoCycles,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::State, 0, "Idle"},
      {Op::Cycles, 0, "1/0"}}},
    {"Skip_NextPhaseExists_StartsIt",
     kInterval,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 1500, "Tick 1/59"},
      {Op::Skip, 0, "State Rest, Tick 0/60"},
      {Op::Cycles, 0, "1/2"},
      {Op::Wait, 1200, "Tick 1/59"}}},
    {"Skip_LastWorkPhase_EndsForced",
     kIntervalAutostart,
     {{Op::Start, 0, nullptr},
      {Op::Skip, 0, "State Rest, Tick 0/60"},
      {Op::Skip, 0, "State Work, Tick 0/60"},
      {Op::Skip, 0, "Ended true"},
      {Op::State, 0, "Idle"},
      {Op::Cycles, 0, "2/2"},
      {Op::Skip, 0, ""}}},
    {"SkipWhilePaused_Ignored_AndPauseStopsCounting",
     kInterval,
     {{Op::Start, 0, nullptr},
      {Op::Toggle, 0, ""},
      {Op::Skip, 0, ""},
      {Op::State, 0, "Work"},
      {Op::Wait, 5500, ""},
      {Op::Toggle, 0, ""},
      {Op::Wait, 1200, "Tick 1/59"}}},
    {"AddTimeWhilePaused_Ignored",
     kSimple,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 2500, nullptr},
      {Op::Toggle, 0, ""},
      {Op::AddTime, 5, ""},
      {Op::Time, 0, "2/58"}}},
    {"ToggleTwice_CountsAgainWithAFreshSecond",
     kSimple,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 500, ""},
      {Op::Toggle, 0, ""},
      {Op::Wait, 200, ""},
      {Op::Toggle, 0, ""},
      {Op::Wait, 900, ""},
      {Op::Wait, 200, "Tick 1/59"}}},
    // Idle is not running: nothing may start counting there, nor skip or lengthen a phase.
    {"SequenceOver_ToggleSkipAddTime_Ignored_StaysIdle",
     kSimple,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 61500, nullptr},
      {Op::Toggle, 0, ""},
      {Op::Wait, 1500, ""},
      {Op::State, 0, "Idle"},
      {Op::Skip, 0, ""},
      {Op::AddTime, 5, ""},
      {Op::Wait, 3000, ""},
      {Op::State, 0, "Idle"}}},
    {"Stopped_ToggleIgnored_NothingCounts",
     kSimple,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 2500, nullptr},
      {Op::Stop, 0, ""},
      {Op::Toggle, 0, ""},
      {Op::Wait, 3000, ""},
      {Op::Time, 0, "2/58"},
      {Op::State, 0, "Idle"}}},
    {"PhaseWaitingForStart_ToggleIgnored_StartBeginsIt",
     kInterval,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "Ended false"},
      {Op::Toggle, 0, ""},
      {Op::Wait, 3000, ""},
      {Op::Time, 0, "0/60"},
      {Op::Start, 0, "Mode Interval, State Rest, Tick 0/60"},
      {Op::Wait, 1200, "Tick 1/59"}}},
    {"Stop_SendsNothing_StartBeginsNewSequenceFromWork",
     kIntervalAutostart,
     {{Op::Start, 0, nullptr},
      {Op::Skip, 0, "State Rest, Tick 0/60"},
      {Op::Cycles, 0, "1/2"},
      {Op::Stop, 0, ""},
      {Op::State, 0, "Idle"},
      {Op::Wait, 3500, ""},
      {Op::Time, 0, "0/60"},
      {Op::Start, 0, "Mode Interval, State Work, Tick 0/60"},
      {Op::Cycles, 0, "0/2"}}},
    {"AddTime_InRestPhase_SendsTickOnly",
     kIntervalAutostart,
     {{Op::Start, 0, nullptr},
      {Op::Skip, 0, "State Rest, Tick 0/60"},
      {Op::AddTime, 5, "Tick 0/300"},
      {Op::Wait, 1200, "Tick 1/299"}}},
    {"Infinite_CountsNothing_PositiveAddTimeMakesFiveMinuteSimple",
     kInfinite,
     {{Op::Start, 0, "Mode Off, State Work, Tick 0/1200"},
      {Op::Wait, 5500, ""},
      {Op::AddTime, 0, ""},
      {Op::AddTime, -5, ""},
      {Op::AddTime, 30, "Mode Simple, State Work, Tick 0/300"},
      {Op::Wait, 1200, "Tick 1/299"},
      {Op::AddTime, 5, "Tick 1/300"}}},
    {"Infinite_Skip_EndsForced",
     kInfinite,
     {{Op::Start, 0, nullptr}, {Op::Skip, 0, "Ended true"}, {Op::State, 0, "Idle"}}},
    {"StartInInfinite_OverACountingPhase_StopsTheCount",
     kSimple,
     {{Op::Start, 0, nullptr},
      {Op::Wait, 1500, "Tick 1/59"},
      {Op::SetMode, VornTimerModeInfinite, ""},
      {Op::Start, 0, "Mode Off, State Work, Tick 1/59"},
      {Op::Wait, 65000, ""},
      {Op::State, 0, "Work"}}},
    {"NewPhaseLength_AppliesFromTheNextPhase",
     kIntervalAutostart,
     {{Op::Start, 0, nullptr},
      {Op::SetRest, 2, ""},
      {Op::Wait, 60500, nullptr},
      {Op::Wait, 1000, "State Rest, Tick 0/120"}}},
    {"NullCallback_Unregisters",
     kSimple,
     {{Op::Unhook, 0, ""}, {Op::Start, 0, ""}, {Op::Wait, 61500, ""}, {Op::State, 0, "Idle"}}},
};

// gtest calls this to print a parameter; printing the name keeps failure messages readable.
void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.name;
}

class VornTimerScript : public testing::TestWithParam<ScriptCase> {};

} // namespace

// Each case gets its own engine through `run_engine`, so no state is carried from one script to
// the next.
TEST_P(VornTimerScript, EventsAndStateFollowTheScript) {
    const ScriptCase& script = GetParam();
    run_engine(script.config,
               [&](VornTimer* timer, Recorder& recorder) { run_script(timer, recorder, script.steps); });
}

// The prefix is empty. The generated test names are the script names, which gtest requires to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, VornTimerScript, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& param_info) {
                             return param_info.param.name;
                         });

namespace {

// The start events at offset 0, then one Tick a second for each remaining value, then the end.
std::vector<TimedEvent> countdown(const char* mode, uint32_t total_s, const std::vector<uint32_t>& remains) {
    // For a 60 s total with remains 59..0, this gives Tick 1/59 at 1000 up to Tick 60/0 at 60000,
    // then Ended false at 61000. Elapsed is computed as total minus remain rather than from the
    // step count, so the jumps of demo mode yield, for example, "Tick 60/1140".
    std::vector<TimedEvent> events = {
        {0, std::string("Mode ") + mode}, {0, "State Work"}, {0, "Tick 0/" + std::to_string(total_s)}};
    uint32_t at = 0;
    for (uint32_t remain : remains) {
        at += 1000;
        events.push_back({at, "Tick " + std::to_string(total_s - remain) + "/" + std::to_string(remain)});
    }
    events.push_back({at + 1000, "Ended false"});
    return events;
}

// The tick is read before `vorn_timer_start`, so each event's tick becomes an offset from the
// start call. The start events must land at offset 0 to match `countdown`.
std::vector<TimedEvent> run_countdown(const VornTimerConfig& config, uint32_t wait_ms) {
    std::vector<TimedEvent> events;
    run_engine(config, [&](VornTimer* timer, Recorder& recorder) {
        const uint32_t start = kivo_get_tick();
        vorn_timer_start(timer);
        kivo_delay_tick(wait_ms);
        // `take_timed` also empties the recorder, so the returned vector holds every event of the
        // run.
        events = recorder.take_timed();
        for (TimedEvent& event : events) {
            event.tick -= start;
        }
    });
    return events;
}

} // namespace

// A phase of T seconds sends T Ticks, the last with 0 left, and ends one second after that Tick.
TEST(VornTimerCountdown, SimpleMinute_TicksEachSecond_EndsASecondAfterZero) {
    std::vector<uint32_t> remains;
    // The break sits inside the loop because `remain` is unsigned: a `remain >= 0` condition would
    // always hold and the loop would never end.
    for (uint32_t remain = 59;; --remain) {
        remains.push_back(remain);
        if (remain == 0) {
            break;
        }
    }
    // The end comes at 61000, and the 61500 wait leaves half a second of margin before the next
    // tick.
    EXPECT_EQ(run_countdown(kSimple, 61500), countdown("Simple", 60, remains));
}

TEST(VornTimerCountdown, DemoMode_StepsDownBy60_30_15_5_Then1) {
    std::vector<uint32_t> remains;
    // This gives 1140, 1080, …, 60, which is 19 values. After 60 the subtraction yields 0, which
    // fails the condition, so the unsigned value never wraps.
    for (uint32_t remain = 1140; remain >= 60; remain -= 60) {
        remains.push_back(remain);
    }
    // These 9 more values make 28 Ticks at 1000 to 28000 and the end at 29000, which the 30500
    // wait covers.
    for (uint32_t remain : {30, 15, 10, 5, 4, 3, 2, 1, 0}) {
        remains.push_back(remain);
    }
    VornTimerConfig config = kSimple;
    // 20 minutes gives the 1200 s total expected in "Tick 0/1200".
    config.time_mn = 20;
    config.enable_demo_mode = true;
    EXPECT_EQ(run_countdown(config, 30500), countdown("Simple", 1200, remains));
}
