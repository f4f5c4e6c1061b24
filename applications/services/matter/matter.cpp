// SPDX-License-Identifier: Apache-2.0
// The Matter service thread: API requests and the co-processor's frames arrive on its two queues.

#include "matter_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <cstring>

namespace {

// The log tag; the timeout test looks for it in the "[E][MatterSrv]" line of the device log.
constexpr const char* kTag = "MatterSrv";

// Runs on the intercom's receive thread: checks the link contract and queues the frame without waiting.
void matter_rx_callback(const void* data, size_t data_size, void* context) {
    auto* matter = static_cast<MatterSrv*>(context);
    // Any size but the 284 bytes of MatterIntercomFrame is fatal (283 and 285 both crash), so
    // every frame queued below can be copied as one whole frame.
    kivo_check(data_size == sizeof(MatterIntercomFrame), "Matter frame of wrong size");
    const uint8_t type = static_cast<const uint8_t*>(data)[0];
    // Only the four types the co-processor sends pass; a type meant for the co-processor, such as
    // Commission (3), or one past the enum (7) is fatal, which is why matter_handle_frame can
    // treat its default case as unreachable.
    kivo_check(type == MatterIntercomFrameTypeSwitchState || type == MatterIntercomFrameTypePairingCodes ||
                   type == MatterIntercomFrameTypeCommissionStatus ||
                   type == MatterIntercomFrameTypeFabricCountUpdate,
               "Matter frame of unexpected type");
    // A zero wait keeps the intercom thread from blocking on a busy service: with
    // MATTER_FRAME_QUEUE_LENGTH (4) frames pending, a fifth is dropped and only logged.
    if (kivo_message_queue_put(matter->frame_queue, data, 0) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Frame queue full, frame of type %u dropped", type);
    }
}

void matter_send(MatterSrv* matter, const MatterIntercomFrame* frame) {
    // Waits for ever for the link; anything short of the full 284 bytes is fatal, so callers never
    // see a partial send.
    const size_t sent =
        intercom_tx(matter->intercom, IntercomChannelMatter, frame, sizeof(*frame), KivoWaitForever);
    kivo_check(sent == sizeof(*frame), "Failed to send data");
}

void matter_send_simple(MatterSrv* matter, MatterIntercomFrameType type, uint8_t value) {
    // Zeroed so every byte of the body after the first stays zero, as the frame layout requires.
    MatterIntercomFrame frame = {};
    frame.type = type;
    frame.body[0] = value;
    matter_send(matter, &frame);
}

void matter_publish(MatterSrv* matter, MatterEventType type, uint8_t value) {
    MatterEvent event = {type, value};
    kivo_pubsub_publish(matter->pubsub, &event);
}

void matter_handle_frame(MatterSrv* matter, const MatterIntercomFrame* frame) {
    switch (frame->type) {
    case MatterIntercomFrameTypeSwitchState:
        // Only a SwitchState frame from the co-processor, a controller's change, is published; the
        // device's own changes in matter_handle_request are sent but not published.
        matter->switch_state = frame->value != 0;
        matter_publish(matter, MatterEventTypeSwitchState, matter->switch_state ? 1 : 0);
        break;
    case MatterIntercomFrameTypeCommissionStatus:
        matter_publish(matter, MatterEventTypeCommissioning, frame->status);
        break;
    case MatterIntercomFrameTypeFabricCountUpdate:
        // Only stored, with no event; matter_is_commissioned reports whether this count is
        // non-zero.
        matter->commissioned_fabrics = frame->fabric_count;
        break;
    case MatterIntercomFrameTypePairingCodes:
        // Codes are wanted only while matter_commission waits for them, and it reads them from the
        // queue itself; any that reach this point were not asked for.
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Pairing codes without a request, dropped");
        break;
    default:
        kivo_crash("Matter frame of unexpected type"); // refused on reception already
    }
}

void matter_frame_callback(void* object, void* context) {
    (void)object;
    auto* matter = static_cast<MatterSrv*>(context);
    MatterIntercomFrame frame = {};
    // The event loop calls this only when the queue holds a frame, so a zero-wait get that fails
    // is fatal.
    kivo_check(kivo_message_queue_get(matter->frame_queue, &frame, 0) == KivoStatusOk);
    matter_handle_frame(matter, &frame);
}

// A text field of the co-processor, read up to its first zero byte or its end.
void matter_copy_text(KivoString* out, const char* field, size_t size) {
    kivo_string_reset(out);
    // The size bound stops at the field's end when the co-processor fills it with no zero byte,
    // e.g. 27 characters in manual_code.
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        kivo_string_push_back(out, field[i]);
    }
}

