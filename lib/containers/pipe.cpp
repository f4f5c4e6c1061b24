// SPDX-License-Identifier: Apache-2.0
#include "pipe.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/mutex.h"
#include "core/semaphore.h"
#include "core/stream_buffer.h"
#include "core/thread.h"

#include <cstring>

namespace {
constexpr uint32_t kStateCheckPeriod = 100; // ticks: the longest single wait inside send and receive
} // namespace

// Each end has a token (a binary semaphore that starts available). Freeing an end takes both tokens, so
// both ends see the pipe broken; each end's loop watches only its own token, since an object can be
// watched in one direction by one loop only. Each end also has an input token in the same way: it is taken
// when the other end closes its sending, and freeing an end takes both.
struct PipeShared {
    KivoSemaphore* instance_count;      // Alice's token
    KivoSemaphore* bobs_instance_count; // Bob's token
    KivoSemaphore* alices_input;        // Alice's input token: Bob may still send
    KivoSemaphore* bobs_input;          // Bob's input token: Alice may still send
    // Taken by pipe_free and pipe_close_sending, so each one's group of token takes happens as a
    // unit against the other.
    KivoMutex* state_transition;
};

// One end of a pipe. Both ends share a PipeShared, and each end's sending stream is the other
// end's receiving stream.
struct PipeSide {
    PipeRole role;
    PipeShared* shared;
    KivoStreamBuffer* sending;   // bytes to the other end
    KivoStreamBuffer* receiving; // bytes from the other end
    KivoEventLoop* event_loop;   // null while detached
    void* callback_context;
    PipeSideDataArrivedCallback on_data_arrived;
    PipeSideSpaceFreedCallback on_space_freed;
    PipeSideBrokenCallback on_pipe_broken;
    PipeSideInputEndedCallback on_input_ended;
    KivoEventLoopEvent data_arrived_event;
    KivoEventLoopEvent space_freed_event;
    KivoEventLoopEvent broken_event;
    KivoEventLoopEvent input_ended_event;
    // Bounds each single blocking wait, so that send and receive check the pipe state again at
    // least this often.
    uint32_t state_check_period; // ticks
    // Makes pipe_close_sending take the token once only, and makes any later non-empty pipe_send
    // fail its check.
    bool sending_closed;         // pipe_close_sending was called on this end
};

