// SPDX-License-Identifier: Apache-2.0
// Thread settings, application ids, signals and heap tracing, and the misuse that crashes.

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/semaphore.h"
#include "core/thread.h"
#include "core/thread_i.h"
#include "core/timer.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::device_log;
using host_test::run_device;

namespace {

// kCheckFailed expects the tag "test", the harness thread's name, so each check below must fail on
// the calling test thread.
const auto kCrashed = testing::ExitedWithCode(host::kCrashExitStatus);
constexpr const char* kCheckFailed = "\\[CRASH\\]\\[test\\] kivo_check failed";

// A valid body for cases that need a callback but never look at what it does.
int32_t return_zero(void*) {
    return 0;
}

// Starts a thread that stays Running (blocked on a semaphore nobody releases).
KivoThread* start_parked_thread() {
    KivoThread* thread = kivo_thread_alloc_ex(
        "parked", 1024,
        [](void*) -> int32_t {
            // The semaphore is created inside the body with count 0 and nothing else holds it, so
            // no one can release it and the body never returns.
            kivo_semaphore_acquire(kivo_semaphore_alloc(1, 0), KivoWaitForever);
            return 0;
        },
        nullptr);
    kivo_thread_start(thread);
    return thread;
}

// Stands in wherever only a valid signal callback address is needed; it handles no signal.
bool ignore_signal(uint32_t, void*, void*) {
    return false;
}

} // namespace

// Each entry gets its own death test because a crash ends the process. Besides the setters, free,
// start and reading the return code are also refused while the thread runs.
TEST(KivoThreadSettingsDeathTest, SettersOnARunningThread_Crash) {
    struct Setter {
        const char* name;
        void (*apply)(KivoThread* thread);
    };
    const Setter setters[] = {
        {"name", [](KivoThread* t) { kivo_thread_set_name(t, "x"); }},
        {"appid", [](KivoThread* t) { kivo_thread_set_appid(t, "x"); }},
        {"stack size", [](KivoThread* t) { kivo_thread_set_stack_size(t, 2048); }},
        {"callback", [](KivoThread* t) { kivo_thread_set_callback(t, return_zero); }},
        {"context", [](KivoThread* t) { kivo_thread_set_context(t, nullptr); }},
        {"state callback", [](KivoThread* t) { kivo_thread_set_state_callback(t, nullptr); }},
        {"state context", [](KivoThread* t) { kivo_thread_set_state_context(t, nullptr); }},
        {"priority", [](KivoThread* t) { kivo_thread_set_priority(t, KivoThreadPriorityHigh); }},
        {"heap trace on", [](KivoThread* t) { kivo_thread_enable_heap_trace(t); }},
        {"heap trace off", [](KivoThread* t) { kivo_thread_disable_heap_trace(t); }},
        {"signal callback",
         [](KivoThread* t) { kivo_thread_set_signal_callback(t, ignore_signal, nullptr); }},
        {"free", [](KivoThread* t) { kivo_thread_free(t); }},
        {"start", [](KivoThread* t) { kivo_thread_start(t); }},
        {"return code", [](KivoThread* t) { (void)kivo_thread_get_return_code(t); }},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.name);
        // The thread is started just before the call, so every entry acts on a Running thread.
        EXPECT_EXIT(run_device([&] { s.apply(start_parked_thread()); }), kCrashed, kCheckFailed);
    }
}

TEST(KivoThreadSettingsDeathTest, OutOfRangeValues_Crash) {
    // Each size is rejected on a freshly allocated thread: 0, 6, 262142 and 262144. By contrast,
    // 262140 is accepted in LargestStackAndPriority_AreAccepted.
    for (size_t bytes : {size_t{0}, size_t{6}, size_t{262142}, size_t{262144}}) {
        SCOPED_TRACE(bytes);
        EXPECT_EXIT(run_device([&] { kivo_thread_set_stack_size(kivo_thread_alloc(), bytes); }), kCrashed,
                    kCheckFailed);
    }
    // Priority 32 is rejected both for a thread object and for the current thread.
    EXPECT_EXIT(run_device([] {
                    kivo_thread_set_priority(kivo_thread_alloc(), static_cast<KivoThreadPriority>(32));
                }),
                kCrashed, kCheckFailed);
    EXPECT_EXIT(run_device([] { kivo_thread_set_current_priority(static_cast<KivoThreadPriority>(32)); }),
                kCrashed, kCheckFailed);
    // A thread-local storage index of 1 is rejected.
    EXPECT_EXIT(run_device([] { kivo_thread_local_storage_pointer_set(1, nullptr); }), kCrashed,
                kCheckFailed);
}

