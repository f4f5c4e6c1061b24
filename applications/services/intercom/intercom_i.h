// SPDX-License-Identifier: Apache-2.0
#pragma once

// The intercom service object and the link's constants (service private).

#include "intercom.h"

#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/mutex.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <kivo_hal_serial.h>

#include <atomic>

#define TAG_INTERCOM "IntercomSrv"

inline constexpr uint32_t kIntercomBaudRate = 11250000;
inline constexpr uint32_t kIntercomRxThreadStack = 2048;
inline constexpr uint32_t kIntercomTxTimeoutMs = 1000;
inline constexpr uint32_t kIntercomInitialSyncRetryMs = 500;
inline constexpr uint32_t kIntercomSyncSettleMs = 100;
inline constexpr uint32_t kIntercomSyncSequenceLimitMs = 1000;
inline constexpr uint32_t kIntercomSyncByteTimeoutMs = 1000;
inline constexpr uint32_t kIntercomSyncRequestPulseUs = 10;
inline constexpr uint32_t kIntercomUnrecoverableRepeatMs = 5000;

typedef enum : uint32_t {
    IntercomCustomEventSyncRequested = 1,
    IntercomCustomEventFrameSent = 2,
    IntercomCustomEventDataAvailable = 4,
} IntercomCustomEvent;

typedef enum : uint32_t {
    IntercomThreadFlagFrameReceived = 1,
    IntercomThreadFlagSyncStarted = 2,
    IntercomThreadFlagSyncFinished = 4,
} IntercomThreadFlag;

typedef struct {
    uint8_t leader;
    uint32_t interval; // milliseconds between polls
    bool repeat_leader;
} IntercomSyncSequence;

typedef struct {
    IntercomRxCallback rx_callback;
    void* callback_context;
} IntercomChannelData;

struct Intercom {
    KivoThread* rx_thread;         // "IntercomRxSrv"
    KivoSemaphore* sync_semaphore; // max 1, initially 0: the receive thread acknowledges a sync step
    KivoEventLoop* event_loop;     // the service thread's
    KivoSemaphore* tx_semaphore;   // max 1, initially 0: the transmit slot, free while in sync and idle
    KivoEventLoopTimer* tx_timer;  // one-shot: a frame that never completes
    KivoHalSerialHandle* serial;   // USART1
    KivoPubSub* pubsub;            // IntercomEvent values
    bool is_initial_sync_done;     // service thread only
    // Written by the co-processor updater's thread, read by both link threads.
    std::atomic<bool> error_handling_disabled;
    std::atomic<bool> is_in_sync;
    // Guarded by rx_callback_mutex (recursive: a callback may change slots itself).
    IntercomChannelData channels[IntercomChannelMax];
    KivoMutex* rx_callback_mutex;
    KivoThreadId rx_thread_id;
    bool rx_paused_for_sync; // receive thread only: a synchronisation has stopped reception
    IntercomFrame tx_frame;  // owned by the holder of the transmit slot until the frame is sent
    IntercomFrame rx_frame;  // owned by the receive DMA while armed, else by the receive thread
};

Intercom* intercom_alloc(void);
bool intercom_try_sync(Intercom* intercom);
void intercom_sync_request(Intercom* intercom);
void intercom_error_handler(IntercomError error, Intercom* intercom);
const char* intercom_error_get_message(IntercomError error);
void intercom_dump_frame(const IntercomFrame* frame);
