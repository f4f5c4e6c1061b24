// SPDX-License-Identifier: Apache-2.0
// Software timers: one timer task "TimersSrv" runs every callback, one after another, fed by a command queue.

#include "kernel_i.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kern {

namespace {

constexpr uint32_t kTimerTaskPriority = 2;
constexpr size_t kTimerTaskStack = 1024;

enum class Command : uint8_t { Start, Stop, Delete, PendCall };

struct TimerCommand {
    Command command;
    Timer* timer;
    Tick period;
    uint64_t sent_at; // a start counts from the moment it was asked for
    void (*fn)(void*, uint32_t);
    void* arg1;
    uint32_t arg2;
};

struct TimerService {
    Task* task = nullptr;
    Queue queue{};
    std::vector<uint8_t> queue_storage;
    Timer* active = nullptr; // soonest first; touched only by the timer task
};

TimerService s;

void set_active(Timer* timer, bool active) {
    __atomic_store_n(&timer->active, active, __ATOMIC_RELEASE);
}

void list_remove(Timer* timer) {
    for (Timer** p = &s.active; *p != nullptr; p = &(*p)->next) {
        if (*p == timer) {
            *p = timer->next;
            timer->next = nullptr;
            return;
        }
    }
}

void list_insert(Timer* timer) {
    Timer** p = &s.active;
    while (*p != nullptr && (*p)->expiry <= timer->expiry) {
        p = &(*p)->next;
    }
    timer->next = *p;
    *p = timer;
}

void process_expired(uint64_t now) {
    while (s.active != nullptr && s.active->expiry <= now) {
        Timer* timer = s.active;
        s.active = timer->next;
        timer->next = nullptr;
        if (timer->auto_reload) {
            // Catch up on missed periods: one call per period, as the device kernel does.
            while (timer->expiry + timer->period <= now) {
                timer->expiry += timer->period;
                timer->callback(timer);
            }
            timer->expiry += timer->period;
            list_insert(timer);
        } else {
            set_active(timer, false);
        }
        timer->callback(timer);
    }
}

void process_command(const TimerCommand& c) {
    switch (c.command) {
    case Command::Start:
        if (__atomic_load_n(&c.timer->active, __ATOMIC_ACQUIRE)) {
            list_remove(c.timer);
        }
        c.timer->period = c.period;
        c.timer->expiry = c.sent_at + c.period;
        set_active(c.timer, true);
        list_insert(c.timer);
        break;
    case Command::Stop:
    case Command::Delete:
        if (__atomic_load_n(&c.timer->active, __ATOMIC_ACQUIRE)) {
            list_remove(c.timer);
        }
        set_active(c.timer, false);
        break;
    case Command::PendCall:
        c.fn(c.arg1, c.arg2);
        break;
    }
}

void timer_task_main(void*) {
    for (;;) {
        process_expired(tick_count64());
        Tick wait = kWaitForever;
        if (s.active != nullptr) {
            const uint64_t now = tick_count64();
            wait = s.active->expiry > now ? static_cast<Tick>(s.active->expiry - now) : 0;
        }
        // Commands are read after every round of expiries, even when another timer is already due: a
        // stop or delete sent while a callback ran must win over that timer's next expiry.
        // A command takes effect after the expiries due by the tick it was sent at, so that the order does
        // not depend on which of the two woke the timer task first.
        TimerCommand c{};
        if (queue_receive(&s.queue, &c, wait)) {
            process_expired(c.sent_at);
            process_command(c);
        }
        while (queue_receive(&s.queue, &c, 0)) {
            process_expired(c.sent_at);
            process_command(c);
        }
    }
}

bool send(const TimerCommand& c, Tick wait) {
    KERN_ASSERT(s.task != nullptr || g.state == SchedulerState::NotStarted);
    return queue_send(&s.queue, &c, in_isr() ? 0 : wait);
}

} // namespace

void timers_reset() {
    s.task = nullptr;
    s.active = nullptr;
    s.queue_storage.assign(static_cast<size_t>(g.config.timer_queue_length) * sizeof(TimerCommand), 0);
    queue_create(&s.queue, s.queue_storage.data(), g.config.timer_queue_length, sizeof(TimerCommand));
}

void timers_start_task() {
    auto alloc = [](size_t size) -> void* {
        return g.config.static_alloc != nullptr ? g.config.static_alloc(size) : std::calloc(1, size);
    };
    static Task* host_owned = nullptr;
    std::free(host_owned);
    host_owned = nullptr;
    s.task = static_cast<Task*>(alloc(sizeof(Task)));
    if (g.config.static_alloc != nullptr) {
        (void)alloc(kTimerTaskStack);
    } else {
        host_owned = s.task;
    }
    task_create(s.task, "TimersSrv", kTimerTaskPriority, kTimerTaskStack, timer_task_main, nullptr);
}

Task* timer_task() {
    return s.task;
}

void timer_create(Timer* timer, TimerCallback callback, void* id, bool auto_reload) {
    KERN_ASSERT(timer != nullptr && callback != nullptr);
    std::memset(static_cast<void*>(timer), 0, sizeof(Timer));
    timer->callback = callback;
    timer->id = id;
    timer->auto_reload = auto_reload;
}

bool timer_start(Timer* timer, Tick period, Tick wait) {
    KERN_ASSERT(period > 0);
    return send({Command::Start, timer, period, tick_count64(), nullptr, nullptr, 0}, wait);
}

bool timer_stop(Timer* timer, Tick wait) {
    return send({Command::Stop, timer, 0, tick_count64(), nullptr, nullptr, 0}, wait);
}

bool timer_delete(Timer* timer, Tick wait) {
    return send({Command::Delete, timer, 0, tick_count64(), nullptr, nullptr, 0}, wait);
}

bool timer_is_active(const Timer* timer) {
    return __atomic_load_n(&timer->active, __ATOMIC_ACQUIRE);
}

bool timer_pend_call(void (*fn)(void*, uint32_t), void* arg1, uint32_t arg2, Tick wait) {
    KERN_ASSERT(fn != nullptr);
    return send({Command::PendCall, nullptr, 0, tick_count64(), fn, arg1, arg2}, wait);
}

} // namespace kern