// Starting needs both a callback and a stack size. kivo_thread_alloc_ex with a null callback
// crashes.
TEST(KivoThreadSettingsDeathTest, StartWithoutCallbackOrStack_Crashes) {
    EXPECT_EXIT(run_device([] { kivo_thread_start(kivo_thread_alloc_ex("t", 1024, nullptr, nullptr)); }),
                kCrashed, kCheckFailed);
    // kivo_thread_alloc sets no stack size, so setting only the callback still crashes at start.
    EXPECT_EXIT(run_device([] {
                    KivoThread* thread = kivo_thread_alloc();
                    kivo_thread_set_callback(thread, return_zero);
                    kivo_thread_start(thread);
                }),
                kCrashed, kCheckFailed);
}

// The body returns its own current priority as its exit code. That shows the KivoThreadPriorityIsr
// priority set before start took effect on a thread with a 262140-byte stack.
TEST(KivoThreadSettings, LargestStackAndPriority_AreAccepted) {
    int32_t code = -1;
    run_device([&] {
        KivoThread* thread = kivo_thread_alloc_ex(
            "big", 262140, [](void*) -> int32_t { return kivo_thread_get_current_priority(); }, nullptr);
        kivo_thread_set_priority(thread, KivoThreadPriorityIsr);
        kivo_thread_start(thread);
        kivo_thread_join(thread);
        code = kivo_thread_get_return_code(thread);
        kivo_thread_free(thread);
    });
    EXPECT_EQ(code, static_cast<int32_t>(KivoThreadPriorityIsr));
}

// A thread cannot join itself. A service thread can be neither joined nor freed.
TEST(KivoThreadJoinDeathTest, JoiningItselfOrAService_Crashes) {
    EXPECT_EXIT(run_device([] { kivo_thread_join(kivo_thread_get_current()); }), kCrashed, kCheckFailed);
    EXPECT_EXIT(
        run_device([] { kivo_thread_join(kivo_thread_alloc_service("svc", 1024, return_zero, nullptr)); }),
        kCrashed, kCheckFailed);
    EXPECT_EXIT(
        run_device([] { kivo_thread_free(kivo_thread_alloc_service("svc", 1024, return_zero, nullptr)); }),
        kCrashed, kCheckFailed);
}

// A service callback that returns crashes the device. The message is tagged with the service's
// name "svc".
TEST(KivoThreadServiceDeathTest, ReturningServiceCallback_Crashes) {
    EXPECT_EXIT(run_device([] {
                    kivo_thread_start(kivo_thread_alloc_service("svc", 1024, return_zero, nullptr));
                    // Gives the service ticks in which to run and return; the crash happens during
                    // this delay.
                    kivo_delay_tick(10);
                }),
                kCrashed, "\\[CRASH\\]\\[svc\\] Service threads MUST NOT return");
}

namespace {
// Holds the arguments of the last signal callback call. The context is stored too, to check that
// the registered pointer is passed back.
struct SignalSeen {
    uint32_t signal = 0;
    void* arg = nullptr;
    void* context = nullptr;
};
bool record_signal(uint32_t signal, void* arg, void* context) {
    auto* seen = static_cast<SignalSeen*>(context);
    seen->signal = signal;
    seen->arg = arg;
    seen->context = context;
    // True only for KivoSignalExit, so the test can tell the callback's own result reaches the
    // caller of kivo_thread_signal.
    return signal == KivoSignalExit;
}
} // namespace

