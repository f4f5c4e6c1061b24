// SPDX-License-Identifier: Apache-2.0
#pragma once

// Pipe: two ends joined by a pair of byte streams, one per direction. Whatever one end sends, the other
// receives. Each end is used by one thread at a time; the ends may live in different threads and may be
// freed in any order. Freeing one end breaks the pipe: the other end's broken callback fires in its event
// loop, and its sends and receives stop waiting once nothing more can move.
//
// One end may also close its sending only (like a socket's shutdown for writing): the other end receives
// what was sent before, then sees its input ended, while bytes still flow the other way.
//
// Names: the first end of a bundle is Alice's, the second Bob's. The ends are symmetric apart from that.

#include "core/base.h"
#include "core/event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PipeRoleAlice = 0,
    PipeRoleBob = 1,
} PipeRole;

typedef enum {
    PipeStateOpen = 0,   // both ends exist
    PipeStateBroken = 1, // one end has been freed
} PipeState;

typedef struct PipeSide PipeSide;

typedef struct {
    PipeSide* alices_side;
    PipeSide* bobs_side;
} PipeSideBundle;

// How one end receives: the room of the stream that flows into it, and how many bytes must be waiting
// before a blocked receiver or the end's event loop is woken.
typedef struct {
    size_t capacity;      // bytes, non-zero
    size_t trigger_level; // bytes, 1 to capacity
} PipeSideReceiveSettings;

typedef void (*PipeSideDataArrivedCallback)(PipeSide* pipe, void* context);
typedef void (*PipeSideSpaceFreedCallback)(PipeSide* pipe, void* context);
typedef void (*PipeSideBrokenCallback)(PipeSide* pipe, void* context);
typedef void (*PipeSideInputEndedCallback)(PipeSide* pipe, void* context);

// Both ends, each receiving with its own settings. Threads only.
PipeSideBundle pipe_alloc_ex(PipeSideReceiveSettings alices_settings, PipeSideReceiveSettings bobs_settings);
// Both ends with the same settings.
PipeSideBundle pipe_alloc(size_t capacity, size_t trigger_level);

// Frees one end; an end still attached to an event loop is a crash. The first end freed leaves the pipe
// Broken; the second also releases what the ends shared.
void pipe_free(PipeSide* pipe);

PipeRole pipe_role(PipeSide* pipe);
PipeState pipe_state(PipeSide* pipe);

// This end sends nothing more (it may still receive). The other end receives what was sent before, then its
// receives return at once with what is left and its input-ended callback fires. Sending from this end
// afterwards is a crash. Calling it again does nothing.
void pipe_close_sending(PipeSide* pipe);
// No more bytes will arrive at this end: the other end has closed its sending or has been freed. Bytes
// that arrived before may still be waiting (pipe_bytes_available).
bool pipe_is_input_ended(PipeSide* pipe);

// Sends all `length` bytes, waiting while the stream is full. Returns early (with the count sent so far)
// only when a wait moved nothing and the pipe is broken; no single wait lasts longer than 100 ms.
size_t pipe_send(PipeSide* pipe, const void* data, size_t length);
// Receives exactly `length` bytes, waiting while none are there; returns early, with what was left
// (possibly nothing), once the input has ended (pipe_is_input_ended): the other end closed its sending or
// is gone. No single wait lasts longer than 100 ms.
size_t pipe_receive(PipeSide* pipe, void* data, size_t length);
// Bytes waiting to be received at this end.
size_t pipe_bytes_available(PipeSide* pipe);
// Room for sending from this end.
size_t pipe_spaces_available(PipeSide* pipe);

// Binds the calling thread's standard output to sends on this end and its standard input to receives
// from it (a read with a finite timeout waits at most that long, and returns early once the input has
// ended).
void pipe_install_as_stdio(PipeSide* pipe);

// One event loop per end; attaching an attached end is a crash. Loop thread only. Detaching drops every
// callback subscription of the end.
void pipe_attach_to_event_loop(PipeSide* pipe, KivoEventLoop* loop);
void pipe_detach_from_event_loop(PipeSide* pipe);

// Callbacks run in the attached loop (the end must be attached; loop thread only). Setting one replaces
// the previous subscription; a null callback removes it. `event` takes the loop's flags only
// (KivoEventLoopEventFlagEdge, KivoEventLoopEventFlagOnce), 0 for level-triggered: a level-triggered data
// callback runs again while bytes wait, a level-triggered broken callback while the pipe stays broken.
void pipe_set_callback_context(PipeSide* pipe, void* context);
void pipe_set_data_arrived_callback(PipeSide* pipe, PipeSideDataArrivedCallback callback,
                                    KivoEventLoopEvent event);
void pipe_set_space_freed_callback(PipeSide* pipe, PipeSideSpaceFreedCallback callback,
                                   KivoEventLoopEvent event);
void pipe_set_broken_callback(PipeSide* pipe, PipeSideBrokenCallback callback, KivoEventLoopEvent event);
// Fires once no more bytes will arrive (see pipe_is_input_ended), whether or not received bytes still wait;
// level-triggered it runs again while the input stays ended.
void pipe_set_input_ended_callback(PipeSide* pipe, PipeSideInputEndedCallback callback,
                                   KivoEventLoopEvent event);

// Reads `source` one byte at a time and forwards what it reads to `destination` (may be null: read and
// drop) until `terminator` has been read; the terminator itself is not forwarded. True once the whole
// terminator was read; false when a read gets no byte (broken pipe) or a send falls short.
bool pipe_copy_until(PipeSide* source, PipeSide* destination, const char* terminator);

#ifdef __cplusplus
}
#endif
