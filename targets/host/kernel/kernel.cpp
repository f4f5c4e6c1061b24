// SPDX-License-Identifier: Apache-2.0
// Scheduler, time, tasks and notifications of the host kernel.

#include "kernel_i.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#ifndef VORN_SANITIZER_STACK_SCALE
// Multiplier applied to every task's host stack size; it stays 1 unless the build defines a larger
// value.
#define VORN_SANITIZER_STACK_SCALE 1
#endif

namespace kern {

// Kernel state shared by every thread; the helpers named ..._locked expect their caller to hold
// g.lock.
Kernel g;
// Task that runs on this host thread, set by task_trampoline; it stays null on threads the kernel
// did not create as tasks, such as the alarm thread or a test's main thread.
thread_local Task* t_task = nullptr;
// Set only on the thread that called halt_offers; that thread passes through freeze_if_halted and
// skips g.cpu in critical sections while every other context freezes.
thread_local bool t_halter = false;

namespace {

// Nesting depth of isr_run on this thread; block_locked and task_create assert that it is zero.
thread_local uint32_t t_isr_depth = 0;
// Number and name of the innermost running ISR; isr_run saves and restores them, so a nested
// handler does not clobber the outer one's values.
thread_local uint32_t t_irq = 0;
thread_local const char* t_irq_name = nullptr;
// Nesting depth of enter_critical on this thread; while it is nonzero the thread may not block.
thread_local uint32_t t_mask_depth = 0;
// Nesting depth of suspend_all on this thread; while it is nonzero scheduler_state reports
// Suspended and block_locked asserts.
thread_local uint32_t t_suspend_depth = 0;

// Fill byte for fresh task stacks; scan_stack counts how many low bytes still hold it.
constexpr uint8_t kStackPattern = 0xA5;
// A requested stack is multiplied by 16 with a floor of kHostStackMin: 512 bytes becomes 8192,
// then is raised to 262144; 32768 bytes becomes 524288.
constexpr size_t kHostStackScale = 16;
constexpr size_t kHostStackMin = 256 * 1024;
// Per-index notification states: a receive sets Received; task_notify_wait sets Waiting before
// blocking and resets to NotWaiting on return.
constexpr uint8_t kNotifyNotWaiting = 0, kNotifyWaiting = 1, kNotifyReceived = 2;

// The page size is read once through a function-local static; every later call returns the cached
// value.
size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// g.busy counts threads that can currently run, meaning they are not inside a kernel wait; the
// virtual clock only moves when the count drops to zero.
void busy_inc_locked() {
    ++g.busy;
}

void advance_virtual_locked();

// When the last busy thread starts waiting under the virtual clock, time jumps to the next
// deadline. Example: vtick 10, earliest deadline 25, busy 1 → 0 makes vtick 25 and wakes that
// waiter.
void busy_dec_locked() {
    --g.busy;
    KERN_ASSERT(g.busy >= 0);
    if (g.busy == 0 && g.config.clock == Clock::Virtual && g.state == SchedulerState::Running) {
        advance_virtual_locked();
    }
}

// The iterator that emplace returns is stored so that timed_remove_locked can erase exactly this
// entry, even when several tasks share a deadline.
void timed_insert_locked(Task* task, uint64_t deadline) {
    HostTask* h = task->host;
    h->timed_it = g.timed.emplace(deadline, TimedRef{task, 0});
    h->in_timed = true;
}

// Does nothing when the task has no pending deadline; in_timed prevents erasing an entry twice.
void timed_remove_locked(Task* task) {
    HostTask* h = task->host;
    if (h->in_timed) {
        g.timed.erase(h->timed_it);
        h->in_timed = false;
    }
}

// Wakes everything whose deadline is not after the current virtual tick.
void expire_due_locked() {
    const uint64_t now = g.vtick.load(std::memory_order_relaxed);
    // Entries come in deadline order, so the loop stops at the first future one. Task entries
    // leave the map through wake_locked → timed_remove_locked; alarm entries are erased here.
    while (!g.timed.empty() && g.timed.begin()->first <= now) {
        TimedRef ref = g.timed.begin()->second;
        // A null task marks an alarm entry, which is identified by alarm_id.
        if (ref.task != nullptr) {
            wake_locked(ref.task, WakeTimeout);
        } else {
            auto it = g.alarms.find(ref.alarm_id);
            g.timed.erase(g.timed.begin());
            // If the alarm is no longer in g.alarms, its timed entry is just dropped.
            if (it != g.alarms.end()) {
                // The alarm thread counts as busy until the alarm has run.
                it->second.handed_over = true;
                // The busy count taken here stops the virtual clock from running past this alarm
                // before the alarm thread has run it; alarm_thread_main or alarm_cancel releases
                // it.
                ++g.alarms_due;
                busy_inc_locked();
                g.alarm_cv.notify_all();
            }
        }
    }
}

// Every task waits: jump to the next deadline.
void advance_virtual_locked() {
    // With no deadline pending, virtual time stays put and every waiter waits indefinitely.
    if (g.timed.empty()) {
        return;
    }
    const uint64_t next = g.timed.begin()->first;
    // Time only moves forward. The earliest deadline may already lie at or before vtick (for
    // example after spin_us); then it is only expired.
    if (next > g.vtick.load(std::memory_order_relaxed)) {
        g.vtick.store(next, std::memory_order_relaxed);
    }
    // Each wake raises busy again, which stops further advancing until that thread waits once
    // more.
    expire_due_locked();
}

// The gate links a new higher-priority task to the creator that is blocked in task_create. The
// creator is woken the first time the new task waits, calls into the host, or exits; clearing the
// pointer first makes this happen only once.
void release_gate_locked(Task* self) {
    HostTask* h = self->host;
    if (h->gate_creator != nullptr) {
        Task* creator = h->gate_creator;
        h->gate_creator = nullptr;
        wake_locked(creator, WakeSignalled);
    }
}

// The lock must be released before pthread_exit, because the unwinding runs TaskExitGuard, which
// locks g.lock again.
[[noreturn]] void exit_current_task(std::unique_lock<std::mutex>& lk) {
    lk.unlock();
    pthread_exit(nullptr);
}

// Runs on the exiting task's thread, on return or on deletion (forced unwinding).
struct TaskExitGuard {
    Task* task;
    // This destructor balances the busy_inc_locked done in start_thread_locked. The gate is
    // released first, so a creator still blocked in task_create does not wait on a task that is
    // gone.
    ~TaskExitGuard() {
        std::unique_lock lk(g.lock);
        HostTask* h = task->host;
        release_gate_locked(task);
        h->finished = true;
        task->state = TaskState::Deleted;
        busy_dec_locked();
    }
};

// Thread entry for every task: it binds t_task, then runs the entry function without g.lock.
// Returning, or pthread_exit from a kernel wait, both end in TaskExitGuard.
void* task_trampoline(void* arg) {
    Task* task = static_cast<Task*>(arg);
    t_task = task;
    TaskExitGuard guard{task};
    {
        std::unique_lock lk(g.lock);
        // A halt or a task_delete can happen between thread creation and this first lock, so both
        // are checked before the entry function runs.
        freeze_if_halted(lk);
        if (task->host->delete_pending) {
            exit_current_task(lk);
        }
    }
    task->host->entry(task->host->arg);
    return nullptr;
}

// Unlinks the task from the singly linked g.all list through a pointer-to-pointer; it does nothing
// if the task is absent.
void registry_remove_locked(Task* task) {
    for (Task** p = &g.all; *p != nullptr; p = &(*p)->all_next) {
        if (*p == task) {
            *p = task->all_next;
            task->all_next = nullptr;
            return;
        }
    }
}

// busy is raised before pthread_create so that the new thread counts as running from its first
// instruction, and it is lowered again if creation fails. The thread runs on the stack mapped in
// task_create.
bool start_thread_locked(Task* task) {
    HostTask* h = task->host;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, h->stack_low, h->stack_size);
    busy_inc_locked();
    const int rc = pthread_create(&h->thread, &attr, task_trampoline, task);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        busy_dec_locked();
        return false;
    }
    h->thread_started = true;
    // This CPU clock id is what thread_cpu_us reads for runtime statistics.
    pthread_getcpuclockid(h->thread, &h->cpu_clock);
    return true;
}

