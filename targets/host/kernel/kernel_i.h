// SPDX-License-Identifier: Apache-2.0
#pragma once

// Kernel private state shared by the kernel's translation units.

#include <kern/kern.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <time.h>

namespace kern {

enum Wake : uint8_t { WakeNone, WakeSignalled, WakeTimeout, WakeDeleted };

struct TimedRef {
    Task* task;        // a task waiting with a timeout, or
    uint64_t alarm_id; // an alarm
};
using TimedSet = std::multimap<uint64_t, TimedRef>;

struct HostTask {
    pthread_t thread{};
    bool thread_started = false;
    clockid_t cpu_clock{};
    std::condition_variable cv;
    uint8_t* stack_map = nullptr; // mmap'ed area: guard page, then the stack
    size_t stack_map_size = 0;
    uint8_t* stack_low = nullptr; // lowest usable byte
    size_t stack_size = 0;
    void (*entry)(void*) = nullptr;
    void* arg = nullptr;
    bool delete_pending = false;
    bool finished = false;
    Task* gate_creator = nullptr; // creator waiting until this task first waits
    bool in_timed = false;
    TimedSet::iterator timed_it;
    int8_t notify_index = -1; // word waited on in a notification wait
    bool foreign = false;     // a host thread that is not a task (tests, models): never counted as busy
};

struct Alarm {
    uint64_t when;
    uint32_t irq;
    const char* name;
    void (*fn)(void*);
    void* arg;
    TimedSet::iterator it;
    bool handed_over; // due: waiting for the alarm thread (no longer in the timed set)
};

struct Kernel {
    std::mutex lock; // guards every kernel object and the fields below
    Config config;
    SchedulerState state = SchedulerState::NotStarted;
    std::chrono::steady_clock::time_point start{};
    std::atomic<uint64_t> vtick{0};
    uint64_t spin_accum_us = 0;
    int64_t busy = 0; // tasks not waiting in the kernel, plus host contexts working for the device
    TimedSet timed;
    Task* all = nullptr; // every live task
    Task* pending_start = nullptr;
    std::condition_variable sched_cv;
    bool end_requested = false;
    std::atomic<bool> halted{false}; // set without the lock: a crash may come from inside the kernel
    std::recursive_mutex cpu;        // interrupts masked / scheduler suspended
    std::atomic<uint64_t> isr_us{0};
    AssertHandler assert_handler = nullptr;
    // alarms
    std::map<uint64_t, Alarm> alarms;
    uint64_t next_alarm_id = 1;
    std::condition_variable alarm_cv;
    uint64_t alarms_due = 0; // alarms handed to the alarm thread and not yet run
    bool alarm_thread_running = false;
    bool alarm_thread_stop = false;
    pthread_t alarm_thread{};
};

extern Kernel g;
extern thread_local Task* t_task;
// The context that halted the device reads kernel state without the lock (it may hold it already).
extern thread_local bool t_halter;

void kassert_fail(const char* expression, const char* file, int line);
#define KERN_ASSERT(expr) ((expr) ? (void)0 : ::kern::kassert_fail(#expr, __FILE__, __LINE__))

uint64_t now_locked();
void freeze_if_halted(std::unique_lock<std::mutex>& lk);

// Puts the calling task to sleep on `list` (may be null) for at most `timeout` ticks. Called with the
// kernel lock held; returns with it held.
Wake block_locked(std::unique_lock<std::mutex>& lk, Task* self, WaitList* list, Tick timeout);
// Makes a blocked task runnable. Called with the kernel lock held.
void wake_locked(Task* task, Wake reason);
Task* current_or_assert();

void waitlist_insert(WaitList* list, Task* task);
void waitlist_remove(WaitList* list, Task* task);

// Remaining ticks of a wait that began at `start` with `timeout`.
Tick remaining_locked(uint64_t start, Tick timeout);

// Timer task (timers.cpp)
void timers_init_locked();
void timers_start_task();
void timers_reset();

} // namespace kern
