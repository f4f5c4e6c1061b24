// SPDX-License-Identifier: Apache-2.0
// The input service thread: key activity arrives as custom events of its loop and leaves as timed key
// events on the hub; one periodic timer per key measures how long it is held.

#include "input_i.h"

#include "applications_entries.h"
#include "intercom.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <cstring>

namespace {

// Indexed by InputKey value, so the order must follow the enum. The CLI matches these exact
// strings when it parses key names.
const char* const kKeyNames[InputKeyMAX] = {
    "InputKeyUp",    "InputKeyDown", "InputKeyRight",  "InputKeyLeft", "InputKeyOk",   "InputKeyBack",
    "InputKeyStart", "InputKeyVorn", "InputKeyCustom", "InputKeyOff",  "InputKeyApps", "InputKeySettings",
};

// Indexed by InputType value, so the order must follow that enum.
const char* const kTypeNames[InputTypeMAX] = {
    "InputTypePress", "InputTypeRelease", "InputTypeShort", "InputTypeLong", "InputTypeRepeat",
};

// Bits are ORed into the loop's pending set. Bits posted before the loop runs therefore arrive
// together in one input_custom_event_callback call.
void input_post(Input* input, uint32_t events) {
    kivo_check(input);
    kivo_event_loop_set_custom_event(input->event_loop, events);
}

void input_publish(Input* input, const InputPinState* pin, InputType type) {
    InputEvent event = {};
    event.key = pin->key;
    event.type = type;
    event.sequence_source = pin->source;
    event.sequence_number = pin->sequence;
    kivo_pubsub_publish(input->event_pubsub, &event);
}

// Only Ok, Back and Start have mask bits: a Press sets the bit and any other type clears it. A
// switch key changes the position only on Press; for example, InputKeyApps (10) minus InputKeyVorn
// (7) gives 3, which is InputSwitchPositionApps. A switch key's release, and any direction key,
// leaves the state as it is.
void input_update_absolute_state(Input* input, InputKey key, InputType type) {
    uint8_t mask = 0;
    switch (key) {
    case InputKeyOk:
        mask = InputButtonMaskOk;
        break;
    case InputKeyBack:
        mask = InputButtonMaskBack;
        break;
    case InputKeyStart:
        mask = InputButtonMaskStart;
        break;
    default:
        break;
    }
    if (mask != 0) {
        if (type == InputTypePress) {
            input->absolute_state.buttons |= mask;
        } else {
            input->absolute_state.buttons &= static_cast<uint8_t>(~mask);
        }
    } else if (key >= InputKeyVorn && type == InputTypePress) {
        input->absolute_state.switch_position = static_cast<InputSwitchPosition>(key - InputKeyVorn);
    }
}

void input_on_press(Input* input, InputPinState* pin) {
    const uint32_t bit = 1UL << pin->key;
    // The fetch-and clears the key's network mark and returns the old bits in one step. Each mark
    // is therefore consumed by exactly one press, and a later press without a new mark reads
    // Physical.
    const bool network = (__atomic_fetch_and(&input->network_presses, ~bit, __ATOMIC_ACQ_REL) & bit) != 0;
    pin->source = network ? InputSequenceSourceNetwork : InputSequenceSourcePhysical;
    // The counter changes only here, on the service thread. The first press gets 1, and each later
    // press gets the next number, wrapping as a uint32_t.
    input->sequence = input->sequence + 1;
    pin->sequence = input->sequence;
    // While the key stays down, this periodic timer drives Long and Repeat through
    // input_press_timer_callback.
    kivo_event_loop_timer_start(pin->press_timer, kInputPressPeriodTicks);
    input_update_absolute_state(input, pin->key, InputTypePress);
    input_publish(input, pin, InputTypePress);
}

void input_on_release(Input* input, InputPinState* pin) {
    // Stopping the timer before anything else means no Long or Repeat can follow this release.
    kivo_event_loop_timer_stop(pin->press_timer);
    // A release before the second timer period gives Short. Once Long has been published (counter
    // at 2), no Short follows. The counter is then reset so the next press starts from 0.
    if (pin->press_counter < kInputLongPressPeriods) {
        input_publish(input, pin, InputTypeShort);
    }
    pin->press_counter = 0;
    input_update_absolute_state(input, pin->key, InputTypeRelease);
    input_publish(input, pin, InputTypeRelease);
}

// Keys are walked in index order, and for each key the press bit is handled before the release
// bit. A toggle (both bits set) therefore yields Press, Short and Release in that order, with
// press_counter still 0.
void input_custom_event_callback(uint32_t events, void* context) {
    Input* input = static_cast<Input*>(context);
    for (uint8_t key = 0; key < InputKeyMAX; ++key) {
        InputPinState* pin = &input->pin_states[key];
        if ((events & INPUT_EVENT_PRESS(key)) != 0) {
            input_on_press(input, pin);
        }
        if ((events & INPUT_EVENT_RELEASE(key)) != 0) {
            input_on_release(input, pin);
        }
    }
}

void input_press_timer_callback(void* context) {
    InputPinState* pin = static_cast<InputPinState*>(context);
    // Tick 1 publishes nothing and tick 2 publishes Long. Tick 3 clamps the counter back to 2 and
    // publishes Repeat, so every later tick repeats. The clamp keeps the uint8_t counter from
    // overflowing on long holds.
    pin->press_counter++;
    if (pin->press_counter == kInputLongPressPeriods) {
        input_publish(pin->input, pin, InputTypeLong);
    } else if (pin->press_counter > kInputLongPressPeriods) {
        pin->press_counter = kInputLongPressPeriods;
        input_publish(pin->input, pin, InputTypeRepeat);
    }
}

// Runs on the service thread for each queued request pointer. The zero-timeout get is expected to
// succeed because the loop calls in only when the queue has data.
void input_request_callback(void* object, void* context) {
    (void)object;
    Input* input = static_cast<Input*>(context);
    InputRequest* request = nullptr;
    kivo_check(kivo_message_queue_get(input->request_queue, &request, 0) == KivoStatusOk);
    switch (request->type) {
    case InputRequestTypeGetAbsState:
        request->absolute_state = input->absolute_state;
        break;
    default:
        kivo_crash("Unknown input request");
    }
    // Unlocking releases the caller, whose stack holds the request, so this must be the last
    // access to request.
    kivo_api_lock_unlock(request->api_lock);
}

// Receive callback of the intercom input channel; runs in the intercom's receive thread. A frame that is
// not 4 bytes long, or names a button, action or switch position that does not exist, breaks the
// co-processor's protocol and is fatal; a device value this firmware does not know is ignored.
void input_intercom_rx_callback(const void* data, size_t data_size, void* context) {
    Input* input = static_cast<Input*>(context);
    kivo_check(data != nullptr && data_size == sizeof(InputCommonEvent), "Bad input frame size");
    InputCommonEvent frame;
    // Copying into a local keeps later reads of the packed fields off the receive buffer.
    std::memcpy(&frame, data, sizeof(frame));

    switch (frame.device) {
    case InputDeviceButton: {
        kivo_check(frame.button <= InputButtonStart, "Bad input button");
        kivo_check(frame.action <= InputActionRelease, "Bad input action");
        // Buttons map in order onto the keys from Ok: InputButtonBack (1) gives InputKeyOk (4) + 1
        // = InputKeyBack (5).
        const InputKey key = static_cast<InputKey>(InputKeyOk + static_cast<uint8_t>(frame.button));
        if (frame.action == InputActionPress) {
            input_key_press(input, key);
        } else {
            input_key_release(input, key);
        }
        break;
    }
    case InputDeviceSwitch:
        kivo_check(frame.switch_position <= InputSwitchPositionSettings, "Bad switch position");
        // Positions map onto the keys from InputKeyVorn: InputSwitchPositionSettings (4) gives 7 +
        // 4 = InputKeySettings (11). A toggle is posted because the frame carries only the new
        // position.
        input_key_toggle(input,
                         static_cast<InputKey>(InputKeyVorn + static_cast<uint8_t>(frame.switch_position)));
        break;
    // An encoder_delta of zero or below is sent as Down.
    case InputDeviceEncoder:
        // One click per frame, whatever the number of detents it reports.
        input_key_toggle(input, frame.encoder_delta > 0 ? InputKeyUp : InputKeyDown);
        break;
    default:
        // A device this firmware does not know: ignored.
        break;
    }
}

// Each pin's timer gets the pin as its context, which is how the timer callback reaches both its
// key and the service through pin->input. The custom event callback is registered only after every
// pin has its timer.
Input* input_alloc(void) {
    Input* input = static_cast<Input*>(kivo_malloc(sizeof(Input)));
    input->event_pubsub = kivo_pubsub_alloc();
    input->event_loop = kivo_event_loop_alloc();
    input->request_queue = kivo_message_queue_alloc(kInputRequestQueueLength, sizeof(InputRequest*));
    kivo_event_loop_subscribe_message_queue(input->event_loop, input->request_queue, KivoEventLoopEventIn,
                                            input_request_callback, input);
    kivo_record_create(RECORD_INPUT_EVENTS, input->event_pubsub);
    for (uint8_t key = 0; key < InputKeyMAX; ++key) {
        InputPinState* pin = &input->pin_states[key];
        pin->key = static_cast<InputKey>(key);
        pin->input = input;
        pin->press_timer = kivo_event_loop_timer_alloc(input->event_loop, input_press_timer_callback,
                                                       KivoEventLoopTimerTypePeriodic, pin);
    }
    kivo_event_loop_set_custom_event_callback(input->event_loop, input_custom_event_callback, input);
    return input;
}

} // namespace