namespace {

KivoSemaphore* own_token(const PipeSide* pipe) {
    return pipe->role == PipeRoleAlice ? pipe->shared->instance_count : pipe->shared->bobs_instance_count;
}

KivoSemaphore* own_input_token(const PipeSide* pipe) {
    return pipe->role == PipeRoleAlice ? pipe->shared->alices_input : pipe->shared->bobs_input;
}

KivoSemaphore* other_input_token(const PipeSide* pipe) {
    return pipe->role == PipeRoleAlice ? pipe->shared->bobs_input : pipe->shared->alices_input;
}

// The count drops to 0 once the other end closes its sending or either end is freed.
bool input_ended(const PipeSide* pipe) {
    return kivo_semaphore_get_count(own_input_token(pipe)) == 0;
}

PipeSide* side_alloc(PipeRole role, PipeShared* shared, KivoStreamBuffer* sending,
                     KivoStreamBuffer* receiving) {
    auto* side = static_cast<PipeSide*>(kivo_malloc(sizeof(PipeSide)));
    side->role = role;
    side->shared = shared;
    side->sending = sending;
    side->receiving = receiving;
    side->state_check_period = kStateCheckPeriod;
    return side;
}

// The trigger level must lie between 1 and the capacity; for example, a capacity of 64 allows a
// trigger level from 1 to 64.
void check_settings(const PipeSideReceiveSettings& settings) {
    kivo_check(settings.capacity > 0);
    kivo_check(settings.trigger_level > 0 && settings.trigger_level <= settings.capacity);
}

// Turns the event loop's callback into the pipe's callback. The object is the watched stream, and
// the context is the end given at subscription.
void on_receiving_ready(void* object, void* context) {
    (void)object;
    auto* pipe = static_cast<PipeSide*>(context);
    pipe->on_data_arrived(pipe, pipe->callback_context);
}

void on_sending_ready(void* object, void* context) {
    (void)object;
    auto* pipe = static_cast<PipeSide*>(context);
    pipe->on_space_freed(pipe, pipe->callback_context);
}

void on_token_taken(void* object, void* context) {
    (void)object;
    auto* pipe = static_cast<PipeSide*>(context);
    pipe->on_pipe_broken(pipe, pipe->callback_context);
}

void on_input_token_taken(void* object, void* context) {
    (void)object;
    auto* pipe = static_cast<PipeSide*>(context);
    pipe->on_input_ended(pipe, pipe->callback_context);
}

// The caller may add only loop flags, because the resubscribe helpers OR in the direction bit
// themselves.
void check_callback_flags(KivoEventLoopEvent event) {
    kivo_check((event & KivoEventLoopEventMask) == 0, "pipe callbacks take loop flags only");
}

void unsubscribe_if_subscribed(KivoEventLoop* loop, void* object) {
    if (kivo_event_loop_is_subscribed(loop, object)) {
        kivo_event_loop_unsubscribe(loop, object);
    }
}

// The old subscription is removed first, because an object may be watched by only one
// subscription. A null callback therefore just unsubscribes.
void resubscribe_data_arrived(PipeSide* pipe) {
    unsubscribe_if_subscribed(pipe->event_loop, pipe->receiving);
    if (pipe->on_data_arrived != nullptr) {
        kivo_event_loop_subscribe_stream_buffer(
            pipe->event_loop, pipe->receiving,
            static_cast<KivoEventLoopEvent>(KivoEventLoopEventIn | pipe->data_arrived_event),
            on_receiving_ready, pipe);
    }
}

// Out on the sending stream means space has been freed for more bytes.
void resubscribe_space_freed(PipeSide* pipe) {
    unsubscribe_if_subscribed(pipe->event_loop, pipe->sending);
    if (pipe->on_space_freed != nullptr) {
        kivo_event_loop_subscribe_stream_buffer(
            pipe->event_loop, pipe->sending,
            static_cast<KivoEventLoopEvent>(KivoEventLoopEventOut | pipe->space_freed_event),
            on_sending_ready, pipe);
    }
}

void resubscribe_broken(PipeSide* pipe) {
    KivoSemaphore* token = own_token(pipe);
    unsubscribe_if_subscribed(pipe->event_loop, token);
    if (pipe->on_pipe_broken != nullptr) {
        // A taken token (count below its maximum) is the "writable" level of the semaphore.
        kivo_event_loop_subscribe_semaphore(
            pipe->event_loop, token,
            static_cast<KivoEventLoopEvent>(KivoEventLoopEventOut | pipe->broken_event), on_token_taken,
            pipe);
    }
}

// Fires when the input token is taken, meaning the other end closed its sending or an end was
// freed.
void resubscribe_input_ended(PipeSide* pipe) {
    KivoSemaphore* token = own_input_token(pipe);
    unsubscribe_if_subscribed(pipe->event_loop, token);
    if (pipe->on_input_ended != nullptr) {
        kivo_event_loop_subscribe_semaphore(
            pipe->event_loop, token,
            static_cast<KivoEventLoopEvent>(KivoEventLoopEventOut | pipe->input_ended_event),
            on_input_token_taken, pipe);
    }
}

void check_attached(const PipeSide* pipe) {
    kivo_check(pipe);
    kivo_check(pipe->event_loop, "pipe end is not attached to an event loop");
}

// Waits at most `wait` for bytes; shared by the blocking receive and the standard input binding.
size_t receive_some(PipeSide* pipe, void* data, size_t length, uint32_t wait) {
    return kivo_stream_buffer_receive(pipe->receiving, data, length, wait);
}

// The sent count is discarded; once the pipe is broken and the stream is full, output is dropped
// rather than waited on.
void stdout_write(const char* data, size_t size, void* context) {
    (void)pipe_send(static_cast<PipeSide*>(context), data, size);
}

// Nothing waits and nothing more will come. The input token is taken only after the last send, so once it
// is seen taken every byte sent before is already in the stream.
bool input_exhausted(PipeSide* pipe) {
    return input_ended(pipe) && kivo_stream_buffer_bytes_available(pipe->receiving) == 0;
}

// An endless timeout uses the blocking receive. Otherwise the wait is cut into slices no longer
// than the check period. For example, with a timeout of 250, a period of 100 and no data, it waits
// 100, 100 and 50, then makes one last read without waiting.
size_t stdin_read(char* buffer, size_t size, uint32_t timeout, void* context) {
    auto* pipe = static_cast<PipeSide*>(context);
    if (timeout == KivoWaitForever) {
        return pipe_receive(pipe, buffer, size);
    }
    size_t received = 0;
    const uint32_t start = kivo_get_tick();
    while (received < size && !input_exhausted(pipe)) {
        const uint32_t elapsed = kivo_get_tick() - start;
        if (elapsed >= timeout) {
            // The final zero-wait read collects whatever arrived before the time ran out.
            received += receive_some(pipe, buffer + received, size - received, 0);
            break;
        }
        uint32_t wait = timeout - elapsed;
        if (wait > pipe->state_check_period) {
            wait = pipe->state_check_period;
        }
        received += receive_some(pipe, buffer + received, size - received, wait);
    }
    return received;
}

} // namespace

