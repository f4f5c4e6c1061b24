// SPDX-License-Identifier: Apache-2.0
#include "core/event_loop.h"

#include "core/check.h"
#include "core/event_loop_link_i.h"
#include "core/event_loop_timer.h"
#include "core/heap_allocator.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/thread.h"
#include "core/thread_i.h"

#include <kern/kern.h>

#include <map>
#include <new>

// Log tag used when freeing a loop reports notification bits that were never handled.
#define TAG "KivoEventLoop"

namespace {
// Kernel notification word of the loop's thread that carries the KivoEventLoopFlag bits.
constexpr uint32_t kLoopNotifyWord = 2;
} // namespace

// One subscription of one object in one direction. The tree indexes it by object, the object's
// link points at it from its In or Out slot, and while notified it sits on the loop's waiting
// list.
struct KivoEventLoopItem {
    KivoEventLoop* owner; // cleared when the item is to be freed after its running callback
    KivoEventLoopEvent event;
    void* object;
    const KivoEventLoopContract* contract;
    KivoEventLoopEventCallback callback;
    void* callback_context;
    // Doubly linked so that unsubscribe can unlink an item from the middle of the waiting list;
    // `waiting` says whether it is on the list, since a lone item also has two null links.
    KivoEventLoopItem* wait_prev;
    KivoEventLoopItem* wait_next;
    bool waiting;
};

// Timer changes are recorded by the calling code and applied later in process_timer_queue. A newer
// request overwrites an older one not yet applied, so a start followed by a stop before the loop
// runs leaves only the stop.
typedef enum {
    KivoEventLoopTimerRequestNone = 0,
    KivoEventLoopTimerRequestStart = 1,
    KivoEventLoopTimerRequestStop = 2,
    KivoEventLoopTimerRequestFree = 3,
} KivoEventLoopTimerRequest;

// A timer bound to one loop and used only on that loop's thread. While `active` it is on the
// loop's sorted timer list; while `queued` it is on the request queue.
struct KivoEventLoopTimer {
    KivoEventLoop* owner;
    KivoEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;      // ticks
    uint32_t start_time;    // tick
    // Copied into `interval` when a Start request is applied, so a restart reuses the last started
    // interval.
    uint32_t next_interval; // interval to use at the next start
    KivoEventLoopTimer* list_prev;
    KivoEventLoopTimer* list_next;
    // Singly linked request queue; `queued` keeps a timer on it only once, however many requests
    // are made.
    KivoEventLoopTimer* queue_next;
    bool queued;
    // Free is final: timer_request refuses any later request, because the memory is released when
    // the queue is drained.
    KivoEventLoopTimerRequest request;
    bool active;
    bool periodic;
};

// One deferred call in the loop's FIFO of pending callbacks.
struct KivoEventLoopPendingItem {
    KivoEventLoopPendingCallback callback;
    void* context;
    KivoEventLoopPendingItem* next;
};

using KivoEventLoopTree = std::map<void*, KivoEventLoopItem*, std::less<void*>,
                                   KivoHeapAllocator<std::pair<void* const, KivoEventLoopItem*>>>;

// Loop state. Only the tree, the waiting list and the custom events are touched under critical
// sections; the timer lists, the pending list and the tick belong to the loop thread alone, which
// check_loop_thread enforces.
struct KivoEventLoop {
    // The allocating thread; it is both the owner checked by check_loop_thread and the kernel task
    // whose notification word wakes the loop.
    KivoThreadId thread_id;
    volatile KivoEventLoopState state;
    // Item whose callback is running; unsubscribing it then only marks it, and
    // process_waiting_item frees it afterwards.
    KivoEventLoopItem* volatile current_item;
    // Maps each subscribed object to its item, so an object has at most one subscription per loop.
    KivoEventLoopTree tree;
    KivoEventLoopItem* waiting_head; // notified items in notification order; guarded by critical sections
    KivoEventLoopItem* waiting_tail;
    KivoEventLoopTimer* timer_head; // active timers, soonest first
    KivoEventLoopTimer* timer_tail;
    KivoEventLoopTimer* queue_head; // timers with a pending request, in request order
    KivoEventLoopTimer* queue_tail;
    KivoEventLoopPendingItem* pending_head;
    KivoEventLoopPendingItem* pending_tail;
    // Periodic tick: `prev_time` is the start of the current period, in ticks.
    struct {
        uint32_t interval;
        uint32_t prev_time;
        KivoEventLoopTickCallback callback;
        void* callback_context;
    } tick;
    struct {
        uint32_t events; // guarded by critical sections
        KivoEventLoopCustomCallback callback;
        void* context;
    } custom;
};