// This only posts a bit. The press itself is handled later, in the service loop, by
// input_on_press.
void input_key_press(Input* input, InputKey key) {
    kivo_check(key < InputKeyMAX);
    input_post(input, INPUT_EVENT_PRESS(key));
}

void input_key_release(Input* input, InputKey key) {
    kivo_check(key < InputKeyMAX);
    input_post(input, INPUT_EVENT_RELEASE(key));
}

void input_key_toggle(Input* input, InputKey key) {
    kivo_check(key < InputKeyMAX);
    input_post(input, INPUT_EVENT_PRESS(key) | INPUT_EVENT_RELEASE(key));
}

// The mark is set before the event bit, so the service never sees the press without it.
void input_key_press_network(Input* input, InputKey key) {
    kivo_check(input);
    kivo_check(key < InputKeyMAX);
    __atomic_fetch_or(&input->network_presses, 1UL << key, __ATOMIC_ACQ_REL);
    input_post(input, INPUT_EVENT_PRESS(key));
}

void input_key_toggle_network(Input* input, InputKey key) {
    kivo_check(input);
    kivo_check(key < InputKeyMAX);
    __atomic_fetch_or(&input->network_presses, 1UL << key, __ATOMIC_ACQ_REL);
    input_post(input, INPUT_EVENT_PRESS(key) | INPUT_EVENT_RELEASE(key));
}