// A signal to a thread without a callback returns false. The callback's result is returned
// otherwise: false for KivoSignalCustom + 1 and true for KivoSignalExit, whose `arg` pointer is
// handed through.
TEST(KivoThreadSignal, Signal_ReturnsTheCallbacksResultOrFalseWithoutOne) {
    SignalSeen seen;
    bool without = true;
    bool exit_result = false;
    bool custom_result = true;
    int arg = 0;
    run_device([&] {
        KivoSemaphore* ready = kivo_semaphore_alloc(1, 0);
        KivoSemaphore* done = kivo_semaphore_alloc(1, 0);
        // `ready` makes the signals wait until the callback is registered. `done` keeps the app
        // thread alive until both signals have been sent.
        HelperThread app("app", [&] {
            // A running thread may set its own signal callback.
            kivo_thread_set_signal_callback(kivo_thread_get_current(), record_signal, &seen);
            kivo_semaphore_release(ready);
            kivo_semaphore_acquire(done, KivoWaitForever);
        });
        // The harness's test thread has no signal callback.
        without = kivo_thread_signal(kivo_thread_get_current(), KivoSignalExit, nullptr);
        kivo_semaphore_acquire(ready, KivoWaitForever);
        custom_result = kivo_thread_signal(app.thread(), KivoSignalCustom + 1, nullptr);
        // This call overwrites `seen`, so the later checks see only the exit signal.
        exit_result = kivo_thread_signal(app.thread(), KivoSignalExit, &arg);
        kivo_semaphore_release(done);
        kivo_thread_join(app.thread());
        kivo_semaphore_free(ready);
        kivo_semaphore_free(done);
    });
    EXPECT_FALSE(without);
    EXPECT_FALSE(custom_result);
    EXPECT_TRUE(exit_result);
    EXPECT_EQ(seen.signal, static_cast<uint32_t>(KivoSignalExit));
    EXPECT_EQ(seen.arg, &arg);
    EXPECT_EQ(seen.context, &seen);
}

// Unlike the app thread that set its own callback, setting the callback of another thread that is
// running is refused.
TEST(KivoThreadSignalDeathTest, SettingAnotherRunningThreadsCallback_Crashes) {
    EXPECT_EXIT(
        run_device([] { kivo_thread_set_signal_callback(start_parked_thread(), ignore_signal, nullptr); }),
        kCrashed, kCheckFailed);
}

// A new thread takes the app id of the thread that allocates it. The child takes "driver" from the
// test thread, and the grandchild takes "clock", the id given to the child before it started. A
// host std::thread and a timer callback have no thread object, so their threads get "unknown".
TEST(KivoThreadAppId, NewThread_InheritsTheAppIdOfItsCreator) {
    std::string test_appid;
    std::string child_appid;
    std::string grandchild_appid;
    std::string from_host_thread;
    std::string from_timer_thread;
    run_device([&] {
        test_appid = kivo_thread_get_appid(kivo_thread_get_current_id());
        KivoThread* child = kivo_thread_alloc_ex(
            "child", 2048,
            [](void* context) -> int32_t {
                KivoThread* grandchild = kivo_thread_alloc();
                *static_cast<std::string*>(context) = grandchild->appid;
                kivo_thread_free(grandchild);
                return 0;
            },
            &grandchild_appid);
        // Read before set_appid, so this is the inherited value.
        child_appid = child->appid;
        kivo_thread_set_appid(child, "clock");
        kivo_thread_start(child);
        kivo_thread_join(child);
        kivo_thread_free(child);

        // Creators without a thread object of their own.
        std::thread([&] {
            // Runs on a plain host thread that the device knows nothing about.
            KivoThread* thread = kivo_thread_alloc();
            from_host_thread = thread->appid;
            kivo_thread_free(thread);
        }).join();
        // A one-shot timer whose callback allocates a thread and copies its app id into
        // `from_timer_thread`.
        KivoTimer* timer = kivo_timer_alloc(
            [](void* context) {
                KivoThread* thread = kivo_thread_alloc();
                *static_cast<std::string*>(context) = thread->appid;
                kivo_thread_free(thread);
            },
            KivoTimerTypeOnce, &from_timer_thread);
        // The timer fires after 1 tick, and the 5-tick delay lets its callback finish before the
        // timer is freed.
        kivo_timer_start(timer, 1);
        kivo_delay_tick(5);
        kivo_timer_free(timer);
    });
    // The harness allocates the test thread before the scheduler starts.
    EXPECT_EQ(test_appid, "driver");
    EXPECT_EQ(child_appid, "driver");
    EXPECT_EQ(grandchild_appid, "clock");
    EXPECT_EQ(from_host_thread, "unknown");
    EXPECT_EQ(from_timer_thread, "unknown");
}

