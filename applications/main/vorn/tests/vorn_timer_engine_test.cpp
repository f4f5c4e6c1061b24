// SPDX-License-Identifier: Apache-2.0
// The engine as an object: its life cycle, defaults, names, log lines and misuse.

#include "vorn_timer_test_fixture.h"

#include "core/kernel.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <cstring>

using host_test::device_log;
using host_test::run_device;
using namespace vorn_timer_test;

namespace {

// Compares all eight fields one by one, so the result depends only on the field values.
bool same_config(const VornTimerConfig& a, const VornTimerConfig& b) {
    return a.mode == b.mode && a.time_mn == b.time_mn && a.work_time_mn == b.work_time_mn &&
           a.rest_time_mn == b.rest_time_mn && a.cycle_count == b.cycle_count &&
           a.enable_intervals == b.enable_intervals && a.enable_autostart == b.enable_autostart &&
           a.enable_demo_mode == b.enable_demo_mode;
}

} // namespace

// The caller's first message follows vorn_timer_alloc at once, before the engine thread (of the same
// priority) need have run at all; and a caller may free the engine just as soon.
TEST(VornTimerLifetime, FirstCallsRightAfterAlloc_ReachTheEngine_AndFreeRightAfterAllocWorks) {
    run_device([] {
        // Twenty repeats give thread start-up more chances to interleave differently with the
        // first calls and the free.
        for (int round = 0; round < 20; ++round) {
            VornTimer* timer = vorn_timer_alloc();
            VornTimerConfig config;
            // A fill pattern in every byte: any field get_config leaves unwritten fails the
            // compare with the defaults.
            memset(&config, 0xA5, sizeof(config));
            vorn_timer_get_config(timer, &config);
            EXPECT_TRUE(same_config(config, vorn_timer_config_default)) << "round " << round;
            vorn_timer_free(timer);

            // Freed before any call at all, the second case the test name covers.
            vorn_timer_free(vorn_timer_alloc());
        }
    });
}

TEST(VornTimerLifetime, NewEngine_IsIdleWithDefaults_AndKeepsAConfigWhole) {
    run_device([] {
        VornTimer* timer = vorn_timer_alloc();
        EXPECT_EQ(vorn_timer_get_state(timer), VornTimerStateIdle);
        // Non-zero starting values, so the zeros read back show that get_time wrote them.
        VornTimerTime time = {1, 1};
        vorn_timer_get_time(timer, &time);
        EXPECT_EQ(time.elapsed_s, 0U);
        EXPECT_EQ(time.remain_s, 0U);
        VornTimerCycles cycles;
        vorn_timer_get_cycles(timer, &cycles);
        EXPECT_EQ(cycles.done_count, 0U);
        // 3 is the default cycle_count, checked below once the device run ends.
        EXPECT_EQ(cycles.total_count, 3U);

        const VornTimerConfig wanted = {.mode = VornTimerModeSimple,
                                        .time_mn = 7,
                                        .work_time_mn = 8,
                                        .rest_time_mn = 9,
                                        .cycle_count = 10,
                                        .enable_intervals = false,
                                        .enable_autostart = true,
                                        .enable_demo_mode = true};
        // Setting a configuration leaves the engine idle, and all eight fields come back exactly
        // as given.
        vorn_timer_set_config(timer, &wanted);
        VornTimerConfig config;
        vorn_timer_get_config(timer, &config);
        EXPECT_TRUE(same_config(config, wanted));
        EXPECT_EQ(vorn_timer_get_state(timer), VornTimerStateIdle);
        vorn_timer_free(timer);
    });
    // The default is a global constant, so it can be checked outside the device run.
    const VornTimerConfig& d = vorn_timer_config_default;
    EXPECT_TRUE(d.mode == VornTimerModeInterval && d.time_mn == 20 && d.work_time_mn == 20 &&
                d.rest_time_mn == 5 && d.cycle_count == 3 && d.enable_intervals && !d.enable_autostart &&
                !d.enable_demo_mode);
}

TEST(VornTimerNames, ModesAndStates) {
    EXPECT_STREQ(vorn_timer_get_mode_name(VornTimerModeInfinite), "Off");
    EXPECT_STREQ(vorn_timer_get_mode_name(VornTimerModeSimple), "Simple");
    EXPECT_STREQ(vorn_timer_get_mode_name(VornTimerModeInterval), "Interval");
    // The array is indexed by mode, so names[0] and names[2] match the single lookups for Infinite
    // and Interval.
    const char* const* names = vorn_timer_get_mode_names();
    EXPECT_STREQ(names[0], "Off");
    EXPECT_STREQ(names[2], "Interval");
    EXPECT_STREQ(vorn_timer_get_state_name(VornTimerStateIdle), "Idle");
    EXPECT_STREQ(vorn_timer_get_state_name(VornTimerStateWork), "Work");
    EXPECT_STREQ(vorn_timer_get_state_name(VornTimerStateRest), "Rest");
}