// All four tokens start at 1 out of 1, so the pipe is open and both ends may send.
PipeSideBundle pipe_alloc_ex(PipeSideReceiveSettings alices_settings, PipeSideReceiveSettings bobs_settings) {
    check_settings(alices_settings);
    check_settings(bobs_settings);
    auto* shared = static_cast<PipeShared*>(kivo_malloc(sizeof(PipeShared)));
    shared->instance_count = kivo_semaphore_alloc(1, 1);
    shared->bobs_instance_count = kivo_semaphore_alloc(1, 1);
    shared->alices_input = kivo_semaphore_alloc(1, 1);
    shared->bobs_input = kivo_semaphore_alloc(1, 1);
    shared->state_transition = kivo_mutex_alloc(KivoMutexTypeNormal);

    // Each stream is sized by the end that receives from it.
    KivoStreamBuffer* to_alice =
        kivo_stream_buffer_alloc(alices_settings.capacity, alices_settings.trigger_level);
    KivoStreamBuffer* to_bob = kivo_stream_buffer_alloc(bobs_settings.capacity, bobs_settings.trigger_level);

    PipeSideBundle bundle;
    // Alice sends into to_bob and receives from to_alice; Bob is the mirror image.
    bundle.alices_side = side_alloc(PipeRoleAlice, shared, to_bob, to_alice);
    bundle.bobs_side = side_alloc(PipeRoleBob, shared, to_alice, to_bob);
    return bundle;
}

PipeSideBundle pipe_alloc(size_t capacity, size_t trigger_level) {
    const PipeSideReceiveSettings settings = {capacity, trigger_level};
    return pipe_alloc_ex(settings, settings);
}

