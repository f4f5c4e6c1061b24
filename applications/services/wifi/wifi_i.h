// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "wifi.h"
#include "wifi_frame.h"

#include "intercom.h"
#include "storage.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/message_queue.h"
#include "core/semaphore.h"

#include <stddef.h>
#include <stdint.h>

#define WIFI_RESPONSE_QUEUE_LENGTH 3
#define WIFI_INIT_DELAY_MS 250
#define WifiEventRequest (1U << 0)

// One request to the radio: from a blocking caller (with a lock) or scheduled by the service itself.
struct WifiMessage {
    WifiRequestType request_type;
    WifiStatus* status; // where the blocking caller wants the result; null for the service's own
    union {
        struct {
            WifiCredentials credentials;
            WifiIpConfig ip_config;
        } connect;
        struct {
            WifiScanResult* data;
            size_t* count;
            size_t max_count;
        } scan;
    };
    KivoApiLock lock; // null for the service's own requests
};

// What the address wait belongs to.
enum WifiAddressWait : uint8_t {
    WifiAddressWaitNone,
    WifiAddressWaitConnect,
    WifiAddressWaitReconnect,
};

struct Wifi {
    // Loop
    KivoEventLoop* event_loop;
    KivoMessageQueue* response_queue; // WIFI_RESPONSE_SIZE bytes each
    KivoSemaphore* api_semaphore;     // one request at a time
    // Timers
    KivoEventLoopTimer* init_timer;     // the radio's start-up delay before Init
    KivoEventLoopTimer* response_timer; // the limit on the radio's answer
    KivoEventLoopTimer* address_timer;  // the limit on a dynamic address
    // Records
    Intercom* intercom;
    Storage* storage;
    // State
    KivoState* state; // WifiInfo
    WifiMessage api_message;
    bool in_progress; // api_message was sent and awaits its answer
    WifiAddressWait address_wait;
    uint8_t hw_address[6];
    uint8_t request[WIFI_REQUEST_SIZE];
};
