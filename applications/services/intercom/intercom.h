// SPDX-License-Identifier: Apache-2.0
#pragma once

// The intercom: the framed serial link to the network co-processor ("917"). The service thread
// "IntercomSrv" owns the link and publishes itself as the record "intercom" before the first
// synchronisation; the receive thread "IntercomRxSrv" hands each valid frame to the callback registered
// for its channel. Any thread may transmit; frames go out one at a time.
//
// Misuse (a null instance or data pointer, an empty payload, a channel of 16 or more) is fatal.

#include "intercom_frame.h"

#include "core/base.h"
#include "core/pubsub.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define RECORD_INTERCOM "intercom"

typedef enum : uint8_t {
    IntercomChannelInput = 0,        // input events from the co-processor (receive only)
    IntercomChannelWifi = 1,         // Wi-Fi control
    IntercomChannelWifiData = 2,     // Ethernet frames
    IntercomChannelStatusLights = 3, // light commands (send only)
    IntercomChannelCli = 4,          // the co-processor's command line
    IntercomChannelBle = 5,          // Bluetooth LE
    IntercomChannelCryptoBackup = 6, // user-data backup
    IntercomChannelTlsCrypto = 7,    // TLS key operations
    IntercomChannelMatter = 8,       // Matter
    IntercomChannelDebug = 15,       // reserved
    IntercomChannelMax = 16,         // slots in the channel table
} IntercomChannel;

typedef enum : uint8_t {
    IntercomEventTypeError = 0,
    IntercomEventTypeSyncStateChanged = 1,
} IntercomEventType;

// Published on the link's event channel.
typedef struct {
    IntercomEventType type;
    union {
        const char* message; // IntercomEventTypeError: the error's text (static)
        bool is_in_sync;     // IntercomEventTypeSyncStateChanged
    };
} IntercomEvent;

typedef enum : uint8_t {
    IntercomErrorSync = 0,     // "Externally requested sync failed"
    IntercomErrorFraming = 1,  // "Corrupted frame received"
    IntercomErrorTransmit = 2, // "Other side has died"
} IntercomError;

typedef struct Intercom Intercom;

// `data` points into the receive buffer and is valid only during the call.
typedef void (*IntercomRxCallback)(const void* data, size_t data_size, void* context);

#ifdef __cplusplus
extern "C" {
#endif

// Sends `data_size` bytes (non-zero) on `channel`, cut into frames of at most 1019 payload bytes in
// order. `timeout` (ticks, KivoWaitForever allowed) bounds the whole call, which returns as soon as the
// last frame was handed to the link, not when it left. Returns the payload bytes handed over: less than
// `data_size` when the link could not take a frame in time (before the first synchronisation the link
// takes nothing). Threads only, receive callbacks included.
size_t intercom_tx(Intercom* instance, IntercomChannel channel, const void* data, size_t data_size,
                   uint32_t timeout);

// Installs, replaces or (null callback) removes the receive callback of `channel`. Synchronised with the
// receive thread: once this returns, the previous callback is not running and never runs again (unless
// installed again), so its context may be freed. Callbacks run on "IntercomRxSrv" one at a time while
// reception is paused; they copy what they need and return quickly. A callback may call
// intercom_set_rx_callback (any channel, itself included) and intercom_tx. It must not wait for a thread
// that may be inside intercom_set_rx_callback at that moment: that thread waits for the callback to end.
// Threads only.
void intercom_set_rx_callback(Intercom* instance, IntercomChannel channel, IntercomRxCallback callback,
                              void* context);

// The event channel of IntercomEvent values. Lives as long as the service (for ever).
KivoPubSub* intercom_get_pubsub(Intercom* instance);

// Whether the link is synchronised now. Any thread.
bool intercom_is_in_sync(Intercom* instance);

// While disabled, link errors are only logged (the co-processor update holds the co-processor in its boot
// loader meanwhile). Any thread.
void intercom_error_handling_disable(Intercom* instance);
void intercom_error_handling_enable(Intercom* instance);

#ifdef __cplusplus
}
#endif
