// SPDX-License-Identifier: Apache-2.0
// The loader over tables of this test's own applications: ones that read their arguments, refuse the exit
// signal or have no signal callback at all, an insomnia-safe one, and rows whose ids appear in two tables.
// This binary supplies every table the loader reads, so the system's tables are not linked in.

#include "loader_test_fixture.h"

#include "applications.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/memmgr.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <device_test.h>
#include <kivo_hal_power.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using host_test::device_log;
using loader_test::Events;
using loader_test::run_with_loader;
using loader_test::start_app;
using loader_test::stop_app;

namespace {

// What the applications saw; written by the application threads, read by the test after a Stopped event.
struct Seen {
    const void* context = nullptr;
    std::string args;
    std::vector<std::pair<uint32_t, void*>> signals;
};
Seen g_seen;
// Released by the test to end "deaf" and "stubborn", which cannot be asked to exit.
KivoSemaphore* g_release = nullptr;
std::atomic<int> g_hook_runs[2];

constexpr uint32_t kExitFlag = 0x1;

bool accept_exit(uint32_t signal, void*, void* context) {
    if (signal != KivoSignalExit) {
        return false;
    }
    (void)kivo_thread_flags_set(static_cast<KivoThreadId>(context), kExitFlag);
    return true;
}

// Ends when asked to exit.
int32_t waiter_app(void*) {
    kivo_thread_set_signal_callback(kivo_thread_get_current(), accept_exit, kivo_thread_get_current_id());
    (void)kivo_thread_flags_wait(kExitFlag, KivoFlagWaitAny, KivoWaitForever);
    kivo_thread_set_signal_callback(kivo_thread_get_current(), nullptr, nullptr);
    return 0;
}

int32_t echo_app(void* context) {
    g_seen.context = context;
    g_seen.args = context != nullptr ? static_cast<const char*>(context) : "<null>";
    return 7;
}

int32_t deaf_app(void*) {
    kivo_check(kivo_semaphore_acquire(g_release, KivoWaitForever) == KivoStatusOk);
    return 0;
}

// Answers every signal except the exit signal, which it refuses.
bool stubborn_signal(uint32_t signal, void* arg, void*) {
    g_seen.signals.emplace_back(signal, arg);
    return signal != KivoSignalExit;
}

int32_t stubborn_app(void*) {
    kivo_thread_set_signal_callback(kivo_thread_get_current(), stubborn_signal, nullptr);
    kivo_check(kivo_semaphore_acquire(g_release, KivoWaitForever) == KivoStatusOk);
    kivo_thread_set_signal_callback(kivo_thread_get_current(), nullptr, nullptr);
    return 0;
}

void hook_a(void) {
    g_hook_runs[0]++;
}

void hook_b(void) {
    g_hook_runs[1]++;
}

} // namespace

// ---- The tables -----------------------------------------------------------------------------------------
// "one" is in the settings and system tables, "two" in system and diagnostics, "three" in diagnostics and
// user applications: the earlier table must win each time.

const KorvelInternalApplication KORVEL_SETTINGS_APPS[] = {
    {waiter_app, "One in settings", "one", 2048, KorvelInternalApplicationFlagDefault},
};
const size_t KORVEL_SETTINGS_APPS_COUNT = std::size(KORVEL_SETTINGS_APPS);

const KorvelInternalApplication KORVEL_SYSTEM_APPS[] = {
    {waiter_app, "One in system", "one", 2048, KorvelInternalApplicationFlagDefault},
    {waiter_app, "Two in system", "two", 2048, KorvelInternalApplicationFlagDefault},
    {echo_app, "Echo", "echo", 2048, KorvelInternalApplicationFlagDefault},
};
const size_t KORVEL_SYSTEM_APPS_COUNT = std::size(KORVEL_SYSTEM_APPS);

const KorvelInternalApplication KORVEL_DEBUG_APPS[] = {
    {waiter_app, "Two in debug", "two", 2048, KorvelInternalApplicationFlagDefault},
    {waiter_app, "Three in debug", "three", 2048, KorvelInternalApplicationFlagDefault},
    {deaf_app, "Deaf", "deaf", 2048, KorvelInternalApplicationFlagDefault},
};
const size_t KORVEL_DEBUG_APPS_COUNT = std::size(KORVEL_DEBUG_APPS);