void pipe_free(PipeSide* pipe) {
    kivo_check(pipe);
    kivo_check(pipe->event_loop == nullptr, "pipe end freed while attached to an event loop");
    PipeShared* shared = pipe->shared;

    kivo_check(kivo_mutex_acquire(shared->state_transition, KivoWaitForever) == KivoStatusOk);
    // The first end freed gets both tokens (true), and the second finds them both taken (false).
    // The check requires the two to agree, which the mutex keeps true.
    const bool first = kivo_semaphore_acquire(shared->instance_count, 0) == KivoStatusOk;
    const bool first_bob = kivo_semaphore_acquire(shared->bobs_instance_count, 0) == KivoStatusOk;
    kivo_check(first == first_bob);
    // Either input token may be gone already (a closed sending).
    (void)kivo_semaphore_acquire(shared->alices_input, 0);
    (void)kivo_semaphore_acquire(shared->bobs_input, 0);
    kivo_check(kivo_mutex_release(shared->state_transition) == KivoStatusOk);

    if (!first) {
        // The other end is gone already: nobody else can reach the shared part any more.
        kivo_stream_buffer_free(pipe->sending);
        kivo_stream_buffer_free(pipe->receiving);
        kivo_semaphore_free(shared->instance_count);
        kivo_semaphore_free(shared->bobs_instance_count);
        kivo_semaphore_free(shared->alices_input);
        kivo_semaphore_free(shared->bobs_input);
        kivo_mutex_free(shared->state_transition);
        kivo_free(shared);
    }
    // The end itself is freed in either case; the streams and the shared part go only with the
    // second end.
    kivo_free(pipe);
}

PipeRole pipe_role(PipeSide* pipe) {
    kivo_check(pipe);
    return pipe->role;
}

// Open while this end's token is still at 1; it is taken once either end has been freed.
PipeState pipe_state(PipeSide* pipe) {
    kivo_check(pipe);
    return kivo_semaphore_get_count(own_token(pipe)) == 1 ? PipeStateOpen : PipeStateBroken;
}

// Takes the other end's input token under the mutex. The other end's receive then ends after the
// bytes already sent, and its input-ended callback fires.
void pipe_close_sending(PipeSide* pipe) {
    kivo_check(pipe);
    if (pipe->sending_closed) {
        return;
    }
    pipe->sending_closed = true;
    kivo_check(kivo_mutex_acquire(pipe->shared->state_transition, KivoWaitForever) == KivoStatusOk);
    (void)kivo_semaphore_acquire(other_input_token(pipe), 0); // gone already if the other end was freed
    kivo_check(kivo_mutex_release(pipe->shared->state_transition) == KivoStatusOk);
}

bool pipe_is_input_ended(PipeSide* pipe) {
    kivo_check(pipe);
    return input_ended(pipe);
}

// Sends in waits of at most the check period. It stops only when a whole period passes with
// nothing taken and the pipe is broken, so the result is short only on a broken pipe. A length of
// 0 returns 0 even after closing.
size_t pipe_send(PipeSide* pipe, const void* data, size_t length) {
    kivo_check(pipe);
    kivo_check(data != nullptr || length == 0);
    kivo_check(!pipe->sending_closed || length == 0, "pipe send after its sending was closed");
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < length) {
        const size_t now =
            kivo_stream_buffer_send(pipe->sending, bytes + sent, length - sent, pipe->state_check_period);
        // A broken pipe still accepts bytes while its stream has space, since the stream lives
        // until the second end is freed.
        if (now == 0 && pipe_state(pipe) == PipeStateBroken) {
            break;
        }
        sent += now;
    }
    return sent;
}

// Blocks until all length bytes arrive or the input is exhausted (input ended and stream empty). A
// freed other end counts as exhausted; an open, silent one keeps this waiting in period-long
// slices.
size_t pipe_receive(PipeSide* pipe, void* data, size_t length) {
    kivo_check(pipe);
    kivo_check(data != nullptr || length == 0);
    auto* bytes = static_cast<uint8_t*>(data);
    size_t received = 0;
    while (received < length && !input_exhausted(pipe)) {
        received += receive_some(pipe, bytes + received, length - received, pipe->state_check_period);
    }
    return received;
}

size_t pipe_bytes_available(PipeSide* pipe) {
    kivo_check(pipe);
    return kivo_stream_buffer_bytes_available(pipe->receiving);
}

size_t pipe_spaces_available(PipeSide* pipe) {
    kivo_check(pipe);
    return kivo_stream_buffer_spaces_available(pipe->sending);
}

// Routes the thread standard output and input through this end, using the stdout_write and
// stdin_read bindings above.
void pipe_install_as_stdio(PipeSide* pipe) {
    kivo_check(pipe);
    kivo_thread_set_stdout_callback(stdout_write, pipe);
    kivo_thread_set_stdin_callback(stdin_read, pipe);
}