TEST(VornTimerLog, LinesOfEachOperation_InOrder) {
    const VornTimerConfig config = {.mode = VornTimerModeInfinite, .time_mn = 1, .cycle_count = 1};
    host_test::DeviceOptions options;
    // Debug level, so the [D] lines among the expected ones are logged.
    options.log_level = KivoLogLevelDebug;
    // Infinite mode with a one-minute time and one cycle; the operations follow each other with no
    // waits in between.
    run_engine(
        config,
        [](VornTimer* timer, Recorder&) {
            vorn_timer_start(timer);
            vorn_timer_toggle(timer);
            vorn_timer_toggle(timer);
            vorn_timer_add_time(timer, 5);
            vorn_timer_add_time(timer, 5);
            vorn_timer_skip(timer);
            vorn_timer_stop(timer);
        },
        options);
    // The lines must appear in this order, each with its exact level tag, tag name and colour
    // reset.
    const char* const expected[] = {
        "[D][VornTimer] \033[0mMode changed: Off\r\n",    // Start: taken from the configuration
        "[I][VornTimer] \033[0mCurrent state: Idle\r\n",  //
        "[D][VornTimer] \033[0mState changed: Work\r\n",  //
        "[I][VornTimer] \033[0mStarted\r\n",              //
        "[I][VornTimer] \033[0mPaused\r\n",               // Toggle
        "[I][VornTimer] \033[0mResumed\r\n",              // Toggle
        "[D][VornTimer] \033[0mMode changed: Simple\r\n", // AddTime in Infinite mode
        "[I][VornTimer] \033[0mInterval override\r\n",    // AddTime in Simple mode
        "[I][VornTimer] \033[0mCurrent state: Work\r\n",  // Skip
        "[D][VornTimer] \033[0mInterval ended: Idle\r\n", //
        "[I][VornTimer] \033[0mStopped\r\n",              // Stop
    };
    const std::string log = device_log();
    // Starting only has to appear somewhere in the log, outside the ordered search.
    EXPECT_NE(log.find("[I][VornTimer] \033[0mStarting\r\n"), std::string::npos);
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line;
        if (found != std::string::npos) {
            // The next search starts at this match rather than after it; a missing line leaves the
            // search point where it was, so later lines are still checked.
            at = found;
        }
    }
}

namespace {

// name labels the test instance, body runs on the device and must crash, and report is the text
// expected after the crash prefix.
struct MisuseCase {
    const char* name;
    void (*body)();
    const char* report;
};

// Null pointers fail kivo_assert; out-of-range enum values fail kivo_check. Engines allocated in
// these bodies are never freed, because the call after them ends the run.
const MisuseCase kMisuse[] = {
    {"NullEngine", [] { vorn_timer_start(nullptr); }, "kivo_assert failed"},
    {"FreeNull", [] { vorn_timer_free(nullptr); }, "kivo_assert failed"},
    {"NullConfig",
     [] {
         VornTimer* timer = vorn_timer_alloc();
         vorn_timer_get_config(timer, nullptr);
     },
     "kivo_assert failed"},
    {"ModeOutOfRange",
     [] {
         VornTimer* timer = vorn_timer_alloc();
         VornTimerConfig config = vorn_timer_config_default;
         config.mode = VornTimerModeMax;
         vorn_timer_set_config(timer, &config);
     },
     "kivo_check failed"},
    {"ModeNameOutOfRange", [] { (void)vorn_timer_get_mode_name(VornTimerModeMax); }, "kivo_check failed"},
    {"StateNameOutOfRange", [] { (void)vorn_timer_get_state_name(VornTimerStateMax); }, "kivo_check failed"},
};

void PrintTo(const MisuseCase& c, std::ostream* out) {
    *out << c.name;
}

class VornTimerMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

} // namespace

TEST_P(VornTimerMisuseDeathTest, Crashes) {
    // EXPECT_EXIT runs the body in a child process, which must exit with the host crash status and
    // print the crash line. The brackets are escaped because the expected text is a regular
    // expression.
    EXPECT_EXIT(run_device(GetParam().body), testing::ExitedWithCode(host::kCrashExitStatus),
                std::string("\\[CRASH\\]\\[test\\] ") + GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(, VornTimerMisuseDeathTest, testing::ValuesIn(kMisuse),
                         [](const testing::TestParamInfo<MisuseCase>& param_info) {
                             // Each case name becomes the test's suffix, so the names must stay
                             // unique and valid identifiers.
                             return param_info.param.name;
                         });