const KorvelInternalApplication KORVEL_APPS[] = {
    {waiter_app, "Three in apps", "three", 2048, KorvelInternalApplicationFlagDefault},
    {stubborn_app, "Stubborn", "stubborn", 2048, KorvelInternalApplicationFlagDefault},
    {waiter_app, "Sleeper", "sleeper", 2048, KorvelInternalApplicationFlagInsomniaSafe},
};
const size_t KORVEL_APPS_COUNT = std::size(KORVEL_APPS);

const KorvelInternalOnStartHook KORVEL_ON_SYSTEM_START[] = {hook_a, hook_b};
const size_t KORVEL_ON_SYSTEM_START_COUNT = std::size(KORVEL_ON_SYSTEM_START);

const char* KORVEL_AUTORUN_APP_NAME = "";

// ---- Tests ----------------------------------------------------------------------------------------------

namespace {

std::string running_name(Loader* loader) {
    KivoString* name = kivo_string_alloc();
    const bool running = loader_get_application_name(loader, name);
    std::string text = running ? kivo_string_get_cstr(name) : "<none>";
    kivo_string_free(name);
    return text;
}

struct ArgsCase {
    const char* args;     // given to loader_start
    const char* expected; // what the application receives; "<null>" for a null context
};

void PrintTo(const ArgsCase& c, std::ostream* out) {
    *out << (c.args != nullptr ? (c.args[0] != '\0' ? "text" : "empty") : "null");
}

class LoaderArgs : public testing::TestWithParam<ArgsCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Args, LoaderArgs,
                         testing::Values(ArgsCase{nullptr, "<null>"}, ArgsCase{"", "<null>"},
                                         ArgsCase{" a b ", " a b "}));