size_t matter_commission(MatterSrv* matter, KivoString* qr_code, KivoString* manual_code) {
    // Runs on the service thread inside a request, so the event loop is not dispatching; frames
    // are read straight from frame_queue here.
    matter_send_simple(matter, MatterIntercomFrameTypeCommission, 0);
    // Emptied first, so a timeout leaves both texts empty rather than holding the caller's old
    // contents.
    kivo_string_reset(qr_code);
    kivo_string_reset(manual_code);
    const uint32_t timeout = kivo_ms_to_ticks(MATTER_COMMISSIONING_TIMEOUT_MS);
    const uint32_t start = kivo_get_tick();
    for (;;) {
        // Unsigned subtraction keeps elapsed correct across a wrap of the tick counter.
        const uint32_t elapsed = kivo_get_tick() - start;
        MatterIntercomFrame frame = {};
        // Testing elapsed first keeps timeout - elapsed from wrapping to a huge wait; each get
        // waits only for what is left of the one second, so other frames cannot stretch the
        // deadline.
        if (elapsed >= timeout ||
            kivo_message_queue_get(matter->frame_queue, &frame, timeout - elapsed) != KivoStatusOk) {
            kivo_log_print_format(KivoLogLevelError, kTag, "Commissioning response timeout");
            return 0;
        }
        if (frame.type != MatterIntercomFrameTypePairingCodes) {
            // Other frames, such as a commission status, are handled as usual instead of being
            // lost while waiting.
            matter_handle_frame(matter, &frame);
            continue;
        }
        // The codes carry the pairing passcode: they go to the caller only, never to the log.
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Pairing codes received");
        matter_copy_text(qr_code, frame.pairing_codes.qr_code, sizeof(frame.pairing_codes.qr_code));
        matter_copy_text(manual_code, frame.pairing_codes.manual_code,
                         sizeof(frame.pairing_codes.manual_code));
        // The window length is fixed here; the co-processor does not send it.
        return MATTER_COMMISSIONING_WINDOW_S;
    }
}

void matter_handle_request(MatterSrv* matter, MatterApiRequest* request) {
    switch (request->type) {
    case MatterApiRequestTypeGetSwitchState:
        *request->get_switch_state = matter->switch_state;
        break;
    case MatterApiRequestTypeSetSwitchState:
        // Stored before sending, so a later get sees the new state even before the co-processor
        // acts.
        matter->switch_state = request->set_switch_state;
        matter_send_simple(matter, MatterIntercomFrameTypeSwitchState, matter->switch_state ? 1 : 0);
        break;
    case MatterApiRequestTypeSetSwitchStartupMode:
        matter_send_simple(matter, MatterIntercomFrameTypeSwitchStartupMode, request->startup_mode);
        break;
    case MatterApiRequestTypeFactoryReset:
        matter_send_simple(matter, MatterIntercomFrameTypeReset, 0);
        break;
    case MatterApiRequestTypeEnableCommissioning:
        *request->commissioning.window_s =
            matter_commission(matter, request->commissioning.qr_code, request->commissioning.manual_code);
        break;
    case MatterApiRequestTypeIsCommissioned:
        *request->is_commissioned = matter->commissioned_fabrics != 0;
        break;
    default:
        kivo_crash("Unknown Matter request");
    }
}

void matter_request_callback(void* object, void* context) {
    (void)object;
    auto* matter = static_cast<MatterSrv*>(context);
    MatterApiRequest* request = nullptr;
    kivo_check(kivo_message_queue_get(matter->request_queue, &request, 0) == KivoStatusOk);
    matter_handle_request(matter, request);
    // Unlocking releases the caller waiting in matter_call; the request lives on that caller's
    // stack, so it must not be touched after this.
    kivo_api_lock_unlock(request->lock);
}

