// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the input service: its state, the co-processor's input frame and the request messages.

#include "input.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/message_queue.h"
#include "core/pubsub.h"

#include <stddef.h>
#include <stdint.h>

#define TAG_INPUT "InputSrv"

// Key activity travels as custom events of the service's loop: bit k is a press of key k, bit 12 + k a
// release.
#define INPUT_EVENT_PRESS(key) (1UL << (key))
#define INPUT_EVENT_RELEASE(key) (1UL << (InputKeyMAX + (key)))

constexpr uint32_t kInputPressPeriodTicks = 150;
constexpr uint8_t kInputLongPressPeriods = 2; // periods held before Long; later periods give Repeat
constexpr uint32_t kInputRequestQueueLength = 4;

// ---- Co-processor frame (intercom input channel, exactly 4 bytes, little-endian) --------------------

enum InputDevice : uint8_t {
    InputDeviceButton = 0,
    InputDeviceSwitch = 1,
    InputDeviceEncoder = 2,
};

enum InputButton : uint8_t {
    InputButtonOk = 0,
    InputButtonBack = 1,
    InputButtonStart = 2,
};

enum InputAction : uint8_t {
    InputActionPress = 0,
    InputActionRelease = 1,
};

struct __attribute__((packed)) InputCommonEvent {
    InputDevice device;
    uint8_t reserved;
    union __attribute__((packed)) {
        struct __attribute__((packed)) {
            InputButton button;
            InputAction action;
        };
        InputSwitchPosition switch_position;
        int16_t encoder_delta;
    };
};
static_assert(sizeof(InputCommonEvent) == 4);

// ---- Service state ----------------------------------------------------------------------------------

struct InputPinState {
    KivoEventLoopTimer* press_timer; // periodic, kInputPressPeriodTicks while the key is held
    uint32_t sequence;               // sequence number of the current press
    InputKey key;
    uint8_t press_counter;      // timer periods elapsed in the current press
    InputSequenceSource source; // of the current press
    Input* input;
};

struct Input {
    // Hubs
    KivoPubSub* event_pubsub; // also the record "input_events"
    // Loop
    KivoEventLoop* event_loop;
    KivoMessageQueue* request_queue; // InputRequest* of waiting callers
    // State
    InputPinState pin_states[InputKeyMAX];
    volatile uint32_t sequence; // last sequence number handed out; the first press gets 1
    uint32_t network_presses;   // bit k: the next press of key k came from the network (atomic access)
    InputAbsoluteState absolute_state;
};

enum InputRequestType : uint8_t {
    InputRequestTypeGetAbsState = 0,
};

// Lives on the caller's stack; the queue carries a pointer to it.
struct InputRequest {
    KivoApiLock api_lock;
    InputRequestType type;
    InputAbsoluteState absolute_state; // answer of InputRequestTypeGetAbsState
};