// Only records the loop; subscriptions are made when callbacks are set, so attach before setting
// any.
void pipe_attach_to_event_loop(PipeSide* pipe, KivoEventLoop* loop) {
    kivo_check(pipe);
    kivo_check(loop);
    kivo_check(pipe->event_loop == nullptr, "pipe end is already attached to an event loop");
    pipe->event_loop = loop;
}

// Removes all four possible subscriptions and clears the callbacks, so callbacks must be set again
// after reattaching. pipe_free requires this to be called first.
void pipe_detach_from_event_loop(PipeSide* pipe) {
    check_attached(pipe);
    unsubscribe_if_subscribed(pipe->event_loop, pipe->receiving);
    unsubscribe_if_subscribed(pipe->event_loop, pipe->sending);
    unsubscribe_if_subscribed(pipe->event_loop, own_token(pipe));
    unsubscribe_if_subscribed(pipe->event_loop, own_input_token(pipe));
    pipe->on_data_arrived = nullptr;
    pipe->on_space_freed = nullptr;
    pipe->on_pipe_broken = nullptr;
    pipe->on_input_ended = nullptr;
    pipe->event_loop = nullptr;
}

void pipe_set_callback_context(PipeSide* pipe, void* context) {
    kivo_check(pipe);
    pipe->callback_context = context;
}

void pipe_set_data_arrived_callback(PipeSide* pipe, PipeSideDataArrivedCallback callback,
                                    KivoEventLoopEvent event) {
    check_attached(pipe);
    check_callback_flags(event);
    pipe->on_data_arrived = callback;
    pipe->data_arrived_event = event;
    resubscribe_data_arrived(pipe);
}

void pipe_set_space_freed_callback(PipeSide* pipe, PipeSideSpaceFreedCallback callback,
                                   KivoEventLoopEvent event) {
    check_attached(pipe);
    check_callback_flags(event);
    pipe->on_space_freed = callback;
    pipe->space_freed_event = event;
    resubscribe_space_freed(pipe);
}

void pipe_set_broken_callback(PipeSide* pipe, PipeSideBrokenCallback callback, KivoEventLoopEvent event) {
    check_attached(pipe);
    check_callback_flags(event);
    pipe->on_pipe_broken = callback;
    pipe->broken_event = event;
    resubscribe_broken(pipe);
}

void pipe_set_input_ended_callback(PipeSide* pipe, PipeSideInputEndedCallback callback,
                                   KivoEventLoopEvent event) {
    check_attached(pipe);
    check_callback_flags(event);
    pipe->on_input_ended = callback;
    pipe->input_ended_event = event;
    resubscribe_input_ended(pipe);
}

// Forwards source bytes to destination, or drops them if it is null, until the terminator has been
// read; the terminator itself is not forwarded. It returns false if the input runs out or a send
// is short. An empty terminator returns true at once. Example: terminator "ab" and input "aab"
// forward "a" and return true.
bool pipe_copy_until(PipeSide* source, PipeSide* destination, const char* terminator) {
    kivo_check(source);
    kivo_check(terminator);
    const size_t length = std::strlen(terminator);
    auto forward = [destination](const char* data, size_t size) {
        return destination == nullptr || pipe_send(destination, data, size) == size;
    };
    size_t matched = 0;
    while (matched < length) {
        char c = 0;
        if (pipe_receive(source, &c, 1) != 1) {
            return false;
        }
        if (c == terminator[matched]) {
            ++matched;
            continue;
        }
        // The bytes that matched so far equal the start of the terminator, so they are forwarded
        // from it directly.
        if (matched > 0) {
            // The held-back part was not the terminator after all.
            if (!forward(terminator, matched)) {
                return false;
            }
            matched = 0;
        }
        if (c == terminator[0]) {
            matched = 1;
        } else if (!forward(&c, 1)) {
            return false;
        }
    }
    return true;
}