TEST_P(LoaderArgs, ApplicationGetsItsOwnCopyOrNull_AndEverythingIsFreedWhenItEnds) {
    const ArgsCase& c = GetParam();
    g_seen = {};
    std::string args_text = c.args != nullptr ? c.args : "";
    const char* args = c.args != nullptr ? args_text.c_str() : nullptr;
    run_with_loader([&](Loader* loader, Events& events) {
        kivo_delay_ms(100); // the start-up hooks have ended and freed their threads
        const size_t free_before = memmgr_get_free_heap();
        ASSERT_EQ(loader_start(loader, "echo", args, nullptr), LoaderStatusOk);
        ASSERT_TRUE(events.next_is(LoaderEventTypeApplicationBeforeLoad));
        // It returns at once: the next event is its end, without being asked.
        ASSERT_TRUE(events.next_is(LoaderEventTypeApplicationStopped));
        EXPECT_FALSE(loader_is_locked(loader));
        // The copy of the arguments and the thread are gone.
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
    EXPECT_EQ(g_seen.args, c.expected);
    if (g_seen.context != nullptr) {
        EXPECT_NE(g_seen.context, static_cast<const void*>(args)) << "the caller's text, not a copy";
    }
    EXPECT_NE(device_log().find("[I][Loader] \033[0mApp returned: 7\r\n"), std::string::npos);
}

struct NoExitCase {
    const char* name; // an application that cannot be asked to exit
};

void PrintTo(const NoExitCase& c, std::ostream* out) {
    *out << c.name;
}

class LoaderNoExit : public testing::TestWithParam<NoExitCase> {};

INSTANTIATE_TEST_SUITE_P(Apps, LoaderNoExit, testing::Values(NoExitCase{"deaf"}, NoExitCase{"stubborn"}));

// "deaf" has no signal callback, "stubborn" refuses the exit signal.
TEST_P(LoaderNoExit, StopIsNoSignalHandler_AndTheAppKeepsRunningUntilItEnds) {
    run_with_loader([&](Loader* loader, Events& events) {
        g_release = kivo_semaphore_alloc(1, 0);
        ASSERT_TRUE(start_app(loader, events, GetParam().name));
        EXPECT_EQ(loader_stop(loader), LoaderStatusErrorNoSignalHandler);
        EXPECT_EQ(loader_stop(loader), LoaderStatusErrorNoSignalHandler);
        EXPECT_TRUE(loader_is_locked(loader));
        LoaderEventType type;
        EXPECT_FALSE(events.next(&type, 200));

        ASSERT_EQ(kivo_semaphore_release(g_release), KivoStatusOk);
        ASSERT_TRUE(events.next_is(LoaderEventTypeApplicationStopped));
        EXPECT_EQ(loader_stop(loader), LoaderStatusErrorAppNotRunning);
        kivo_semaphore_free(g_release);
        g_release = nullptr;
    });
}

TEST(LoaderApps, SendSignal_ReachesTheApplication_AndReturnsItsAnswer) {
    g_seen = {};
    int marker = 0;
    run_with_loader([&](Loader* loader, Events& events) {
        g_release = kivo_semaphore_alloc(1, 0);
        ASSERT_TRUE(start_app(loader, events, "stubborn"));
        // Give it the time to install its callback.
        kivo_delay_ms(10);
        EXPECT_TRUE(loader_send_signal(loader, KivoSignalAboutToExit, nullptr));
        EXPECT_TRUE(loader_send_signal(loader, KivoSignalCustom + 3, &marker));
        EXPECT_EQ(loader_stop(loader), LoaderStatusErrorNoSignalHandler);
        ASSERT_EQ(kivo_semaphore_release(g_release), KivoStatusOk);
        ASSERT_TRUE(events.next_is(LoaderEventTypeApplicationStopped));
        kivo_semaphore_free(g_release);
        g_release = nullptr;
    });
    const std::vector<std::pair<uint32_t, void*>> expected = {
        {KivoSignalAboutToExit, nullptr}, {KivoSignalCustom + 3, &marker}, {KivoSignalExit, nullptr}};
    EXPECT_EQ(g_seen.signals, expected);
}

// A name held by two tables starts the row of the table searched first.
TEST(LoaderApps, SearchOrderIsSettingsSystemDiagnosticsUser) {
    std::vector<std::string> names;
    run_with_loader([&](Loader* loader, Events& events) {
        for (const char* id : {"one", "two", "three", "Three in apps"}) {
            ASSERT_TRUE(start_app(loader, events, id));
            names.push_back(running_name(loader));
            ASSERT_TRUE(stop_app(loader, events));
        }
    });
    EXPECT_EQ(names, (std::vector<std::string>{"One in settings", "Two in system", "Three in debug",
                                               "Three in apps"}));
}

TEST(LoaderApps, OnlyRowsWithoutInsomniaSafeKeepTheDeviceAwake) {
    run_with_loader([&](Loader* loader, Events& events) {
        const uint32_t level = kivo_hal_power_insomnia_level();
        ASSERT_TRUE(start_app(loader, events, "sleeper"));
        EXPECT_EQ(kivo_hal_power_insomnia_level(), level);
        ASSERT_TRUE(stop_app(loader, events));
        ASSERT_TRUE(start_app(loader, events, "one"));
        EXPECT_EQ(kivo_hal_power_insomnia_level(), level + 1);
        ASSERT_TRUE(stop_app(loader, events));
        EXPECT_EQ(kivo_hal_power_insomnia_level(), level);
    });
}

TEST(LoaderApps, EveryStartUpHookRunsOnce_InAThreadThatFreesItself) {
    g_hook_runs[0] = 0;
    g_hook_runs[1] = 0;
    run_with_loader([&](Loader*, Events&) {
        // The hooks do not report back; give them time, then their threads must be gone.
        kivo_delay_ms(100);
        KivoThreadList* list = kivo_thread_list_alloc();
        ASSERT_TRUE(kivo_thread_enumerate(list));
        for (size_t i = 0; i < kivo_thread_list_size(list); ++i) {
            EXPECT_STRNE(kivo_thread_list_get_at(list, i)->name, "Hook thread");
        }
        kivo_thread_list_free(list);
    });
    EXPECT_EQ(g_hook_runs[0], 1);
    EXPECT_EQ(g_hook_runs[1], 1);
    EXPECT_NE(device_log().find("[I][Loader] \033[0mExecuting 2 system start hooks\r\n"), std::string::npos);
}