namespace {

// Crashes unless called on the loop's own thread.
void check_loop_thread(const KivoEventLoop* loop) {
    kivo_check(loop);
    kivo_check(kivo_thread_get_current_id() == loop->thread_id);
}

// ORs the flag into the loop task's notification word. Several notifications before the loop wakes
// merge into one wake-up carrying the union of their bits.
void notify_loop(KivoEventLoop* loop, uint32_t flag) {
    kern::task_notify(static_cast<kern::Task*>(loop->thread_id), kLoopNotifyWord, flag,
                      kern::NotifyAction::SetBits);
}

// Waiting list: callers hold a critical section.
void waiting_append(KivoEventLoop* loop, KivoEventLoopItem* item) {
    // Appends at the tail in constant time; the caller holds a critical section.
    item->wait_prev = loop->waiting_tail;
    item->wait_next = nullptr;
    if (loop->waiting_tail != nullptr) {
        loop->waiting_tail->wait_next = item;
    } else {
        loop->waiting_head = item;
    }
    loop->waiting_tail = item;
    item->waiting = true;
}

void waiting_unlink(KivoEventLoop* loop, KivoEventLoopItem* item) {
    // Tolerating items that are not listed lets unsubscribe call this unconditionally.
    if (!item->waiting) {
        return;
    }
    (item->wait_prev != nullptr ? item->wait_prev->wait_next : loop->waiting_head) = item->wait_next;
    (item->wait_next != nullptr ? item->wait_next->wait_prev : loop->waiting_tail) = item->wait_prev;
    item->wait_prev = item->wait_next = nullptr;
    item->waiting = false;
}

// Puts a subscribed item on its loop's waiting list once; returns the loop to wake. In a critical section.
KivoEventLoop* queue_item(KivoEventLoopItem* item) {
    // A null owner means the item was unsubscribed, so nothing is queued or woken; the `waiting`
    // test keeps an item listed once.
    KivoEventLoop* loop = item->owner;
    if (loop != nullptr && !item->waiting) {
        waiting_append(loop, item);
    }
    return loop;
}

// Queues inside a critical section but notifies the loop task only after leaving it.
void item_notify(KivoEventLoopItem* item) {
    KivoEventLoop* loop;
    {
        KIVO_CRITICAL_ENTER();
        loop = queue_item(item);
        KIVO_CRITICAL_EXIT();
    }
    if (loop != nullptr) {
        notify_loop(loop, KivoEventLoopFlagEvent);
    }
}

uint32_t now() {
    return kivo_get_tick();
}

// Unsigned subtraction survives tick wrap-around: start 0xFFFFFFF0 and at 0x10 give elapsed 0x20,
// so with interval 0x30 the result is 0x10. An interval of 0 always gives 0.
uint32_t timer_remaining(const KivoEventLoopTimer* timer, uint32_t at) {
    const uint32_t elapsed = at - timer->start_time;
    return elapsed >= timer->interval ? 0 : timer->interval - elapsed;
}

// Precondition: the timer is on the active list.
void timer_list_remove(KivoEventLoop* loop, KivoEventLoopTimer* timer) {
    (timer->list_prev != nullptr ? timer->list_prev->list_next : loop->timer_head) = timer->list_next;
    (timer->list_next != nullptr ? timer->list_next->list_prev : loop->timer_tail) = timer->list_prev;
    timer->list_prev = timer->list_next = nullptr;
}

// From the end towards the front: after the last timer that expires no later, so ties keep start order.
void timer_list_insert(KivoEventLoop* loop, KivoEventLoopTimer* timer) {
    const uint32_t at = now();
    const uint32_t remaining = timer_remaining(timer, at);
    KivoEventLoopTimer* after = loop->timer_tail;
    // Walks back past timers that remain strictly longer. With remainders 5, 10, 10, 20 a new 10
    // skips the 20 and lands after the second 10: 5, 10, 10, 10, 20.
    while (after != nullptr && timer_remaining(after, at) > remaining) {
        after = after->list_prev;
    }
    timer->list_prev = after;
    timer->list_next = after != nullptr ? after->list_next : loop->timer_head;
    (timer->list_next != nullptr ? timer->list_next->list_prev : loop->timer_tail) = timer;
    (after != nullptr ? after->list_next : loop->timer_head) = timer;
}

// Only on the loop thread, callbacks included. The request takes effect when the loop drains its
// queue, which the Timer bit makes it do on its next wake.
void timer_request(KivoEventLoopTimer* timer, KivoEventLoopTimerRequest request) {
    kivo_check(timer);
    check_loop_thread(timer->owner);
    kivo_check(timer->request != KivoEventLoopTimerRequestFree);
    timer->request = request;
    KivoEventLoop* loop = timer->owner;
    if (!timer->queued) {
        timer->queue_next = nullptr;
        (loop->queue_tail != nullptr ? loop->queue_tail->queue_next : loop->queue_head) = timer;
        loop->queue_tail = timer;
        timer->queued = true;
    }
    notify_loop(loop, KivoEventLoopFlagTimer);
}

// Drains the request queue in request order. Each timer is first taken off the active list, so
// Start re-inserts it with a fresh start time, and Free never leaves a freed timer listed.
void process_timer_queue(KivoEventLoop* loop) {
    while (loop->queue_head != nullptr) {
        KivoEventLoopTimer* timer = loop->queue_head;
        loop->queue_head = timer->queue_next;
        if (loop->queue_head == nullptr) {
            loop->queue_tail = nullptr;
        }
        timer->queued = false;
        timer->queue_next = nullptr;
        if (timer->active) {
            timer_list_remove(loop, timer);
        }
        const KivoEventLoopTimerRequest request = timer->request;
        // Cleared before acting, so a timer's next request starts from None.
        timer->request = KivoEventLoopTimerRequestNone;
        switch (request) {
        case KivoEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            timer->start_time = now();
            timer_list_insert(loop, timer);
            break;
        case KivoEventLoopTimerRequestStop:
            timer->active = false;
            break;
        case KivoEventLoopTimerRequestFree:
            kivo_free(timer);
            break;
        case KivoEventLoopTimerRequestNone:
            break;
        }
    }
}

// Fires at most one timer per call; a true result makes the run loop skip the tick for that turn.
bool process_expired_timer(KivoEventLoop* loop) {
    // Requests made by this turn's callbacks take effect before any deadline is judged: a timer restarted,
    // stopped or freed in the very tick of its old deadline must not fire for that deadline.
    process_timer_queue(loop);
    KivoEventLoopTimer* timer = loop->timer_head;
    if (timer == nullptr) {
        return false;
    }
    const uint32_t at = now();
    // Wrap-safe form of "deadline not reached"; the head is the soonest timer, so no later one can
    // be due either.
    if (at - timer->start_time < timer->interval) {
        return false;
    }
    timer_list_remove(loop, timer);
    if (timer->periodic) {
        // Skip missed periods but keep the phase.
        timer->start_time += (at - timer->start_time) / timer->interval * timer->interval;
        timer_list_insert(loop, timer);
    } else {
        // A one-shot timer is inactive before its callback runs, so the callback may start it
        // again.
        timer->active = false;
    }
    // Runs after the list is updated, so the callback may restart, stop or free this timer through
    // queued requests.
    timer->callback(timer->context);
    return true;
}

// Fires at most once per call. Example: interval 10, prev_time 0, now 35: one call and prev_time
// 10; wait_time then returns 0, so the next turns fire at 20 and 30.
void process_tick(KivoEventLoop* loop) {
    if (loop->tick.callback == nullptr) {
        return;
    }
    if (now() - loop->tick.prev_time >= loop->tick.interval) {
        // Advance by one interval, not to now: a late loop catches up one tick per turn.
        loop->tick.prev_time += loop->tick.interval;
        loop->tick.callback(loop->tick.callback_context);
    }
}

// Sleep until the sooner of the head timer's deadline and the next tick; KivoWaitForever when
// neither exists. Other work always arrives as a notification.
uint32_t wait_time(const KivoEventLoop* loop) {
    uint32_t wait = KivoWaitForever;
    const uint32_t at = now();
    if (loop->timer_head != nullptr) {
        wait = timer_remaining(loop->timer_head, at);
    }
    if (loop->tick.callback != nullptr) {
        const uint32_t elapsed = at - loop->tick.prev_time;
        const uint32_t remaining = elapsed >= loop->tick.interval ? 0 : loop->tick.interval - elapsed;
        if (remaining < wait) {
            wait = remaining;
        }
    }
    return wait;
}

void unsubscribe_item(KivoEventLoop* loop, KivoEventLoopItem* item);

// Handles one item per wake-up and re-wakes the loop if more are waiting, so timers, pending calls
// and custom events are served between items.
void process_waiting_item(KivoEventLoop* loop) {
    KivoEventLoopItem* item;
    {
        KIVO_CRITICAL_ENTER();
        item = loop->waiting_head;
        if (item != nullptr) {
            waiting_unlink(loop, item);
        }
        KIVO_CRITICAL_EXIT();
    }
    if (item == nullptr) {
        return;
    }
    // Set before FlagOnce unsubscribes, so the item survives its own callback.
    loop->current_item = item;
    if (item->event & KivoEventLoopEventFlagOnce) {
        unsubscribe_item(loop, item); // only marks it: it is the current item
    }
    KivoEventLoopProcessStatus status = KivoEventLoopProcessStatusComplete;
    const KivoEventLoopEvent direction =
        static_cast<KivoEventLoopEvent>(item->event & KivoEventLoopEventMask);
    // Edge items call back on every notification; level items call back only if the level still
    // holds, since the notification may be stale.
    if (item->event & KivoEventLoopEventFlagEdge) {
        item->callback(item->object, item->callback_context);
    } else if (item->contract->get_level(item->object, direction)) {
        item->callback(item->object, item->callback_context);
        // The callback may have unsubscribed and freed the object: ask its level only while subscribed.
        if (item->owner != nullptr && item->contract->get_level(item->object, direction)) {
            // Still at level: the item is queued again at the tail, so one busy object cannot
            // starve the others.
            status = KivoEventLoopProcessStatusIncomplete;
        }
    }
    loop->current_item = nullptr;
    if (item->owner == nullptr) {
        // FreeLater rules out Incomplete, so a freed item is never re-queued.
        status = KivoEventLoopProcessStatusFreeLater;
        kivo_free(item);
    }
    if (status == KivoEventLoopProcessStatusIncomplete) {
        item_notify(item);
    }
    bool more;
    {
        KIVO_CRITICAL_ENTER();
        more = loop->waiting_head != nullptr;
        KIVO_CRITICAL_EXIT();
    }
    if (more) {
        notify_loop(loop, KivoEventLoopFlagEvent);
    }
}

// Re-reads the head each round, so calls pended by a running callback run in the same drain; each
// item is freed before its call.
void process_pending(KivoEventLoop* loop) {
    while (loop->pending_head != nullptr) {
        KivoEventLoopPendingItem* item = loop->pending_head;
        loop->pending_head = item->next;
        if (loop->pending_head == nullptr) {
            loop->pending_tail = nullptr;
        }
        KivoEventLoopPendingCallback callback = item->callback;
        void* context = item->context;
        kivo_free(item);
        callback(context);
    }
}

// With no callback, the bits stay accumulated; setting the callback re-notifies the loop.
void process_custom(KivoEventLoop* loop) {
    if (loop->custom.callback == nullptr) {
        return; // kept until a callback is set
    }
    uint32_t events;
    {
        KIVO_CRITICAL_ENTER();
        events = loop->custom.events;
        loop->custom.events = 0;
        KIVO_CRITICAL_EXIT();
    }
    if (events != 0) {
        loop->custom.callback(events, loop->custom.context);
    }
}

// Installed on the loop's thread by kivo_event_loop_alloc; the Exit signal stops the loop and is
// reported handled.
bool loop_signal_callback(uint32_t signal, void* arg, void* context) {
    (void)arg;
    if (signal == KivoSignalExit) {
        kivo_event_loop_stop(static_cast<KivoEventLoop*>(context));
        return true;
    }
    return false;
}

// Creates the item, records it in the tree and in the object's link slot for the direction. Only
// In or Out may be chosen, not both.
void subscribe(KivoEventLoop* loop, void* object, const KivoEventLoopContract* contract,
               KivoEventLoopEvent event, KivoEventLoopEventCallback callback, void* context) {
    check_loop_thread(loop);
    kivo_check(object);
    kivo_check(callback);
    const uint32_t direction = event & KivoEventLoopEventMask;
    kivo_check(direction == KivoEventLoopEventIn || direction == KivoEventLoopEventOut);
    bool notify_now = false;
    KivoEventLoopItem* item;
    {
        KIVO_CRITICAL_ENTER();
        // An object already subscribed in either direction is a crash, so one object cannot be
        // watched for both In and Out on one loop.
        kivo_check(loop->tree.find(object) == loop->tree.end());
        item = static_cast<KivoEventLoopItem*>(kivo_malloc(sizeof(KivoEventLoopItem)));
        item->owner = loop;
        item->event = event;
        item->object = object;
        item->contract = contract;
        item->callback = callback;
        item->callback_context = context;
        loop->tree.emplace(object, item);
        KivoEventLoopLink* link = contract->get_link(object);
        KivoEventLoopItem** slot = direction == KivoEventLoopEventIn ? &link->item_in : &link->item_out;
        kivo_check(*slot == nullptr);
        *slot = item;
        KIVO_CRITICAL_EXIT();
    }
    // A level-triggered subscription on an object already at level is queued at once, since no
    // later notification may come.
    if (!(event & KivoEventLoopEventFlagEdge) &&
        contract->get_level(object, static_cast<KivoEventLoopEvent>(direction))) {
        notify_now = true;
    }
    if (notify_now) {
        item_notify(item);
    }
}

// Removes the item from the tree, the link slot and the waiting list, then frees it unless it is
// the current item, which process_waiting_item frees after its callback.
void unsubscribe_item(KivoEventLoop* loop, KivoEventLoopItem* item) {
    bool free_now;
    {
        KIVO_CRITICAL_ENTER();
        auto found = loop->tree.find(item->object);
        kivo_check(found != loop->tree.end() && found->second == item && item->owner == loop);
        loop->tree.erase(found);
        KivoEventLoopLink* link = item->contract->get_link(item->object);
        KivoEventLoopItem** slot =
            (item->event & KivoEventLoopEventMask) == KivoEventLoopEventIn ? &link->item_in : &link->item_out;
        kivo_check(*slot == item);
        *slot = nullptr;
        waiting_unlink(loop, item);
        free_now = loop->current_item != item;
        item->owner = nullptr;
        KIVO_CRITICAL_EXIT();
    }
    if (free_now) {
        kivo_free(item);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

KivoEventLoop* kivo_event_loop_alloc(void) {
    // Binds the loop to the calling thread and clears stale bits and state from notification word
    // 2.
    auto* loop = static_cast<KivoEventLoop*>(kivo_malloc(sizeof(KivoEventLoop)));
    // kivo_malloc returns raw memory, so the map is constructed in place and destroyed explicitly
    // in kivo_event_loop_free.
    new (&loop->tree) KivoEventLoopTree();
    loop->thread_id = kivo_thread_get_current_id();
    kivo_check(loop->thread_id);
    kern::task_notify_value_clear(nullptr, kLoopNotifyWord, 0xFFFFFFFFU);
    kern::task_notify_state_clear(nullptr, kLoopNotifyWord);
    KivoThread* thread = kivo_thread_get_current();
    // An existing signal callback is kept; the loop only claims the thread's callback when none is
    // set.
    if (thread != nullptr && thread->signal_callback == nullptr) {
        kivo_thread_set_signal_callback(thread, loop_signal_callback, loop);
    }
    return loop;
}

// Requires a stopped loop on its own thread. Pending requests are applied first, so timers already
// stopped or freed do not trip the active-timer check.
void kivo_event_loop_free(KivoEventLoop* loop) {
    check_loop_thread(loop);
    kivo_check(loop->state == KivoEventLoopStateStopped);
    KivoThread* thread = kivo_thread_get_current();
    if (thread != nullptr && thread->signal_callback == loop_signal_callback &&
        thread->signal_context == loop) {
        kivo_thread_set_signal_callback(thread, nullptr, nullptr);
    }
    process_timer_queue(loop);
    kivo_check(loop->timer_head == nullptr, "event loop freed with active timers");
    kivo_check(loop->waiting_head == nullptr, "event loop freed with waiting items");
    // An object still subscribed would keep a link into freed memory.
    kivo_check(loop->tree.empty(), "event loop freed with subscribed objects");
    // Deferred calls that never ran are dropped without being called.
    while (loop->pending_head != nullptr) {
        KivoEventLoopPendingItem* item = loop->pending_head;
        loop->pending_head = item->next;
        kivo_free(item);
    }
    // Bits left in the notification word are cleared and logged, so a later loop on this thread
    // starts clean.
    const uint32_t left = kern::task_notify_value_clear(nullptr, kLoopNotifyWord, 0xFFFFFFFFU);
    if (left != 0) {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "Some events were not processed: 0x%lx",
                              static_cast<unsigned long>(left));
    }
    loop->tree.~KivoEventLoopTree();
    kivo_free(loop);
}

// Sleeps on the notification word, clearing all loop flags on return, for at most wait_time. Each
// wake-up is dispatched in a fixed order: one waiting item, timer requests, pending calls, custom
// events; then, after a wake or a timeout, one expired timer or else the tick.
void kivo_event_loop_run(KivoEventLoop* loop) {
    check_loop_thread(loop);
    if (loop->tick.callback != nullptr) {
        // Restarting the period here stops time spent outside run from producing a burst of
        // catch-up ticks.
        loop->tick.prev_time = now();
    }
    loop->state = KivoEventLoopStateRunning;
    for (;;) {
        uint32_t flags = 0;
        const bool woken =
            kern::task_notify_wait(kLoopNotifyWord, 0, KivoEventLoopFlagAll, &flags, wait_time(loop));
        if (woken) {
            if (flags & KivoEventLoopFlagStop) {
                // Keep the rest of this wake-up for the next run: timer requests, deferred calls, custom
                // events and waiting items must not be lost.
                const uint32_t rest = flags & KivoEventLoopFlagAll & ~KivoEventLoopFlagStop;
                if (rest != 0) {
                    notify_loop(loop, rest);
                }
                loop->state = KivoEventLoopStateStopped;
                return;
            }
            if (flags & KivoEventLoopFlagEvent) {
                process_waiting_item(loop);
            }
            if (flags & KivoEventLoopFlagTimer) {
                process_timer_queue(loop);
            }
            if (flags & KivoEventLoopFlagPending) {
                process_pending(loop);
            }
            if (flags & KivoEventLoopFlagCustom) {
                process_custom(loop);
            }
        }
        if (!process_expired_timer(loop)) {
            process_tick(loop);
        }
    }
}

// Has no thread check; the loop returns at its next wake, after any callback in progress has
// finished.
void kivo_event_loop_stop(KivoEventLoop* loop) {
    kivo_check(loop);
    notify_loop(loop, KivoEventLoopFlagStop);
}

void kivo_event_loop_subscribe_message_queue(KivoEventLoop* loop, KivoMessageQueue* queue,
                                             KivoEventLoopEvent event, KivoEventLoopEventCallback callback,
                                             void* context) {
    subscribe(loop, queue, &kivo_message_queue_contract, event, callback, context);
}

void kivo_event_loop_subscribe_stream_buffer(KivoEventLoop* loop, KivoStreamBuffer* buffer,
                                             KivoEventLoopEvent event, KivoEventLoopEventCallback callback,
                                             void* context) {
    subscribe(loop, buffer, &kivo_stream_buffer_contract, event, callback, context);
}

void kivo_event_loop_subscribe_semaphore(KivoEventLoop* loop, KivoSemaphore* semaphore,
                                         KivoEventLoopEvent event, KivoEventLoopEventCallback callback,
                                         void* context) {
    subscribe(loop, semaphore, &kivo_semaphore_contract, event, callback, context);
}

void kivo_event_loop_subscribe_event_flag(KivoEventLoop* loop, KivoEventFlag* flag, KivoEventLoopEvent event,
                                          KivoEventLoopEventCallback callback, void* context) {
    subscribe(loop, flag, &kivo_event_flag_contract, event, callback, context);
}

// Crashes when the object is not subscribed.
void kivo_event_loop_unsubscribe(KivoEventLoop* loop, void* object) {
    check_loop_thread(loop);
    kivo_check(object);
    KivoEventLoopItem* item = nullptr;
    {
        KIVO_CRITICAL_ENTER();
        auto found = loop->tree.find(object);
        if (found != loop->tree.end()) {
            item = found->second;
        }
        KIVO_CRITICAL_EXIT();
    }
    kivo_check(item, "object not subscribed");
    unsubscribe_item(loop, item);
}

bool kivo_event_loop_is_subscribed(KivoEventLoop* loop, void* object) {
    check_loop_thread(loop);
    KIVO_CRITICAL_ENTER();
    const bool found = loop->tree.find(object) != loop->tree.end();
    KIVO_CRITICAL_EXIT();
    return found;
}

// Only on the loop thread; the call runs after the current callback returns, in FIFO order.
void kivo_event_loop_pend_callback(KivoEventLoop* loop, KivoEventLoopPendingCallback callback,
                                   void* context) {
    check_loop_thread(loop);
    kivo_check(callback);
    auto* item = static_cast<KivoEventLoopPendingItem*>(kivo_malloc(sizeof(KivoEventLoopPendingItem)));
    item->callback = callback;
    item->context = context;
    (loop->pending_tail != nullptr ? loop->pending_tail->next : loop->pending_head) = item;
    loop->pending_tail = item;
    notify_loop(loop, KivoEventLoopFlagPending);
}

// Has no loop-thread check; bits are ORed under a critical section and handed to the custom
// callback together.
void kivo_event_loop_set_custom_event(KivoEventLoop* loop, uint32_t events) {
    kivo_check(loop);
    {
        KIVO_CRITICAL_ENTER();
        loop->custom.events |= events;
        KIVO_CRITICAL_EXIT();
    }
    notify_loop(loop, KivoEventLoopFlagCustom);
}

// If events arrived while no callback was set, the loop is woken so they reach the new one.
void kivo_event_loop_set_custom_event_callback(KivoEventLoop* loop, KivoEventLoopCustomCallback callback,
                                               void* context) {
    check_loop_thread(loop);
    loop->custom.callback = callback;
    loop->custom.context = context;
    bool pending;
    {
        KIVO_CRITICAL_ENTER();
        pending = loop->custom.events != 0;
        KIVO_CRITICAL_EXIT();
    }
    if (pending) {
        notify_loop(loop, KivoEventLoopFlagCustom);
    }
}

// A null callback disables the tick; the first tick comes one interval after this call.
void kivo_event_loop_tick_set(KivoEventLoop* loop, uint32_t interval, KivoEventLoopTickCallback callback,
                              void* context) {
    check_loop_thread(loop);
    kivo_check(callback == nullptr || interval != 0);
    loop->tick.interval = interval;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    loop->tick.prev_time = now();
}

// Called by objects whose state changed; the In or Out slot is picked by direction, In when both
// bits are given.
void kivo_event_loop_link_notify(KivoEventLoopLink* link, KivoEventLoopEvent event) {
    kivo_check(link);
    kivo_check(event & KivoEventLoopEventMask);
    KivoEventLoop* loop = nullptr;
    {
        KIVO_CRITICAL_ENTER();
        KivoEventLoopItem* item = (event & KivoEventLoopEventIn) ? link->item_in : link->item_out;
        if (item != nullptr) {
            loop = queue_item(item);
        }
        KIVO_CRITICAL_EXIT();
    }
    // A burst of notifications puts the item on the list once; the loop is woken after the section.
    if (loop != nullptr) {
        notify_loop(loop, KivoEventLoopFlagEvent);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Timers

KivoEventLoopTimer* kivo_event_loop_timer_alloc(KivoEventLoop* loop, KivoEventLoopTimerCallback callback,
                                                KivoEventLoopTimerType type, void* context) {
    check_loop_thread(loop);
    kivo_check(callback);
    kivo_check(type <= KivoEventLoopTimerTypePeriodic);
    auto* timer = static_cast<KivoEventLoopTimer*>(kivo_malloc(sizeof(KivoEventLoopTimer)));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == KivoEventLoopTimerTypePeriodic;
    return timer;
}

// The memory is released when the loop next drains its request queue; the timer must not be used
// after this call.
void kivo_event_loop_timer_free(KivoEventLoopTimer* timer) {
    timer_request(timer, KivoEventLoopTimerRequestFree);
}

// Starting a running timer restarts it from the moment the request is applied.
void kivo_event_loop_timer_start(KivoEventLoopTimer* timer, uint32_t interval) {
    kivo_check(timer);
    // A periodic timer of interval 0 would fire on every turn for ever and divide by zero when it does.
    kivo_check(!timer->periodic || interval != 0, "periodic event loop timer with interval 0");
    timer->next_interval = interval;
    timer_request(timer, KivoEventLoopTimerRequestStart);
}

void kivo_event_loop_timer_restart(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    kivo_check(!timer->periodic || timer->next_interval != 0, "periodic event loop timer with interval 0");
    timer_request(timer, KivoEventLoopTimerRequestStart);
}

void kivo_event_loop_timer_stop(KivoEventLoopTimer* timer) {
    timer_request(timer, KivoEventLoopTimerRequestStop);
}

// A pending Start counts as running and a pending Stop or Free as not running, whatever the
// timer's applied state.
bool kivo_event_loop_timer_is_running(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    check_loop_thread(timer->owner);
    if (timer->request == KivoEventLoopTimerRequestStart) {
        return true;
    }
    return timer->active && timer->request == KivoEventLoopTimerRequestNone;
}

// Uses the applied start time and interval, so a Start not yet processed is not reflected.
uint32_t kivo_event_loop_timer_get_remaining_time(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    return timer_remaining(timer, now());
}

// The applied interval, not one set by a start still waiting in the queue.
uint32_t kivo_event_loop_timer_get_interval(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    return timer->interval;
}
