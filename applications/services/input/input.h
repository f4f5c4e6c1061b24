// SPDX-License-Identifier: Apache-2.0
#pragma once

// The input service: turns key activity (buttons, encoder and slide switch from the co-processor, and keys
// injected by the HTTP API) into timed key events on the hub "input_events".
//
// Every press gets a new sequence number; its Press, Short, Long, Repeat and Release events all carry it.
// Holding a key gives Long after 300 ms and Repeat every 150 ms after that; a release before 300 ms gives
// Short. Subscribers' callbacks run in the service thread "InputSrv" and must only copy the event.

#include <stddef.h>
#include <stdint.h>

#define RECORD_INPUT "input"
#define RECORD_INPUT_EVENTS "input_events"

enum InputKey : uint8_t {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    // One per slide-switch position, in position order.
    InputKeyVorn = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    InputKeyMAX = 12,
};

enum InputType : uint8_t {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    InputTypeMAX = 5,
};

// Where a press came from; every event of the press carries it.
enum InputSequenceSource : uint8_t {
    InputSequenceSourcePhysical = 0, // the device's buttons, encoder and switch
    InputSequenceSourceNetwork = 1,  // injected from outside the device (the HTTP API)
};

// Published by value on "input_events".
struct InputEvent {
    InputKey key;
    InputType type;
    uint8_t sequence_source;  // InputSequenceSource of the press
    uint32_t sequence_number; // the same for every event of one press
};
static_assert(sizeof(InputEvent) == 8);

enum InputButtonMask : uint8_t {
    InputButtonMaskOk = 1,
    InputButtonMaskBack = 2,
    InputButtonMaskStart = 4,
};

enum InputSwitchPosition : uint8_t {
    InputSwitchPositionVorn = 0,
    InputSwitchPositionStatus = 1,
    InputSwitchPositionOff = 2,
    InputSwitchPositionApps = 3,
    InputSwitchPositionSettings = 4,
};

struct InputAbsoluteState {
    uint8_t buttons;                     // InputButtonMask bits of the buttons held now
    InputSwitchPosition switch_position; // the position of the last switch key pressed
};
static_assert(sizeof(InputAbsoluteState) == 2);

struct Input;

// Post a press, a release, or both at once (a complete click) of `key`. Any thread; they only set event
// bits of the service, so a second press of a key that arrives before the service ran counts once.
// A null input or a key out of range is fatal.
void input_key_press(Input* input, InputKey key);
void input_key_release(Input* input, InputKey key);
void input_key_toggle(Input* input, InputKey key);
// The same for keys that arrive from the network: the press and all its events carry
// InputSequenceSourceNetwork. A physical press of the same key merged with it counts as a network one.
void input_key_press_network(Input* input, InputKey key);
void input_key_toggle_network(Input* input, InputKey key);

// The buttons held and the switch position, as the service thread sees them. Threads only (it waits for
// the service without limit); not from the service thread itself.
InputAbsoluteState input_get_absolute_state(Input* input);

// "InputKeyUp" ... "InputKeySettings"; "InputTypePress" ... "InputTypeRepeat". Other values are fatal.
const char* input_get_key_name(InputKey key);
const char* input_get_type_name(InputType type);
