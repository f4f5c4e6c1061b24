// SPDX-License-Identifier: Apache-2.0
#pragma once

// Event loop: one per thread. It sleeps on one notification word of its thread and wakes when a subscribed
// object becomes ready, a timer request is made, a deferred call is queued, a custom event is posted or it
// is told to stop; between these it fires its timers and an optional periodic tick. Every callback runs in
// the loop's thread, one at a time. Functions marked "loop thread only" crash when called from elsewhere.

#include "core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoEventLoopEventIn = 0x1,   // readable: message waiting, bytes available, count > 0, a flag set
    KivoEventLoopEventOut = 0x2,  // writable: free slot, free space, count below maximum, flags not all set
    KivoEventLoopEventMask = 0x3, // the direction bits
    KivoEventLoopEventFlagEdge = 0x4, // once per notification instead of while the level holds
    KivoEventLoopEventFlagOnce = 0x8, // unsubscribed automatically at the first call
} KivoEventLoopEvent;

typedef enum {
    KivoEventLoopFlagEvent = 0x1,
    KivoEventLoopFlagStop = 0x2,
    KivoEventLoopFlagTimer = 0x4,
    KivoEventLoopFlagPending = 0x8,
    KivoEventLoopFlagCustom = 0x10,
} KivoEventLoopFlag;

#define KivoEventLoopFlagAll                                                                                 \
    (KivoEventLoopFlagEvent | KivoEventLoopFlagStop | KivoEventLoopFlagTimer | KivoEventLoopFlagPending |    \
     KivoEventLoopFlagCustom)

typedef enum {
    KivoEventLoopStateStopped = 0,
    KivoEventLoopStateRunning = 1,
} KivoEventLoopState;

typedef enum {
    KivoEventLoopProcessStatusComplete = 0,
    KivoEventLoopProcessStatusIncomplete = 1,
    KivoEventLoopProcessStatusFreeLater = 2,
} KivoEventLoopProcessStatus;

typedef struct KivoEventLoop KivoEventLoop;
typedef struct KivoMessageQueue KivoMessageQueue;
typedef struct KivoStreamBuffer KivoStreamBuffer;
typedef struct KivoSemaphore KivoSemaphore;
typedef struct KivoEventFlag KivoEventFlag;

typedef void (*KivoEventLoopEventCallback)(void* object, void* context);
typedef void (*KivoEventLoopPendingCallback)(void* context);
typedef void (*KivoEventLoopTickCallback)(void* context);
typedef void (*KivoEventLoopCustomCallback)(uint32_t events, void* context);

// Owned by the calling thread; installs the loop's exit-signal handler when the thread has none.
KivoEventLoop* kivo_event_loop_alloc(void);
// Loop thread only; the loop must be stopped with every object unsubscribed and every timer freed.
void kivo_event_loop_free(KivoEventLoop* loop);
// Loop thread only; runs until stopped.
void kivo_event_loop_run(KivoEventLoop* loop);
// From any thread or interrupt.
void kivo_event_loop_stop(KivoEventLoop* loop);

// Loop thread only. One subscription per object per loop; one loop per direction of an object.
void kivo_event_loop_subscribe_message_queue(KivoEventLoop* loop, KivoMessageQueue* queue,
                                             KivoEventLoopEvent event, KivoEventLoopEventCallback callback,
                                             void* context);
void kivo_event_loop_subscribe_stream_buffer(KivoEventLoop* loop, KivoStreamBuffer* buffer,
                                             KivoEventLoopEvent event, KivoEventLoopEventCallback callback,
                                             void* context);
void kivo_event_loop_subscribe_semaphore(KivoEventLoop* loop, KivoSemaphore* semaphore,
                                         KivoEventLoopEvent event, KivoEventLoopEventCallback callback,
                                         void* context);
void kivo_event_loop_subscribe_event_flag(KivoEventLoop* loop, KivoEventFlag* flag, KivoEventLoopEvent event,
                                          KivoEventLoopEventCallback callback, void* context);
void kivo_event_loop_unsubscribe(KivoEventLoop* loop, void* object);
bool kivo_event_loop_is_subscribed(KivoEventLoop* loop, void* object);

// Loop thread only: runs the call after the current callback has returned.
void kivo_event_loop_pend_callback(KivoEventLoop* loop, KivoEventLoopPendingCallback callback, void* context);

// From any thread or interrupt: adds bits and wakes the loop.
void kivo_event_loop_set_custom_event(KivoEventLoop* loop, uint32_t events);
// Loop thread only.
void kivo_event_loop_set_custom_event_callback(KivoEventLoop* loop, KivoEventLoopCustomCallback callback,
                                               void* context);

// Loop thread only: a null callback switches the tick off; otherwise the interval must be non-zero.
void kivo_event_loop_tick_set(KivoEventLoop* loop, uint32_t interval, KivoEventLoopTickCallback callback,
                              void* context);

#ifdef __cplusplus
}
#endif
