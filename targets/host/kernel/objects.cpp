// SPDX-License-Identifier: Apache-2.0
// Queues, semaphores, mutexes, event groups and stream buffers of the host kernel.

#include "kernel_i.h"

#include <algorithm>
#include <cstring>

namespace kern {

namespace {

// A wait on an object from an interrupt must not block: the caller passes timeout 0.
void assert_may_wait(Tick timeout) {
    // The check passes for every zero timeout, and for any timeout outside an interrupt. An
    // interrupt handler may therefore poll an object, but it may never sleep on one.
    KERN_ASSERT(timeout == 0 || !in_isr());
}

// Only the head of the list is woken, once for each item, unit or byte batch made available. The
// woken task rechecks its own condition in its loop, because another task may get there first.
// Callers hold g.lock.
void wake_first_locked(WaitList* list) {
    if (list->head != nullptr) {
        wake_locked(list->head, WakeSignalled);
    }
}

// Deleting an object only checks that nobody still waits on it. Nothing is freed, and the caller
// keeps ownership of the object and its storage.
void assert_no_waiters(const WaitList* list) {
    KERN_ASSERT(list->head == nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Queue

void queue_create(Queue* queue, uint8_t* storage, uint32_t length, uint32_t item_size) {
    // Zeroing the whole object clears count, read and both wait lists, so the queue starts empty.
    // The storage must hold length * item_size bytes.
    KERN_ASSERT(queue != nullptr && storage != nullptr && length > 0 && item_size > 0);
    std::memset(static_cast<void*>(queue), 0, sizeof(Queue));
    queue->storage = storage;
    queue->length = length;
    queue->item_size = item_size;
}

void queue_delete(Queue* queue) {
    // The lock makes the wait-list check consistent with tasks that are blocking or waking at the
    // same moment.
    std::unique_lock lk(g.lock);
    assert_no_waiters(&queue->senders);
    assert_no_waiters(&queue->receivers);
}

bool queue_send(Queue* queue, const void* item, Tick timeout) {
    assert_may_wait(timeout);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // The start time is taken once, before the loop. Each time the task blocks again after a wake
    // that found the queue still full, it gets only the time left, not the whole timeout again.
    const uint64_t start = now_locked();
    for (;;) {
        if (queue->count < queue->length) {
            // Items sit in a ring that begins at read, so the free slot is count places further
            // on. Example: length 4, read 3, count 2 gives slot (3+2)%4 = 1, which wraps past the
            // end.
            const uint32_t slot = (queue->read + queue->count) % queue->length;
            std::memcpy(queue->storage + static_cast<size_t>(slot) * queue->item_size, item,
                        queue->item_size);
            ++queue->count;
            // One item was added, so exactly one receiver is woken to take it.
            wake_first_locked(&queue->receivers);
            return true;
        }
        // With timeout 0 nothing is left, so a full queue fails at once. The result of the block
        // is ignored because the loop retests count: a wake does not guarantee a free slot once
        // the lock is taken again.
        const Tick remaining = remaining_locked(start, timeout);
        if (remaining == 0) {
            return false;
        }
        (void)block_locked(lk, current_or_assert(), &queue->senders, remaining);
    }
}

bool queue_receive(Queue* queue, void* item, Tick timeout) {
    assert_may_wait(timeout);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    const uint64_t start = now_locked();
    for (;;) {
        if (queue->count > 0) {
            // The oldest item is copied out from the read index.
            std::memcpy(item, queue->storage + static_cast<size_t>(queue->read) * queue->item_size,
                        queue->item_size);
            // The read index wraps. Example: length 4 and read 3 moves read to 0.
            queue->read = (queue->read + 1) % queue->length;
            --queue->count;
            // A slot has been freed, so one blocked sender may now succeed.
            wake_first_locked(&queue->senders);
            return true;
        }
        const Tick remaining = remaining_locked(start, timeout);
        if (remaining == 0) {
            return false;
        }
        (void)block_locked(lk, current_or_assert(), &queue->receivers, remaining);
    }
}

uint32_t queue_count(const Queue* queue) {
    std::unique_lock lk(g.lock);
    return queue->count;
}

uint32_t queue_spaces(const Queue* queue) {
    std::unique_lock lk(g.lock);
    // The result is length - count, read under the lock so the two fields are consistent with each
    // other.
    return queue->length - queue->count;
}

// ---------------------------------------------------------------------------------------------------------
// Semaphore

void semaphore_create(Semaphore* semaphore, uint32_t max, uint32_t initial) {
    // max must be at least 1 and initial must not exceed it. For example, max 2 with initial 1
    // permits one take at once.
    KERN_ASSERT(semaphore != nullptr && max >= 1 && initial <= max);
    std::memset(static_cast<void*>(semaphore), 0, sizeof(Semaphore));
    semaphore->max = max;
    semaphore->count = initial;
}

void semaphore_delete(Semaphore* semaphore) {
    std::unique_lock lk(g.lock);
    assert_no_waiters(&semaphore->takers);
}

bool semaphore_take(Semaphore* semaphore, Tick timeout) {
    assert_may_wait(timeout);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    const uint64_t start = now_locked();
    for (;;) {
        // Each success consumes one unit. When no unit is left, the task waits on takers for the
        // time that remains.
        if (semaphore->count > 0) {
            --semaphore->count;
            return true;
        }
        const Tick remaining = remaining_locked(start, timeout);
        if (remaining == 0) {
            return false;
        }
        (void)block_locked(lk, current_or_assert(), &semaphore->takers, remaining);
    }
}

bool semaphore_give(Semaphore* semaphore) {
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // A give on a semaphore already at max returns false and wakes nobody. Give has no in_isr
    // assert, unlike take with a nonzero timeout.
    if (semaphore->count >= semaphore->max) {
        return false;
    }
    ++semaphore->count;
    // One unit was added, so one taker is woken to claim it.
    wake_first_locked(&semaphore->takers);
    return true;
}

uint32_t semaphore_count(const Semaphore* semaphore) {
    std::unique_lock lk(g.lock);
    return semaphore->count;
}

// ---------------------------------------------------------------------------------------------------------
// Mutex

void mutex_create(Mutex* mutex, bool recursive) {
    KERN_ASSERT(mutex != nullptr);
    std::memset(static_cast<void*>(mutex), 0, sizeof(Mutex));
    mutex->recursive = recursive;
}

void mutex_delete(Mutex* mutex) {
    std::unique_lock lk(g.lock);
    assert_no_waiters(&mutex->takers);
}

bool mutex_take(Mutex* mutex, Tick timeout) {
    // A mutex needs a task as its holder, so interrupts may not use it.
    KERN_ASSERT(!in_isr());
    Task* self = current_or_assert();
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    const uint64_t start = now_locked();
    for (;;) {
        // A free mutex is taken with depth 1. mutexes_held counts the distinct mutexes this task
        // holds, and mutex_give uses that count to restore the task's priority.
        if (mutex->holder == nullptr) {
            mutex->holder = self;
            mutex->depth = 1;
            ++self->mutexes_held;
            return true;
        }
        if (mutex->holder == self) {
            // Recursive re-entry only deepens the hold. Each extra take needs a matching
            // mutex_give.
            if (mutex->recursive) {
                ++mutex->depth;
                return true;
            }
            // A normal mutex taken twice by its holder waits like any other taker (and times out).
        }
        const Tick remaining = remaining_locked(start, timeout);
        if (remaining == 0) {
            return false;
        }
        // Priority inheritance: the holder runs at least at the priority of its highest waiter.
        if (mutex->holder->priority < self->priority) {
            mutex->holder->priority = self->priority;
        }
        // When a task waits on a normal mutex it already holds, holder == self after waking would
        // not mean a handover. Without this flag, that self-wait would wrongly report success
        // instead of timing out.
        const bool held_before = mutex->holder == self;
        (void)block_locked(lk, self, &mutex->takers, remaining);
        // mutex_give set holder to this task before waking it, so the task returns owning the
        // mutex without retesting it.
        if (!held_before && mutex->holder == self) {
            return true; // handed over by the releasing task
        }
    }
}

bool mutex_give(Mutex* mutex) {
    KERN_ASSERT(!in_isr());
    Task* self = current_or_assert();
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // A release by any task other than the holder fails and changes nothing.
    if (mutex->holder != self) {
        return false;
    }
    // A recursive holder still holds the mutex until depth reaches 0.
    if (--mutex->depth > 0) {
        return true;
    }
    // The priority falls back to the base only when the last held mutex is released. A task
    // holding two mutexes keeps any inherited priority until both are given back.
    if (--self->mutexes_held == 0) {
        self->priority = self->base_priority;
    }
    mutex->holder = nullptr;
    // Hand the mutex straight to the highest-priority waiter, as the device's scheduler would let it run
    // first; on the host another thread could otherwise take it in between.
    Task* next = mutex->takers.head;
    if (next != nullptr) {
        // The waiter at the head is made the holder, with depth 1, before it is woken. Its blocked
        // mutex_take sees holder == self and returns true.
        mutex->holder = next;
        mutex->depth = 1;
        ++next->mutexes_held;
        wake_locked(next, WakeSignalled);
    }
    return true;
}

Task* mutex_holder(const Mutex* mutex) {
    // The halting context skips g.lock, because it may already own it and would otherwise
    // deadlock.
    if (t_halter) {
        return mutex->holder;
    }
    std::unique_lock lk(g.lock);
    return mutex->holder;
}

// ---------------------------------------------------------------------------------------------------------
// Event group

namespace {
// These flags are stored in Task::wait_options so that event_group_set can judge each waiter by
// its own request.
constexpr uint8_t kWaitAll = 1, kClearOnExit = 2;

bool condition_met(uint32_t value, uint32_t bits, bool wait_all) {
    // Example: value 0x1 with bits 0x3 fails when wait_all is set (0x1 != 0x3) and passes
    // otherwise (0x1 & 0x3 != 0).
    return wait_all ? (value & bits) == bits : (value & bits) != 0;
}
} // namespace

void event_group_create(EventGroup* group) {
    KERN_ASSERT(group != nullptr);
    std::memset(static_cast<void*>(group), 0, sizeof(EventGroup));
}

void event_group_delete(EventGroup* group) {
    std::unique_lock lk(g.lock);
    assert_no_waiters(&group->waiters);
}

uint32_t event_group_set(EventGroup* group, uint32_t bits) {
    KERN_ASSERT((bits & ~kEventBitsMask) == 0);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    group->bits |= bits;
    uint32_t clear = 0;
    // next is read before t is woken, so the walk does not rely on t's list links after the wake.
    for (Task* t = group->waiters.head; t != nullptr;) {
        Task* next = t->wait_next;
        if (condition_met(group->bits, t->wait_bits, (t->wait_options & kWaitAll) != 0)) {
            // Bits to clear are gathered and applied only after the loop. Every waiter is judged
            // against the same value, so two waiters that both want bit 0x4 with clear-on-exit are
            // both woken.
            if ((t->wait_options & kClearOnExit) != 0) {
                clear |= t->wait_bits;
            }
            // The value is taken before the clear, and event_group_wait returns it. Example: a set
            // of 0x5 hands 0x5 to the waiter even though 0x4 is then cleared.
            t->wait_bits = group->bits; // the waiter's result
            wake_locked(t, WakeSignalled);
        }
        t = next;
    }
    // The return value is the bits that remain after the clear-on-exit bits are removed.
    group->bits &= ~clear;
    return group->bits;
}

uint32_t event_group_clear(EventGroup* group, uint32_t bits) {
    KERN_ASSERT((bits & ~kEventBitsMask) == 0);
    std::unique_lock lk(g.lock);
    // Clearing can satisfy no waiter, so nobody is woken. The caller gets the value as it was
    // before the clear.
    const uint32_t before = group->bits;
    group->bits &= ~bits;
    return before;
}

uint32_t event_group_get(const EventGroup* group) {
    std::unique_lock lk(g.lock);
    return group->bits;
}

uint32_t event_group_wait(EventGroup* group, uint32_t bits, bool clear_on_exit, bool wait_all, Tick timeout,
                          bool* satisfied) {
    KERN_ASSERT(!in_isr() && bits != 0 && (bits & ~kEventBitsMask) == 0);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // An already met condition returns at once with the current value, and clears the requested
    // bits if clear_on_exit is set.
    if (condition_met(group->bits, bits, wait_all)) {
        const uint32_t value = group->bits;
        if (clear_on_exit) {
            group->bits &= ~bits;
        }
        *satisfied = true;
        return value;
    }
    // A zero-timeout failure leaves the bits untouched, even with clear_on_exit. Example: bits 0x1
    // with request 0x3 and wait-all returns 0x1 and keeps 0x1.
    if (timeout == 0) {
        *satisfied = false;
        return group->bits;
    }
    Task* self = current_or_assert();
    // The request is parked on the task so that event_group_set can test it. On a signalled wake,
    // wait_bits holds the group value instead.
    self->wait_bits = bits;
    self->wait_options = static_cast<uint8_t>((wait_all ? kWaitAll : 0) | (clear_on_exit ? kClearOnExit : 0));
    const Wake reason = block_locked(lk, self, &group->waiters, timeout);
    // The setter has already applied any clear-on-exit, so only its recorded value is returned.
    if (reason == WakeSignalled) {
        *satisfied = true;
        return self->wait_bits;
    }
    // Timed out: the bits may have been set in the same instant.
    const uint32_t value = group->bits;
    *satisfied = condition_met(value, bits, wait_all);
    // After a timeout the condition is tested once more, and the bits are cleared only if it now
    // holds.
    if (*satisfied && clear_on_exit) {
        group->bits &= ~bits;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------------------
// Stream buffer

namespace {
size_t available_locked(const StreamBuffer* s) {
    // head is the write index and tail the read index. Example: capacity 17, tail 15, head 2 gives
    // 17 - 15 + 2 = 4 bytes available.
    return s->head >= s->tail ? s->head - s->tail : s->capacity - s->tail + s->head;
}
size_t space_locked(const StreamBuffer* s) {
    // One slot always stays empty so that head == tail can only mean empty. A 17-byte storage
    // therefore holds at most 16 bytes.
    return s->capacity - 1 - available_locked(s);
}
} // namespace

void stream_create(StreamBuffer* stream, uint8_t* storage, size_t capacity, size_t trigger) {
    // capacity 2 is the least that leaves one usable byte.
    KERN_ASSERT(stream != nullptr && storage != nullptr && capacity >= 2);
    std::memset(static_cast<void*>(stream), 0, sizeof(StreamBuffer));
    stream->storage = storage;
    stream->capacity = capacity;
    // Example: with capacity 17, a trigger of 0 becomes 1 and a trigger of 100 becomes 16, so the
    // trigger can always be reached.
    stream->trigger = std::clamp<size_t>(trigger, 1, capacity - 1);
}

void stream_delete(StreamBuffer* stream) {
    std::unique_lock lk(g.lock);
    assert_no_waiters(&stream->reader);
    assert_no_waiters(&stream->writer);
}

size_t stream_send(StreamBuffer* stream, const void* data, size_t length, Tick timeout) {
    // An interrupt caller is quietly made non-blocking here, where the other objects assert
    // instead.
    if (in_isr()) {
        timeout = 0;
    }
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // Wait (within the timeout) until the whole write fits, then write what fits.
    const size_t required = std::min(length, stream->capacity - 1);
    const uint64_t start = now_locked();
    // Capping required at capacity - 1 lets a write longer than the buffer wait until the buffer
    // is empty instead of forever. Example: 20 bytes into capacity 17 needs 16 free.
    while (space_locked(stream) < required) {
        const Tick remaining = remaining_locked(start, timeout);
        if (remaining == 0) {
            break;
        }
        (void)block_locked(lk, current_or_assert(), &stream->writer, remaining);
    }
    // On timeout, only what fits is written, possibly 0 bytes. The caller learns how much was
    // taken from the return value.
    const size_t n = std::min(length, space_locked(stream));
    const auto* src = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        stream->storage[stream->head] = src[i];
        stream->head = (stream->head + 1) % stream->capacity;
    }
    // Readers are woken only once the trigger level is reached. Example: with trigger 4, a first
    // 2-byte write wakes nobody, and a second one that brings the total to 4 wakes the reader.
    if (n > 0 && available_locked(stream) >= stream->trigger) {
        wake_first_locked(&stream->reader);
    }
    return n;
}

size_t stream_receive(StreamBuffer* stream, void* data, size_t length, Tick timeout) {
    assert_may_wait(timeout);
    std::unique_lock lk(g.lock);
    freeze_if_halted(lk);
    // Block only while empty; the writer wakes the reader once the trigger level is reached.
    if (available_locked(stream) == 0 && timeout != 0) {
        (void)block_locked(lk, current_or_assert(), &stream->reader, timeout);
    }
    // There is no retry loop. After a wake or a timeout, whatever is there is returned, possibly 0
    // bytes.
    const size_t n = std::min(length, available_locked(stream));
    auto* dst = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        dst[i] = stream->storage[stream->tail];
        stream->tail = (stream->tail + 1) % stream->capacity;
    }
    // Bytes were consumed, so a writer waiting for space is woken to recheck.
    if (n > 0) {
        wake_first_locked(&stream->writer);
    }
    return n;
}

size_t stream_available(const StreamBuffer* stream) {
    std::unique_lock lk(g.lock);
    return available_locked(stream);
}

size_t stream_space(const StreamBuffer* stream) {
    std::unique_lock lk(g.lock);
    return space_locked(stream);
}

} // namespace kern
