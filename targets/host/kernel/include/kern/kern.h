// SPDX-License-Identifier: Apache-2.0
#pragma once

// The small real-time kernel of the host target. It gives the core runtime what the device's kernel gives it:
// prioritised tasks with notification words and thread-local slots, queues, mutexes, semaphores, event
// groups, stream buffers, software timers in a timer task, scheduler suspension, critical sections, a 1 kHz
// tick and a simulated interrupt context. Tasks are host threads; every kernel object is guarded by one
// kernel lock and a blocked task sleeps on its own condition variable.
//
// Only the core runtime and the host target include this header. Object storage ("static storage") is
// provided by the caller, as on the device, so a firmware object and its kernel object are one block.

#include <cstddef>
#include <cstdint>

namespace kern {

using Tick = uint32_t;
inline constexpr Tick kWaitForever = 0xFFFFFFFFu;
inline constexpr uint32_t kPriorityCount = 32;
inline constexpr uint32_t kNotifyWords = 3;
inline constexpr uint32_t kTlsSlots = 2;
inline constexpr size_t kTaskNameMax = 31;

enum class Clock : uint8_t {
    Real,    // one tick per millisecond of the host's monotonic clock
    Virtual, // time moves only when every task waits, straight to the next deadline
};

enum class SchedulerState : uint8_t { NotStarted, Running, Suspended };

enum class TaskState : uint8_t { Running, Ready, Blocked, Suspended, Deleted, Invalid };

enum class NotifyAction : uint8_t {
    NoAction,
    SetBits,
    Increment,
    SetValueWithOverwrite,
    SetValueWithoutOverwrite
};

struct HostTask; // host thread, condition variable and stack of a task (kernel private)
struct Task;

// Intrusive list of tasks waiting on one object, highest priority first, FIFO within a priority.
struct WaitList {
    Task* head;
};

// ---------------------------------------------------------------------------------------------------------
// Static storage of each object. Fields are the kernel's; callers only reserve the memory (zeroed).

struct Task {
    HostTask* host;              // owned by the kernel from create to delete
    char name[kTaskNameMax + 1]; // the kernel's own copy, at most 31 characters
    uint32_t base_priority;      // priority set by the owner
    uint32_t priority;           // effective priority (raised by mutex inheritance)
    uint32_t mutexes_held;       // for restoring the base priority
    void* tls[kTlsSlots];        // thread-local pointer slots
    uint32_t notify_value[kNotifyWords];
    uint8_t notify_state[kNotifyWords];
    TaskState state;
    // waiting
    WaitList* wait_list; // list this task is queued on while blocked, or null
    Task* wait_next;
    uint32_t wait_bits;   // event group: requested bits; result value on wake
    uint8_t wait_options; // event group: wait-all, clear-on-exit
    uint8_t wake_reason;  // kernel private
    Task* all_next;       // registry of every live task
    uint32_t serial;      // distinct for every task created, even at a reused address
};

struct Queue {
    uint8_t* storage;
    uint32_t length;
    uint32_t item_size;
    uint32_t count;
    uint32_t read;
    WaitList senders;
    WaitList receivers;
};

struct Semaphore {
    uint32_t max;
    uint32_t count;
    WaitList takers;
};

struct Mutex {
    Task* holder;
    uint32_t depth;
    bool recursive;
    WaitList takers;
};

struct EventGroup {
    uint32_t bits; // 24 usable bits
    WaitList waiters;
};

struct StreamBuffer {
    uint8_t* storage;
    size_t capacity; // one byte is always kept free, as on the device
    size_t head;
    size_t tail;
    size_t trigger;
    WaitList reader;
    WaitList writer;
};

struct Timer;
using TimerCallback = void (*)(Timer* timer);

struct Timer {
    TimerCallback callback;
    void* id;
    Tick period;
    bool auto_reload;
    bool active;
    uint64_t expiry; // absolute tick of the next expiry while active
    Timer* next;     // timer task's active list, soonest first
};

// ---------------------------------------------------------------------------------------------------------
// Kernel set-up and scheduler

struct Config {
    Clock clock = Clock::Real;
    uint32_t timer_queue_length = 32;
    // Storage of the idle and timer tasks, which live for ever (null: the host heap).
    void* (*static_alloc)(size_t size) = nullptr;
};

// Resets every piece of kernel state. Only while no scheduler runs (tests call it before each device run).
void init(const Config& config);
Clock clock();

// Creates the idle task "(-_-)" and the timer task "TimersSrv", starts every task created so far and blocks
// the calling host thread until end_scheduler(); then deletes every remaining task and returns.
void start_scheduler();
// From any thread: makes start_scheduler() return. Used by tests and the simulator's shut-down.
void end_scheduler();
SchedulerState scheduler_state();

// Tick count since the scheduler started (0 before).
Tick tick_count();
// Blocks the calling task for `ticks` (0 only yields).
void delay(Tick ticks);
void yield();
// Busy delay of the calling context: the host sleeps in real time, virtual time is advanced by the amount.
void spin_us(uint32_t us);

void suspend_all();
void resume_all();
void enter_critical();
void exit_critical();
// True inside a simulated interrupt handler; irq_number()/irq_name() tell which.
bool in_isr();
uint32_t irq_number();
const char* irq_name();
// True while the calling context holds interrupts masked (critical section or interrupt).
bool irq_masked();

// ---------------------------------------------------------------------------------------------------------
// Tasks

// Creates a task on caller-provided storage. The host stack is scaled up from `stack_bytes` for host code.
// Before the scheduler starts, the task begins running when the scheduler starts. A task created by a
// lower-priority task runs until its first wait before the creator continues, as a preemptive kernel does.
bool task_create(Task* task, const char* name, uint32_t priority, size_t stack_bytes, void (*entry)(void*),
                 void* arg);
// Deletes another task. The task stops at its current or next kernel wait; its host thread is joined
// before this returns, so the storage may be reused afterwards.
void task_delete(Task* task);
// Suspends a task (null: the caller). The caller's own suspension blocks until resumed or deleted.
void task_suspend(Task* task);
void task_resume(Task* task);
Task* task_current();
uint32_t task_priority(const Task* task);
void task_set_priority(Task* task, uint32_t priority);
TaskState task_state(const Task* task);
void* task_tls_get(const Task* task, uint32_t index);
void task_tls_set(Task* task, uint32_t index, void* value);
// Lowest free stack so far, in bytes of the host stack.
size_t task_stack_min_free(const Task* task);

// Notification words (index 0..2). Safe from interrupts. Returns false only for SetValueWithoutOverwrite
// on a pending notification.
bool task_notify(Task* task, uint32_t index, uint32_t value, NotifyAction action,
                 uint32_t* previous = nullptr);
// Waits for a pending notification on `index`; clears bits on entry and on exit as the device kernel does.
bool task_notify_wait(uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value,
                      Tick timeout);
// Waits until `bits` of word `index` are set (any or all); on success the requested bits are cleared unless
// `no_clear`. Returns true with the word as seen, or false (timeout) with the word left untouched.
bool task_notify_wait_bits(uint32_t index, uint32_t bits, bool wait_all, bool no_clear, uint32_t* value,
                           Tick timeout);
uint32_t task_notify_value_clear(Task* task, uint32_t index, uint32_t bits);
void task_notify_state_clear(Task* task, uint32_t index);

struct TaskStatus {
    Task* task;
    uint32_t serial;
    const char* name;
    uint32_t priority;
    TaskState state;
    uint32_t runtime_counter; // microseconds of host CPU time of the thread (wraps)
    uintptr_t stack_base;
    size_t stack_size;
    size_t stack_min_free;
};
size_t task_count();
// Fills up to `capacity` entries; returns how many. `total_runtime` gets microseconds since the scheduler
// started (wraps), `isr_runtime` the microseconds spent in simulated interrupts.
size_t task_snapshot(TaskStatus* out, size_t capacity, uint32_t* total_runtime, uint32_t* isr_runtime);

// ---------------------------------------------------------------------------------------------------------
// Objects. Timeouts are in ticks; from an interrupt every timeout must be 0.

void queue_create(Queue* queue, uint8_t* storage, uint32_t length, uint32_t item_size);
void queue_delete(Queue* queue);
bool queue_send(Queue* queue, const void* item, Tick timeout);
bool queue_receive(Queue* queue, void* item, Tick timeout);
uint32_t queue_count(const Queue* queue);
uint32_t queue_spaces(const Queue* queue);

void semaphore_create(Semaphore* semaphore, uint32_t max, uint32_t initial);
void semaphore_delete(Semaphore* semaphore);
bool semaphore_take(Semaphore* semaphore, Tick timeout);
bool semaphore_give(Semaphore* semaphore);
uint32_t semaphore_count(const Semaphore* semaphore);

void mutex_create(Mutex* mutex, bool recursive);
void mutex_delete(Mutex* mutex);
bool mutex_take(Mutex* mutex, Tick timeout);
bool mutex_give(Mutex* mutex);
Task* mutex_holder(const Mutex* mutex);

inline constexpr uint32_t kEventBitsMask = 0x00FFFFFFu;
void event_group_create(EventGroup* group);
void event_group_delete(EventGroup* group);
uint32_t event_group_set(EventGroup* group, uint32_t bits);
uint32_t event_group_clear(EventGroup* group, uint32_t bits);
uint32_t event_group_get(const EventGroup* group);
// Returns the bits as they were when the wait ended; `satisfied` tells whether the condition held.
uint32_t event_group_wait(EventGroup* group, uint32_t bits, bool clear_on_exit, bool wait_all, Tick timeout,
                          bool* satisfied);

// `storage` holds capacity bytes; capacity - 1 bytes fit.
void stream_create(StreamBuffer* stream, uint8_t* storage, size_t capacity, size_t trigger);
void stream_delete(StreamBuffer* stream);
size_t stream_send(StreamBuffer* stream, const void* data, size_t length, Tick timeout);
size_t stream_receive(StreamBuffer* stream, void* data, size_t length, Tick timeout);
size_t stream_available(const StreamBuffer* stream);
size_t stream_space(const StreamBuffer* stream);

// Software timers, run one after another by the timer task. Commands go through the timer task's command
// queue; `wait` bounds the wait for room in it. All return false when the command was not queued.
void timer_create(Timer* timer, TimerCallback callback, void* id, bool auto_reload);
bool timer_start(Timer* timer, Tick period, Tick wait); // sets the period and (re)starts from now
bool timer_stop(Timer* timer, Tick wait);
bool timer_delete(Timer* timer, Tick wait); // after the timer task processed it, the storage is unused
bool timer_is_active(const Timer* timer);
// Runs fn(arg1, arg2) in the timer task. From an interrupt `wait` must be 0.
bool timer_pend_call(void (*fn)(void*, uint32_t), void* arg1, uint32_t arg2, Tick wait);
Task* timer_task();
Task* idle_task();

// ---------------------------------------------------------------------------------------------------------
// Host side: hardware models, adapters and the crash path.

// Runs fn(arg) as interrupt `irq` (name may be null): interrupts are masked for everyone else meanwhile,
// in_isr() is true and nothing may block. Called from a model's host thread (or a test's task).
void isr_run(uint32_t irq, const char* name, void (*fn)(void*), void* arg);

// Counts the calling host thread as busy (virtual time does not move) while it works for the device.
void host_busy_begin();
void host_busy_end();
// A task about to block in a host call (socket, file): counts as busy, and lets a creator that waits for
// this task's first wait go on.
void host_call_begin();
void host_call_end();

// An alarm runs fn(arg) as an interrupt at tick `when` (in virtual time it is a deadline like any other).
// Returns an id for alarm_cancel. Used by hardware models that pace themselves on the kernel clock.
uint64_t alarm_at(uint64_t when, uint32_t irq, const char* name, void (*fn)(void*), void* arg);
void alarm_cancel(uint64_t id);
uint64_t tick_count64();

// Kernel assertion hook (default: abort). The core runtime routes it into its crash report.
using AssertHandler = void (*)(const char* expression, const char* file, int line);
void set_assert_handler(AssertHandler handler);

// Stops every other task and interrupt at its next kernel call and masks interrupts for good: the device
// is halted. Used by the crash routine before it prints.
void halt_others();
// Blocks the calling context for good (a second crash while the first is being reported).
[[noreturn]] void freeze_forever();

} // namespace kern
