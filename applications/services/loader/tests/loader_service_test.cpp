// SPDX-License-Identifier: Apache-2.0
// The loader over the system's own tables, whose applications are still placeholders (they show nothing
// and end when they receive the exit signal).

#include "loader_test_fixture.h"

#include "applications.h"

#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/thread.h"

#include <device_test.h>
#include <kivo_hal_power.h>

#include <gtest/gtest.h>

#include <string>

using host_test::device_log;
using loader_test::Events;
using loader_test::run_with_loader;
using loader_test::start_app;
using loader_test::stop_app;

namespace {

std::string running_name(Loader* loader) {
    KivoString* name = kivo_string_alloc();
    const bool running = loader_get_application_name(loader, name);
    std::string text = running ? kivo_string_get_cstr(name) : "<none>";
    kivo_string_free(name);
    return text;
}

// One row of the suite. `requested` is what is passed to loader_start, either an application id or
// a name. `thread_name` is the name the loader then reports and writes in its "Starting" log line.
struct FindCase {
    const char* requested;
    const char* thread_name;
};

// gtest prints each case by its requested text only, with spaces shown as underscores.
void PrintTo(const FindCase& c, std::ostream* out) {
    for (const char* p = c.requested; *p != '\0'; ++p) {
        *out << (*p == ' ' ? '_' : *p);
    }
}

// A parameterised suite: one test runs for each FindCase row given to INSTANTIATE_TEST_SUITE_P.
class LoaderFind : public testing::TestWithParam<FindCase> {};

} // namespace

// One row of each table, by application id and by name: the loader must search all four.
INSTANTIATE_TEST_SUITE_P(Tables, LoaderFind,
                         testing::Values(FindCase{"clock", "Clock"}, FindCase{"Clock", "Clock"},
                                         FindCase{"ble_settings", "Ble settings"},
                                         FindCase{"Settings menu", "Settings menu"}, FindCase{"dummy", "Dummy"},
                                         FindCase{"Lottie Player", "Lottie Player"},
                                         FindCase{"canvas", "Canvas"}));