InputAbsoluteState input_get_absolute_state(Input* input) {
    kivo_check(input);
    InputRequest request = {};
    request.api_lock = kivo_api_lock_alloc_locked();
    request.type = InputRequestTypeGetAbsState;
    InputRequest* pointer = &request;
    // Waits without limit for room in the queue. Only the pointer to the request on this stack is
    // queued.
    kivo_check(kivo_message_queue_put(input->request_queue, &pointer, KivoWaitForever) == KivoStatusOk);
    // Returns after input_request_callback unlocks, and this call also frees the lock. Only then
    // is absolute_state filled in.
    kivo_api_lock_wait_unlock_and_free(request.api_lock);
    return request.absolute_state;
}

const char* input_get_key_name(InputKey key) {
    kivo_check(key < InputKeyMAX);
    return kKeyNames[key];
}

const char* input_get_type_name(InputType type) {
    kivo_check(type < InputTypeMAX);
    return kTypeNames[type];
}

// The intercom callback is set before the "input" record exists, so frames may post events before
// other threads can open the service. The loop run then blocks, and 0 is returned only if it ends.
int32_t input_srv(void* context) {
    (void)context;
    Input* input = input_alloc();

    Intercom* intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
    intercom_set_rx_callback(intercom, IntercomChannelInput, input_intercom_rx_callback, input);

    kivo_record_create(RECORD_INPUT, input);
    kivo_event_loop_run(input->event_loop);
    return 0;
}