// A null id gives a null name, the app id "system" and zero stack space. Inside an interrupt, a
// valid thread id is answered the same way. A kernel task without a thread object still has a name
// and reports "system".
TEST(KivoThreadAppId, NameAndAppId_OfInterruptsNullIdsAndKernelTasks) {
    run_device([] {
        const KivoThreadId self = kivo_thread_get_current_id();
        EXPECT_STREQ(kivo_thread_get_name(self), "test");
        EXPECT_GT(kivo_thread_get_stack_space(self), 0u);
        // Against this, the valid id above gives the name "test" and more than zero bytes of stack
        // space.
        EXPECT_EQ(kivo_thread_get_name(nullptr), nullptr);
        EXPECT_STREQ(kivo_thread_get_appid(nullptr), "system");
        EXPECT_EQ(kivo_thread_get_stack_space(nullptr), 0u);
        run_as_interrupt([&] {
            EXPECT_EQ(kivo_thread_get_name(self), nullptr);
            EXPECT_STREQ(kivo_thread_get_appid(self), "system");
            EXPECT_EQ(kivo_thread_get_stack_space(self), 0u);
        });
        // A kernel task without a thread object.
        EXPECT_STREQ(kivo_thread_get_name(kern::timer_task()), "TimersSrv");
        EXPECT_STREQ(kivo_thread_get_appid(kern::timer_task()), "system");
    });
}

TEST(KivoThreadHeapTrace, EndOfTracedThread_LogsItsAllocationBalance) {
    // GIVEN traced threads, one that keeps 100 bytes and one that frees everything
    // WHEN they end
    // THEN the first logs its balance at Error level, the second a zero balance at Info
    void* leaked = nullptr;
    run_device([&] {
        // The body stores its 100-byte allocation through the context pointer, so the test can
        // free it after the thread ends.
        KivoThread* leaky = kivo_thread_alloc_ex(
            "leaky", 2048,
            [](void* context) -> int32_t {
                *static_cast<void**>(context) = kivo_malloc(100);
                return 0;
            },
            &leaked);
        kivo_thread_enable_heap_trace(leaky);
        kivo_thread_start(leaky);
        kivo_thread_join(leaky);
        kivo_thread_free(leaky);
        // Frees the leaked block only after the join, so the traced thread ends with the block
        // still counted.
        kivo_free(leaked);

        // Created with a null name; its balance line is logged as "Thread".
        KivoThread* tidy = kivo_thread_alloc_ex(
            nullptr, 2048,
            [](void*) -> int32_t {
                kivo_free(kivo_malloc(100));
                return 0;
            },
            nullptr);
        kivo_thread_enable_heap_trace(tidy);
        kivo_thread_start(tidy);
        kivo_thread_join(tidy);
        kivo_thread_free(tidy);
    });
    // The device log holds both balance lines. They are matched with their colour escapes and
    // level tags.
    const std::string log = device_log();
    std::smatch match;
    // The leaky thread's line has to be at Error level, shown by the red escape and "[E]", with
    // its name first.
    ASSERT_TRUE(std::regex_search(
        log, match,
        std::regex("\033\\[0;31m\\[E\\]\\[KivoThread\\] \033\\[0mleaky allocation balance: ([0-9]+)\r\n")))
        << log;
    // The check allows a balance above the 100 bytes requested.
    EXPECT_GE(std::stoul(match[1]), 100u);
    EXPECT_NE(log.find("\033[0;32m[I][KivoThread] \033[0mThread allocation balance: 0\r\n"),
              std::string::npos)
        << log;
}