void matter_call(MatterSrv* matter, MatterApiRequest* request) {
    kivo_check(matter != nullptr);
    // The request and its result pointers live on the caller's stack; waiting on the lock keeps
    // that frame alive until the service thread has answered.
    request->lock = kivo_api_lock_alloc_locked();
    // The queue holds one pointer, so concurrent callers wait here in turn; called from the
    // service thread, this would never return, since that thread is the one that answers.
    kivo_check(kivo_message_queue_put(matter->request_queue, &request, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(request->lock);
}

} // namespace

bool matter_get_switch_state(MatterSrv* matter) {
    bool state = false;
    MatterApiRequest request = {};
    request.type = MatterApiRequestTypeGetSwitchState;
    request.get_switch_state = &state;
    matter_call(matter, &request);
    return state;
}

void matter_set_switch_state(MatterSrv* matter, bool state) {
    MatterApiRequest request = {};
    request.type = MatterApiRequestTypeSetSwitchState;
    request.set_switch_state = state;
    matter_call(matter, &request);
}

void matter_set_switch_startup_mode(MatterSrv* matter, MatterSwitchStartupMode mode) {
    // MatterSwitchStartupModeLast (3) is itself a valid mode.
    kivo_check(mode <= MatterSwitchStartupModeLast);
    MatterApiRequest request = {};
    request.type = MatterApiRequestTypeSetSwitchStartupMode;
    request.startup_mode = mode;
    matter_call(matter, &request);
}

void matter_factory_reset(MatterSrv* matter) {
    MatterApiRequest request = {};
    request.type = MatterApiRequestTypeFactoryReset;
    matter_call(matter, &request);
}

size_t matter_enable_commissioning(MatterSrv* matter, KivoString* qr_code, KivoString* manual_code) {
    kivo_check(qr_code != nullptr && manual_code != nullptr);
    size_t window_s = 0;
    MatterApiRequest request = {};
    request.type = MatterApiRequestTypeEnableCommissioning;
    request.commissioning.qr_code = qr_code;
    request.commissioning.manual_code = manual_code;
    request.commissioning.window_s = &window_s;
    matter_call(matter, &request);
    return window_s;
}

bool matter_is_commissioned(MatterSrv* matter) {
    bool commissioned = false;
    MatterApiRequest request = {};
    request.type = MatterApiRequestTypeIsCommissioned;
    request.is_commissioned = &commissioned;
    matter_call(matter, &request);
    return commissioned;
}

KivoPubSub* matter_get_pubsub(MatterSrv* matter) {
    kivo_check(matter != nullptr);
    return matter->pubsub;
}

int32_t matter_srv(void* context) {
    (void)context;
    auto* matter = static_cast<MatterSrv*>(kivo_malloc(sizeof(MatterSrv)));
    matter->event_loop = kivo_event_loop_alloc();
    matter->frame_queue = kivo_message_queue_alloc(MATTER_FRAME_QUEUE_LENGTH, sizeof(MatterIntercomFrame));
    // Holds a pointer to the caller's MatterApiRequest, not a copy of it.
    matter->request_queue = kivo_message_queue_alloc(1, sizeof(MatterApiRequest*));
    kivo_event_loop_subscribe_message_queue(matter->event_loop, matter->frame_queue, KivoEventLoopEventIn,
                                            matter_frame_callback, matter);
    kivo_event_loop_subscribe_message_queue(matter->event_loop, matter->request_queue, KivoEventLoopEventIn,
                                            matter_request_callback, matter);
    matter->pubsub = kivo_pubsub_alloc();
    matter->intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
    // Set only after both queues exist, since the callback writes into frame_queue.
    intercom_set_rx_callback(matter->intercom, IntercomChannelMatter, matter_rx_callback, matter);

    // Published only once the queues, pubsub and intercom are ready, so whoever opens the record
    // finds a working service; the loop then runs for ever.
    kivo_record_create(RECORD_MATTER, matter);
    kivo_event_loop_run(matter->event_loop);
    return 0;
}