// The unmapped region includes the guard page. Setting host to null afterwards makes
// task_stack_min_free return 0.
void free_host_task(Task* task) {
    HostTask* h = task->host;
    if (h->stack_map != nullptr) {
        munmap(h->stack_map, h->stack_map_size);
    }
    delete h;
    task->host = nullptr;
}

uint32_t thread_cpu_us(const HostTask* h) {
    if (!h->thread_started || h->finished) {
        return 0;
    }
    timespec ts{};
    if (clock_gettime(h->cpu_clock, &ts) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000);
}

// Wall time since start_scheduler in microseconds, also truncated to 32 bits; it is 0 before the
// scheduler starts.
uint32_t real_us_since_start() {
    if (g.state == SchedulerState::NotStarted) {
        return 0;
    }
    auto d = std::chrono::steady_clock::now() - g.start;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// The idle task blocks in task_suspend forever, which gives back its busy count, so it never holds
// back the virtual clock.
void idle_entry(void*) {
    // The host has no idle loop to run: the idle task only stands in the task list.
    task_suspend(nullptr);
}

Task* g_idle_task = nullptr;

void* alarm_thread_main(void*);

// The alarm thread is not a task; it handles its own busy accounting in alarm_thread_main.
void start_alarm_thread_locked() {
    g.alarm_thread_stop = false;
    g.alarm_thread_running = true;
    pthread_create(&g.alarm_thread, nullptr, alarm_thread_main, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

void kassert_fail(const char* expression, const char* file, int line) {
    // The handler runs first. If it returns, the message is still printed and the process aborts.
    if (g.assert_handler != nullptr) {
        g.assert_handler(expression, file, line);
    }
    std::fprintf(stderr, "kernel assertion failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}

void set_assert_handler(AssertHandler handler) {
    g.assert_handler = handler;
}

// Ticks are milliseconds since g.start under the real clock and vtick under the virtual clock;
// both are 0 before the scheduler starts.
uint64_t now_locked() {
    if (g.state == SchedulerState::NotStarted) {
        return 0;
    }
    if (g.config.clock == Clock::Virtual) {
        return g.vtick.load(std::memory_order_relaxed);
    }
    auto d = std::chrono::steady_clock::now() - g.start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Waits forever on a local condition variable that nothing notifies. Each wait releases lk, so
// other threads can still take g.lock; only the halting thread passes through.
void freeze_if_halted(std::unique_lock<std::mutex>& lk) {
    if (g.halted && !t_halter) {
        // The device is halted: this context never runs again.
        std::condition_variable never;
        for (;;) {
            never.wait(lk);
        }
    }
}

namespace {
// A host thread that is not a task (a test's main thread, a model) may still wait on kernel objects: it gets
// a stand-in task of its own, which the clock never counts as busy.
struct ForeignTask {
    Task task{};
    ~ForeignTask() { delete task.host; }
};
thread_local ForeignTask t_foreign;
} // namespace

Task* current_or_assert() {
    if (t_task != nullptr) {
        return t_task;
    }
    // The foreign flag keeps block_locked and wake_locked from touching g.busy for this thread.
    if (t_foreign.task.host == nullptr) {
        t_foreign.task.host = new HostTask;
        t_foreign.task.host->foreign = true;
        // WakeSignalled here means "not waiting", the same convention task_create uses.
        t_foreign.task.wake_reason = WakeSignalled;
        t_foreign.task.state = TaskState::Running;
        std::strncpy(t_foreign.task.name, "(host)", kTaskNameMax);
    }
    return &t_foreign.task;
}

// The list is ordered by descending priority, and a task goes after every task of equal priority,
// so equal priorities stay FIFO. Example: inserting priority 3 into 5,3,3 puts it fourth.
void waitlist_insert(WaitList* list, Task* task) {
    Task** p = &list->head;
    while (*p != nullptr && (*p)->priority >= task->priority) {
        p = &(*p)->wait_next;
    }
    task->wait_next = *p;
    *p = task;
    task->wait_list = list;
}

// The task's links are cleared even when it was not found in the list.
void waitlist_remove(WaitList* list, Task* task) {
    for (Task** p = &list->head; *p != nullptr; p = &(*p)->wait_next) {
        if (*p == task) {
            *p = task->wait_next;
            break;
        }
    }
    task->wait_next = nullptr;
    task->wait_list = nullptr;
}

// Example: start 100, timeout 50, now 130 → 20 remain; at now 160 → 0. kWaitForever passes through
// unchanged.
Tick remaining_locked(uint64_t start, Tick timeout) {
    if (timeout == kWaitForever) {
        return kWaitForever;
    }
    const uint64_t elapsed = now_locked() - start;
    return elapsed >= timeout ? 0 : static_cast<Tick>(timeout - elapsed);
}

Wake block_locked(std::unique_lock<std::mutex>& lk, Task* self, WaitList* list, Tick timeout) {
    freeze_if_halted(lk);
    // Blocking is allowed only from plain task context: not in an ISR, a critical section or a
    // suspend_all section.
    KERN_ASSERT(t_isr_depth == 0 && t_mask_depth == 0 && t_suspend_depth == 0);
    HostTask* h = self->host;
    if (h->delete_pending) {
        exit_current_task(lk);
    }
    // A null list means a pure delay or notification wait; only the deadline, wake_locked or
    // deletion ends it.
    if (list != nullptr) {
        waitlist_insert(list, self);
    }
    self->wake_reason = WakeNone;
    // Suspended is kept so that task_resume can tell a suspension apart from other waits.
    if (self->state != TaskState::Suspended) {
        self->state = TaskState::Blocked;
    }
    // Entering a wait counts as the task's first wait, which releases a creator still gated in
    // task_create.
    release_gate_locked(self);
    uint64_t deadline = 0;
    if (timeout != kWaitForever) {
        deadline = now_locked() + timeout;
        timed_insert_locked(self, deadline);
    }
    // busy is lowered only after the deadline is inserted. If this is the last busy thread,
    // busy_dec_locked can advance virtual time and expire this very deadline, setting wake_reason
    // so the loop below is skipped.
    if (!h->foreign) {
        busy_dec_locked();
    }
    // The loop absorbs spurious wakeups; only wake_locked sets wake_reason.
    while (self->wake_reason == WakeNone) {
        // Under the real clock the waiter times itself out. Under the virtual clock,
        // expire_due_locked ends the wait.
        if (g.config.clock == Clock::Real && timeout != kWaitForever) {
            auto when = g.start + std::chrono::milliseconds(deadline);
            if (h->cv.wait_until(lk, when) == std::cv_status::timeout && self->wake_reason == WakeNone &&
                now_locked() >= deadline) {
                wake_locked(self, WakeTimeout);
            }
        } else {
            h->cv.wait(lk);
        }
    }
    // A halt may have happened during the wait; the task then freezes instead of resuming.
    freeze_if_halted(lk);
    self->state = TaskState::Running;
    const Wake reason = static_cast<Wake>(self->wake_reason);
    // task_delete ends the wait with WakeDeleted or sets delete_pending; the thread then exits
    // through pthread_exit and TaskExitGuard.
    if (reason == WakeDeleted || h->delete_pending) {
        exit_current_task(lk);
    }
    return reason;
}

// The first wake reason wins; only WakeDeleted may replace one already set. busy rises only on the
// change from waiting to woken, so each decrement in block_locked is matched exactly once.
void wake_locked(Task* task, Wake reason) {
    if (task->wake_reason != WakeNone && reason != WakeDeleted) {
        return;
    }
    if (task->wait_list != nullptr) {
        waitlist_remove(task->wait_list, task);
    }
    timed_remove_locked(task);
    const bool was_waiting = task->wake_reason == WakeNone;
    task->wake_reason = reason;
    if (task->state != TaskState::Deleted) {
        task->state = TaskState::Ready;
    }
    if (was_waiting && !task->host->foreign) {
        busy_inc_locked();
    }
    task->host->cv.notify_one();
}

// ---------------------------------------------------------------------------------------------------------
// Scheduler

void init(const Config& config) {
    // Resets all clock, alarm and scheduler state; it may only run while no scheduler is active
    // and no task exists.
    std::unique_lock lk(g.lock);
    KERN_ASSERT(g.state == SchedulerState::NotStarted && g.all == nullptr);
    g.config = config;
    g.vtick.store(0);
    g.spin_accum_us = 0;
    g.busy = 0;
    g.timed.clear();
    g.pending_start = nullptr;
    g.end_requested = false;
    g.halted = false;
    g.isr_us.store(0);
    g.alarms.clear();
    g.alarms_due = 0;
    g_idle_task = nullptr;
    timers_reset();
}

Clock clock() {
    return g.config.clock;
}

// Runs on the caller's thread until end_scheduler. It creates the idle and timer tasks, starts
// every queued task, waits, then stops the alarm thread and deletes every task.
void start_scheduler() {
    {
        std::unique_lock lk(g.lock);
        KERN_ASSERT(g.state == SchedulerState::NotStarted);
    }
    // The idle and timer tasks live as long as the device; their storage comes from the owner's allocator.
    auto alloc = [](size_t size) -> void* {
        // Without static_alloc the storage comes from calloc and is freed at teardown.
        return g.config.static_alloc != nullptr ? g.config.static_alloc(size) : std::calloc(1, size);
    };
    g_idle_task = static_cast<Task*>(alloc(sizeof(Task)));
    if (g.config.static_alloc != nullptr) {
        (void)alloc(512); // the device's idle stack, kept for the heap figures
    }
    // The state is still NotStarted here, so the idle task is queued on pending_start like any
    // task created early.
    task_create(g_idle_task, "(-_-)", 0, 512, idle_entry, nullptr);
    timers_start_task();

    std::unique_lock lk(g.lock);
    // g.start is the zero point for now_locked, real_us_since_start and real-time deadlines.
    g.start = std::chrono::steady_clock::now();
    g.state = SchedulerState::Running;
    start_alarm_thread_locked();
    Task* pending = g.pending_start;
    g.pending_start = nullptr;
    // Start in creation order.
    Task* order[256];
    size_t n = 0;
    for (Task* t = pending; t != nullptr && n < 256; t = t->wait_next) {
        order[n++] = t;
    }
    for (size_t i = n; i-- > 0;) {
        order[i]->wait_next = nullptr;
        KERN_ASSERT(start_thread_locked(order[i]));
    }
    // The scheduler thread never counts as busy while it waits here.
    g.sched_cv.wait(lk, [] { return g.end_requested; });

    // Tear down: first the alarm thread, so that no model's interrupt reaches a task being deleted, then
    // every task (each stops at its next kernel wait).
    g.alarm_thread_stop = true;
    g.alarm_cv.notify_all();
    lk.unlock();
    pthread_join(g.alarm_thread, nullptr);
    lk.lock();
    g.alarm_thread_running = false;
    // Repeatedly deletes the tail of g.all. Tasks are prepended, so the tail is the oldest, and
    // deletion runs in creation order. The lock is dropped because task_delete takes it itself and
    // joins the thread.
    for (;;) {
        Task* victim = nullptr;
        for (Task* t = g.all; t != nullptr; t = t->all_next) {
            victim = t;
        }
        if (victim == nullptr) {
            break;
        }
        lk.unlock();
        task_delete(victim);
        lk.lock();
    }
    g.state = SchedulerState::NotStarted;
    // Idle storage is freed only when it came from calloc.
    if (g.config.static_alloc == nullptr) {
        std::free(g_idle_task);
    }
    g_idle_task = nullptr;
    timers_reset();
}

// May be called from any thread, including a task; start_scheduler then performs the teardown.
void end_scheduler() {
    std::unique_lock lk(g.lock);
    g.end_requested = true;
    g.sched_cv.notify_all();
}

SchedulerState scheduler_state() {
    if (t_suspend_depth > 0) {
        return SchedulerState::Suspended;
    }
    if (t_halter) {
        return g.state;
    }
    std::unique_lock lk(g.lock);
    return g.state;
}

Tick tick_count() {
    return static_cast<Tick>(tick_count64());
}

uint64_t tick_count64() {
    // Under the virtual clock the atomic tick is read without g.lock.
    if (g.config.clock == Clock::Virtual) {
        return g.vtick.load(std::memory_order_relaxed);
    }
    if (t_halter) {
        return now_locked();
    }
    std::unique_lock lk(g.lock);
    return now_locked();
}

// With ticks 0 this only yields. Otherwise the task blocks with no wait list, so only the deadline
// or deletion wakes it.
void delay(Tick ticks) {
    if (ticks == 0) {
        yield();
        return;
    }
    std::unique_lock lk(g.lock);
    (void)block_locked(lk, current_or_assert(), nullptr, ticks);
}

void yield() {
    {
        std::unique_lock lk(g.lock);
        freeze_if_halted(lk);
        // A yield is a point where a pending deletion takes effect and a halt freezes the caller.
        if (t_task != nullptr && t_task->host->delete_pending) {
            exit_current_task(lk);
        }
    }
    std::this_thread::yield();
}

// Before the scheduler runs, the real clock sleeps and the virtual clock returns at once. While it
// runs under the virtual clock, microseconds accumulate into ticks: 2500 µs gives +2 ticks with
// 500 carried; a following 600 µs gives 1100, so +1 with 100 carried.
void spin_us(uint32_t us) {
    std::unique_lock lk(g.lock);
    if (g.state != SchedulerState::Running) {
        if (g.config.clock == Clock::Real) {
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(us));
        }
        return;
    }
    if (g.config.clock == Clock::Virtual) {
        // The clock runs while the processor spins, so deadlines inside the spin expire.
        g.spin_accum_us += us;
        const uint64_t ticks = g.spin_accum_us / 1000;
        g.spin_accum_us %= 1000;
        g.vtick.fetch_add(ticks, std::memory_order_relaxed);
        expire_due_locked();
        return;
    }
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void suspend_all() {
    // Serialises against isr_run and enter_critical through g.cpu. Until resume_all the thread may
    // not block.
    g.cpu.lock();
    ++t_suspend_depth;
}

void resume_all() {
    KERN_ASSERT(t_suspend_depth > 0);
    --t_suspend_depth;
    g.cpu.unlock();
}

void enter_critical() {
    // Other threads may be frozen while still holding g.cpu, so after a halt the halting thread
    // only tracks the depth.
    if (g.halted && t_halter) {
        ++t_mask_depth;
        return;
    }
    g.cpu.lock();
    ++t_mask_depth;
}

void exit_critical() {
    KERN_ASSERT(t_mask_depth > 0);
    --t_mask_depth;
    if (g.halted && t_halter) {
        return;
    }
    g.cpu.unlock();
}

bool in_isr() {
    return t_isr_depth > 0;
}
uint32_t irq_number() {
    return t_irq;
}
const char* irq_name() {
    return t_irq_name;
}
// True inside an ISR or a critical section.
bool irq_masked() {
    return t_isr_depth > 0 || t_mask_depth > 0;
}

// ---------------------------------------------------------------------------------------------------------
// Tasks

bool task_create(Task* task, const char* name, uint32_t priority, size_t stack_bytes, void (*entry)(void*),
                 void* arg) {
    // The caller owns the Task storage; it is zeroed here, and the host part is allocated
    // separately.
    KERN_ASSERT(task != nullptr && entry != nullptr && priority < kPriorityCount);
    KERN_ASSERT(t_isr_depth == 0);
    std::memset(static_cast<void*>(task), 0, sizeof(Task));
    if (name != nullptr) {
        std::strncpy(task->name, name, kTaskNameMax);
    }
    task->base_priority = task->priority = priority;
    task->state = TaskState::Ready;
    task->wake_reason = WakeSignalled; // not waiting
    static std::atomic<uint32_t> next_serial{1};
    // Serials start at 1 and come from an atomic counter, so no lock is needed for them.
    task->serial = next_serial.fetch_add(1);

    auto* h = new HostTask;
    h->entry = entry;
    h->arg = arg;
    size_t host_stack = std::max(stack_bytes * kHostStackScale, kHostStackMin) * VORN_SANITIZER_STACK_SCALE;
    // Rounds up to a whole page: with 4096-byte pages, 262144 stays 262144 and 262145 becomes
    // 266240. One extra page is mapped for the guard.
    host_stack = (host_stack + page_size() - 1) & ~(page_size() - 1);
    h->stack_map_size = host_stack + page_size();
    void* map = mmap(nullptr, h->stack_map_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) {
        delete h;
        return false;
    }
    h->stack_map = static_cast<uint8_t*>(map);
    mprotect(h->stack_map, page_size(), PROT_NONE); // guard page below the stack
    h->stack_low = h->stack_map + page_size();
    h->stack_size = host_stack;
    // The fill lets scan_stack measure the peak use from the low end.
    std::memset(h->stack_low, kStackPattern, host_stack);
    task->host = h;

    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // The task is prepended to g.all.
    task->all_next = g.all;
    g.all = task;
    // Before the scheduler runs, wait_next is reused as the pending_start link; start_scheduler
    // later starts these tasks in creation order.
    if (g.state == SchedulerState::NotStarted) {
        task->wait_next = g.pending_start;
        g.pending_start = task;
        return true;
    }
    Task* creator = t_task;
    // A larger number is a higher priority. Only a creating task of lower priority is gated.
    const bool preempt = creator != nullptr && creator->priority < priority;
    if (preempt) {
        h->gate_creator = creator;
    }
    // If the thread cannot start, the task is unlinked and its host part freed; the caller's Task
    // storage is left as it is.
    if (!start_thread_locked(task)) {
        registry_remove_locked(task);
        lk.unlock();
        free_host_task(task);
        return false;
    }
    if (preempt) {
        // A preemptive kernel would run the new, higher-priority task now: the creator resumes only when
        // the new task first waits (the release does not count as the creator's own first wait).
        Task* gate_of_creator = creator->host->gate_creator;
        creator->host->gate_creator = nullptr;
        (void)block_locked(lk, creator, nullptr, kWaitForever);
        creator->host->gate_creator = gate_of_creator;
    }
    return true;
}

void task_delete(Task* task) {
    // A task cannot delete itself through this call.
    KERN_ASSERT(task != nullptr && task != t_task);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    HostTask* h = task->host;
    KERN_ASSERT(h != nullptr);
    h->delete_pending = true;
    // A task queued before the scheduler started has no thread, so it is unlinked from both lists
    // and freed at once.
    if (!h->thread_started) {
        // Never started (created before the scheduler).
        registry_remove_locked(task);
        for (Task** p = &g.pending_start; *p != nullptr; p = &(*p)->wait_next) {
            if (*p == task) {
                *p = task->wait_next;
                break;
            }
        }
        task->state = TaskState::Deleted;
        lk.unlock();
        free_host_task(task);
        return;
    }
    // Only a task already in a kernel wait is woken; a running task notices delete_pending at its
    // next block_locked or yield.
    if (!h->finished && task->wake_reason == WakeNone &&
        (task->state == TaskState::Blocked || task->state == TaskState::Suspended)) {
        wake_locked(task, WakeDeleted);
    }
    lk.unlock();
    // The task exits at its kernel wait; until then the deleter counts as busy (it is not in a kernel wait).
    pthread_join(h->thread, nullptr);
    lk.lock();
    registry_remove_locked(task);
    task->state = TaskState::Deleted;
    lk.unlock();
    free_host_task(task);
}

void task_suspend(Task* task) {
    Task* self = current_or_assert();
    // Only self-suspension is supported; nullptr means the calling task.
    KERN_ASSERT(task == nullptr || task == self);
    std::unique_lock lk(g.lock);
    self->state = TaskState::Suspended;
    (void)block_locked(lk, self, nullptr, kWaitForever);
}

void task_resume(Task* task) {
    KERN_ASSERT(task != nullptr);
    std::unique_lock lk(g.lock);
    // Only a task that is both suspended and still waiting is woken; resuming any other task does
    // nothing.
    if (task->state == TaskState::Suspended && task->wake_reason == WakeNone) {
        wake_locked(task, WakeSignalled);
    }
}

Task* task_current() {
    return t_task;
}

uint32_t task_priority(const Task* task) {
    std::unique_lock lk(g.lock);
    return task->priority;
}

// nullptr means the calling task. While it holds mutexes, its effective priority is only ever
// raised; base_priority always records the requested value.
void task_set_priority(Task* task, uint32_t priority) {
    KERN_ASSERT(priority < kPriorityCount);
    std::unique_lock lk(g.lock);
    if (task == nullptr) {
        task = current_or_assert();
    }
    task->base_priority = priority;
    if (task->mutexes_held == 0 || priority > task->priority) {
        task->priority = priority;
    }
}

TaskState task_state(const Task* task) {
    std::unique_lock lk(g.lock);
    // The calling task always sees itself as Running.
    if (task == t_task) {
        return TaskState::Running;
    }
    return task->state;
}

void* task_tls_get(const Task* task, uint32_t index) {
    KERN_ASSERT(index < kTlsSlots);
    std::unique_lock lk(g.lock);
    return task->tls[index];
}

void task_tls_set(Task* task, uint32_t index, void* value) {
    KERN_ASSERT(index < kTlsSlots);
    std::unique_lock lk(g.lock);
    task->tls[index] = value;
}

// Reads the stack of a running thread: neither sanitizer may treat it as an ordinary access.
__attribute__((no_sanitize("address", "thread"))) static size_t scan_stack(const uint8_t* low, size_t size) {
    // Whole words first (the stack is page aligned), then the bytes of the first word that differs.
    constexpr uint64_t kPatternWord = 0x0101010101010101ULL * kStackPattern;
    const volatile uint64_t* words = reinterpret_cast<const volatile uint64_t*>(low);
    size_t free_bytes = 0;
    // Counts untouched bytes from the low end upward, which gives the smallest free space the
    // stack has had. Example: three matching words, then a word whose first two bytes match, gives
    // 26.
    while (free_bytes + sizeof(uint64_t) <= size && words[free_bytes / sizeof(uint64_t)] == kPatternWord) {
        free_bytes += sizeof(uint64_t);
    }
    const volatile uint8_t* bytes = low;
    while (free_bytes < size && bytes[free_bytes] == kStackPattern) {
        ++free_bytes;
    }
    return free_bytes;
}

size_t task_stack_min_free(const Task* task) {
    const HostTask* h = task->host;
    // Returns 0 when the task has no host stack, as after deletion.
    if (h == nullptr || h->stack_low == nullptr) {
        return 0;
    }
    return scan_stack(h->stack_low, h->stack_size);
}

bool task_notify(Task* task, uint32_t index, uint32_t value, NotifyAction action, uint32_t* previous) {
    KERN_ASSERT(task != nullptr && index < kNotifyWords);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // The previous value is captured before any change.
    if (previous != nullptr) {
        *previous = task->notify_value[index];
    }
    const uint8_t original = task->notify_state[index];
    uint32_t& word = task->notify_value[index];
    switch (action) {
    case NotifyAction::NoAction:
        break;
    case NotifyAction::SetBits:
        word |= value;
        break;
    case NotifyAction::Increment:
        ++word;
        break;
    case NotifyAction::SetValueWithOverwrite:
        word = value;
        break;
    case NotifyAction::SetValueWithoutOverwrite:
        // A pending value that has not been read blocks this action; the value and state are then
        // left unchanged and false is returned.
        if (original == kNotifyReceived) {
            return false;
        }
        word = value;
        break;
    }
    task->notify_state[index] = kNotifyReceived;
    // notify_index is set only inside the notify waits, around block_locked. So a task blocked on
    // another index, another object or a suspension is not woken, only marked Received.
    if (task->host != nullptr && task->host->notify_index == static_cast<int8_t>(index) &&
        task->wake_reason == WakeNone && task->state == TaskState::Blocked) {
        wake_locked(task, WakeSignalled);
    }
    return true;
}

bool task_notify_wait(uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value,
                      Tick timeout) {
    KERN_ASSERT(index < kNotifyWords && t_isr_depth == 0);
    Task* self = current_or_assert();
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // An already pending notification returns at once without clearing the entry bits. A timeout
    // of 0 only polls.
    if (self->notify_state[index] != kNotifyReceived) {
        self->notify_value[index] &= ~clear_on_entry;
        self->notify_state[index] = kNotifyWaiting;
        if (timeout != 0) {
            self->host->notify_index = static_cast<int8_t>(index);
            (void)block_locked(lk, self, nullptr, timeout);
            self->host->notify_index = -1;
        }
    }
    if (value != nullptr) {
        *value = self->notify_value[index];
    }
    // clear_on_exit applies only when a notification was received; the state always returns to
    // NotWaiting.
    const bool received = self->notify_state[index] == kNotifyReceived;
    if (received) {
        self->notify_value[index] &= ~clear_on_exit;
    }
    self->notify_state[index] = kNotifyNotWaiting;
    return received;
}

bool task_notify_wait_bits(uint32_t index, uint32_t bits, bool wait_all, bool no_clear, uint32_t* value,
                           Tick timeout) {
    KERN_ASSERT(index < kNotifyWords && t_isr_depth == 0);
    Task* self = current_or_assert();
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // *value is written on every return path, so value must point to storage.
    const uint64_t start = now_locked();
    for (;;) {
        const uint32_t word = self->notify_value[index];
        // Example: bits 0b110 and word 0b100 satisfy an any-bit wait but not an all-bits wait.
        const bool satisfied = wait_all ? (word & bits) == bits : (word & bits) != 0;
        if (satisfied) {
            if (!no_clear) {
                self->notify_value[index] &= ~bits;
            }
            self->notify_state[index] = kNotifyNotWaiting;
            *value = word;
            return true;
        }
        // The remaining time is recomputed from the first entry, so repeated wakeups never extend
        // the total timeout.
        const Tick remaining = remaining_locked(start, timeout);
        if (remaining == 0) {
            self->notify_state[index] = kNotifyNotWaiting;
            *value = word;
            return false;
        }
        self->notify_state[index] = kNotifyWaiting;
        self->host->notify_index = static_cast<int8_t>(index);
        (void)block_locked(lk, self, nullptr, remaining);
        self->host->notify_index = -1;
    }
}

uint32_t task_notify_value_clear(Task* task, uint32_t index, uint32_t bits) {
    KERN_ASSERT(index < kNotifyWords);
    std::unique_lock lk(g.lock);
    // nullptr means the calling task; the value from before the clear is returned.
    if (task == nullptr) {
        task = current_or_assert();
    }
    const uint32_t before = task->notify_value[index];
    task->notify_value[index] &= ~bits;
    return before;
}

void task_notify_state_clear(Task* task, uint32_t index) {
    KERN_ASSERT(index < kNotifyWords);
    std::unique_lock lk(g.lock);
    if (task == nullptr) {
        task = current_or_assert();
    }
    // Only a pending Received state is cleared; a Waiting state is left alone.
    if (task->notify_state[index] == kNotifyReceived) {
        task->notify_state[index] = kNotifyNotWaiting;
    }
}

// The count includes the idle task, the timer task and tasks not yet started.
size_t task_count() {
    std::unique_lock lk(g.lock);
    size_t n = 0;
    for (Task* t = g.all; t != nullptr; t = t->all_next) {
        ++n;
    }
    return n;
}

// Fills at most capacity entries. The idle task's runtime is derived, not measured: for example,
// 1,000,000 µs of wall time minus 300,000 µs used by the other tasks gives 700,000.
size_t task_snapshot(TaskStatus* out, size_t capacity, uint32_t* total_runtime, uint32_t* isr_runtime) {
    std::unique_lock lk(g.lock);
    size_t n = 0;
    uint32_t others = 0;
    size_t idle_index = capacity;
    for (Task* t = g.all; t != nullptr && n < capacity; t = t->all_next) {
        TaskStatus& s = out[n];
        s.task = t;
        s.serial = t->serial;
        s.name = t->name;
        s.priority = t->priority;
        s.state = t == t_task ? TaskState::Running : t->state;
        s.runtime_counter = thread_cpu_us(t->host);
        // Every task in g.all has a host: it is set before the task is linked and freed only after
        // the task is unlinked.
        s.stack_base = reinterpret_cast<uintptr_t>(t->host->stack_low);
        s.stack_size = t->host->stack_size;
        s.stack_min_free = scan_stack(t->host->stack_low, t->host->stack_size);
        if (t == g_idle_task) {
            idle_index = n;
        } else {
            others += s.runtime_counter;
        }
        ++n;
    }
    const uint32_t total = real_us_since_start();
    // The host's idle time is whatever the tasks did not use of one processor.
    if (idle_index < capacity) {
        // Clamped to 0 because the CPU times of several threads can exceed the wall time.
        out[idle_index].runtime_counter = total > others ? total - others : 0;
    }
    if (total_runtime != nullptr) {
        *total_runtime = total;
    }
    if (isr_runtime != nullptr) {
        *isr_runtime = static_cast<uint32_t>(g.isr_us.load());
    }
    return n;
}

Task* idle_task() {
    return g_idle_task;
}

// ---------------------------------------------------------------------------------------------------------
// Host side

void isr_run(uint32_t irq, const char* name, void (*fn)(void*), void* arg) {
    // Task callers are already busy; any other caller is counted busy for the handler's duration,
    // so the virtual clock cannot run past it.
    const bool is_task = t_task != nullptr;
    if (!is_task) {
        host_busy_begin();
    }
    {
        std::unique_lock lk(g.lock);
        freeze_if_halted(lk);
    }
    {
        // Holding g.cpu makes ISRs, critical sections and suspend_all sections exclude each other.
        std::lock_guard cpu(g.cpu);
        const uint32_t saved_irq = t_irq;
        const char* saved_name = t_irq_name;
        ++t_isr_depth;
        t_irq = irq;
        t_irq_name = name;
        const auto t0 = std::chrono::steady_clock::now();
        fn(arg);
        // The handler's wall time is added to the ISR total that task_snapshot reports.
        g.isr_us.fetch_add(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                .count()));
        t_irq = saved_irq;
        t_irq_name = saved_name;
        --t_isr_depth;
    }
    if (!is_task) {
        host_busy_end();
    }
}

// Lets a thread that is not a task hold back the virtual clock while it works; each begin must be
// matched by host_busy_end.
void host_busy_begin() {
    std::unique_lock lk(g.lock);
    busy_inc_locked();
}

void host_busy_end() {
    std::unique_lock lk(g.lock);
    busy_dec_locked();
}

// A task calling into host code releases a creator gated in task_create, as a wait would.
void host_call_begin() {
    std::unique_lock lk(g.lock);
    if (t_task != nullptr) {
        release_gate_locked(t_task);
    }
}

void host_call_end() {}

uint64_t alarm_at(uint64_t when, uint32_t irq, const char* name, void (*fn)(void*), void* arg) {
    std::unique_lock lk(g.lock);
    // Ids increase by one per alarm; the id is what alarm_cancel takes.
    const uint64_t id = g.next_alarm_id++;
    Alarm alarm{when, irq, name, fn, arg, {}, false};
    alarm.it = g.timed.emplace(when, TimedRef{nullptr, id});
    g.alarms.emplace(id, alarm);
    // Wakes the alarm thread so that, under the real clock, it recomputes the earliest alarm.
    g.alarm_cv.notify_all();
    // Under the virtual clock an alarm that is already due is handed over at once. If nothing is
    // busy, time advances now, because no busy_dec_locked will come to do it.
    if (g.config.clock == Clock::Virtual && g.state == SchedulerState::Running) {
        if (when <= g.vtick.load(std::memory_order_relaxed)) {
            expire_due_locked();
        } else if (g.busy == 0) {
            advance_virtual_locked();
        }
    }
    return id;
}

void alarm_cancel(uint64_t id) {
    std::unique_lock lk(g.lock);
    auto it = g.alarms.find(id);
    if (it == g.alarms.end()) {
        return;
    }
    // A handed-over alarm holds a busy count and an alarms_due slot, and both are returned here.
    // An unknown id, for an alarm already run or cancelled, does nothing.
    if (it->second.handed_over) {
        --g.alarms_due;
        g.alarms.erase(it);
        busy_dec_locked();
        return;
    }
    g.timed.erase(it->second.it);
    g.alarms.erase(it);
}

namespace {

// Picks the first due alarm in map order, runs it through isr_run with g.lock released, then
// lowers busy. For a real-time alarm the busy count is taken here; a virtual one was already
// counted at hand-over.
void* alarm_thread_main(void*) {
    std::unique_lock lk(g.lock);
    for (;;) {
        // Once the end is asked for, no alarm runs: the device has stopped.
        if (g.alarm_thread_stop || g.end_requested) {
            return nullptr;
        }
        // Find a due alarm: in virtual time the clock hands them over (alarms_due); in real time the thread
        // waits for the earliest one itself.
        Alarm* due = nullptr;
        uint64_t due_id = 0;
        const uint64_t now = now_locked();
        for (auto& [id, alarm] : g.alarms) {
            if (alarm.handed_over || (g.config.clock == Clock::Real && alarm.when <= now)) {
                due = &alarm;
                due_id = id;
                break;
            }
        }
        if (due == nullptr) {
            if (g.config.clock == Clock::Real && !g.alarms.empty()) {
                uint64_t earliest = UINT64_MAX;
                for (auto& [id, alarm] : g.alarms) {
                    earliest = std::min(earliest, alarm.when);
                }
                // An early wakeup, for instance from alarm_at, just leads to a rescan.
                g.alarm_cv.wait_until(lk, g.start + std::chrono::milliseconds(earliest));
            } else {
                g.alarm_cv.wait(lk);
            }
            continue;
        }
        // The alarm is copied because erasing it from g.alarms would leave the pointer dangling.
        Alarm alarm = *due;
        if (!alarm.handed_over) {
            g.timed.erase(alarm.it);
            busy_inc_locked();
        } else {
            --g.alarms_due;
        }
        g.alarms.erase(due_id);
        lk.unlock();
        isr_run(alarm.irq, alarm.name, alarm.fn, alarm.arg);
        lk.lock();
        busy_dec_locked();
    }
}

} // namespace

// The calling thread waits forever on an unnotified condition variable, releasing g.lock so other
// threads keep running.
void freeze_forever() {
    std::unique_lock lk(g.lock);
    std::condition_variable never;
    for (;;) {
        never.wait(lk);
    }
}

// Other threads freeze at their next kernel entry through freeze_if_halted. The calling thread
// keeps running and skips g.cpu in critical sections.
void halt_others() {
    t_halter = true;
    g.halted = true;
}

} // namespace kern