TEST_P(LoaderFind, StartsTheRowByNameOrAppid_AndStopsItThroughTheExitSignal) {
    const FindCase& c = GetParam();
    run_with_loader([&](Loader* loader, Events& events) {
        // The insomnia level is compared with its value before the start, not with a fixed number.
        // A start must raise it by one and a stop must bring it back.
        const uint32_t insomnia = kivo_hal_power_insomnia_level();
        ASSERT_TRUE(start_app(loader, events, c.requested));
        EXPECT_TRUE(loader_is_locked(loader));
        EXPECT_EQ(running_name(loader), c.thread_name);
        EXPECT_EQ(kivo_hal_power_insomnia_level(), insomnia + 1);

        ASSERT_TRUE(stop_app(loader, events));
        EXPECT_FALSE(loader_is_locked(loader));
        EXPECT_EQ(running_name(loader), "<none>");
        EXPECT_EQ(kivo_hal_power_insomnia_level(), insomnia);
    });
    // The log is checked after the device run has returned, over everything the loader wrote. The
    // stop line carries a heap figure that varies between runs, so only its prefix is matched.
    const std::string log = device_log();
    EXPECT_NE(log.find(std::string("[Loader] \033[0mStarting ") + c.thread_name + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("[Loader] \033[0mApp returned: 0\r\n"), std::string::npos);
    EXPECT_NE(log.find("[Loader] \033[0mApplication stopped. Free heap: "), std::string::npos);
}

TEST(LoaderService, StartWhileRunning_IsLocked_UnknownName_NotFound) {
    std::string locked, unknown;
    run_with_loader([&](Loader* loader, Events& events) {
        ASSERT_TRUE(start_app(loader, events, "clock"));
        KivoString* error = kivo_string_alloc();
        // The error string receives the refusal text. It is copied into `locked` so that the text
        // can be checked after the device run.
        EXPECT_EQ(loader_start(loader, "clock", nullptr, error), LoaderStatusErrorAppStarted);
        locked = kivo_string_get_cstr(error);
        // Without an error text the status is still refused and logged.
        EXPECT_EQ(loader_start(loader, "clock", nullptr, nullptr), LoaderStatusErrorAppStarted);
        EXPECT_EQ(running_name(loader), "Clock");
        ASSERT_TRUE(stop_app(loader, events));

        // Names and ids match exactly, letter case included.
        EXPECT_EQ(loader_start(loader, "CLOCK", nullptr, error), LoaderStatusErrorUnknownApp);
        unknown = kivo_string_get_cstr(error);
        // An empty name is refused even with arguments and a null error string. The log check
        // below expects the bare status line this produces.
        EXPECT_EQ(loader_start(loader, "", "x", nullptr), LoaderStatusErrorUnknownApp);
        EXPECT_FALSE(loader_is_locked(loader));
        kivo_string_free(error);
        LoaderEventType type;
        // stop_app has already taken the Stopped event, so any event arriving within 100 ticks
        // could only come from one of the refused starts.
        EXPECT_FALSE(events.next(&type, 100)) << "a refused start published an event";
    });
    // Each refused start is logged as an error line. With an error string, the text follows the
    // status in brackets. With a null one, the status line stands alone. The checks below expect
    // both forms.
    EXPECT_EQ(locked, "Loader is locked, please close the \"Clock\" first");
    EXPECT_EQ(unknown, "Application \"CLOCK\" not found");
    const std::string log = device_log();
    EXPECT_NE(
        log.find("[E][Loader] \033[0mStatus [1]: Loader is locked, please close the \"Clock\" first\r\n"),
        std::string::npos);
    EXPECT_NE(log.find("[E][Loader] \033[0mStatus [1]\r\n"), std::string::npos);
    EXPECT_NE(log.find("[E][Loader] \033[0mStatus [3]: Application \"CLOCK\" not found\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("[E][Loader] \033[0mStatus [3]\r\n"), std::string::npos);
}

TEST(LoaderService, NothingRunning_StopIsNotRunning_AndQueriesSayNone) {
    run_with_loader([&](Loader* loader, Events&) {
        EXPECT_EQ(loader_stop(loader), LoaderStatusErrorAppNotRunning);
        EXPECT_FALSE(loader_is_locked(loader));
        EXPECT_FALSE(loader_send_signal(loader, KivoSignalAboutToExit, nullptr));
        // The name is preset so the test can show that a false answer leaves the caller's string
        // untouched.
        KivoString* name = kivo_string_alloc_set_str("kept");
        EXPECT_FALSE(loader_get_application_name(loader, name));
        EXPECT_STREQ(kivo_string_get_cstr(name), "kept");
        kivo_string_free(name);
    });
}

// The next application may start as soon as the Stopped event is out, and the same row may run again.
TEST(LoaderService, ApplicationsRunOneAfterAnother) {
    run_with_loader([&](Loader* loader, Events& events) {
        // "clock" and "Clock" select the same row, so that row runs twice in a row before a
        // different one runs.
        for (const char* name : {"clock", "Clock", "canvas"}) {
            ASSERT_TRUE(start_app(loader, events, name));
            ASSERT_TRUE(stop_app(loader, events));
        }
        // After the last stop nothing runs, so a further stop is refused.
        EXPECT_EQ(loader_stop(loader), LoaderStatusErrorAppNotRunning);
    });
}

TEST(LoaderService, AutorunAppStartsAfterTheHooks) {
    // The autorun name is a global that can be assigned. It is saved and restored after the device
    // run so that later tests see the value they were linked with.
    const char* saved = KORVEL_AUTORUN_APP_NAME;
    KORVEL_AUTORUN_APP_NAME = "clock";
    std::string name;
    run_with_loader([&](Loader* loader, Events& events) {
        // Read at once: the autorun application must already be running when the body begins.
        name = running_name(loader);
        // This stop has no retry, unlike stop_app. The delay gives the application time to install
        // its signal callback first.
        kivo_delay_ms(100);
        ASSERT_EQ(loader_stop(loader), LoaderStatusOk);
        // Its BeforeLoad event may or may not have reached the subscription made after the record appeared.
        LoaderEventType type = LoaderEventTypeApplicationBeforeLoad;
        // Events are drained until Stopped arrives, whatever came before it. The initial value
        // only lets the loop run, and the ASSERT fails if the events run out within the default
        // wait.
        while (type != LoaderEventTypeApplicationStopped) {
            ASSERT_TRUE(events.next(&type));
        }
    });
    KORVEL_AUTORUN_APP_NAME = saved;
    EXPECT_EQ(name, "Clock");
    const std::string log = device_log();
    // If the hooks line were missing, find would return npos, the largest size_t, and the
    // EXPECT_LT check would fail.
    const size_t hooks = log.find("Executing 5 system start hooks");
    const size_t autorun = log.find("[I][Loader] \033[0mStarting autorun app: clock\r\n");
    ASSERT_NE(autorun, std::string::npos);
    EXPECT_LT(hooks, autorun);
    // The search starts at the autorun line, so "Starting Clock" must come after it.
    EXPECT_NE(log.find("[I][Loader] \033[0mStarting Clock\r\n", autorun), std::string::npos);
}

TEST(LoaderServiceDeathTest, NullNameIsFatal) {
    // A null name must trip kivo_check inside loader_start and end the process with the exit code
    // and message that a check failure produces.
    EXPECT_EXIT(run_with_loader(
                    [](Loader* loader, Events&) { (void)loader_start(loader, nullptr, nullptr, nullptr); }),
                testing::ExitedWithCode(86), "kivo_check failed");
}
