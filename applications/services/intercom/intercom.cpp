// SPDX-License-Identifier: Apache-2.0
// The intercom service: the service thread runs the link (synchronisation, transmission, the transmit
// watchdog), the receive thread validates frames and calls the channels' callbacks.

#include "intercom_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <kivo_hal_gpio.h>
#include <kivo_hal_nvm.h>
#include <kivo_hal_power.h>

#include <new>
#include <string.h>

namespace {

// Runs a framed serial link to the co-processor with two threads. The service thread pulses the
// sync request line and synchronises, retrying until that works. It then runs an event loop that
// sends frames, times each one with a watchdog and serves sync requests the co-processor raises on
// the GPIO interrupt. The receive thread wakes on thread flags from the DMA receive callback,
// checks each frame and calls the channel's callback under a mutex. tx_semaphore is the single
// transmit slot for all senders and is also held through a synchronisation, during which
// sync_semaphore paces a handshake that stops and restarts reception.
constexpr IntercomSyncSequence intercom_sync_sequences[] = {
    {0x55, 5, true},
    {0xAA, 1, false},
};

// ---- Events and errors ------------------------------------------------------------------------------------

void intercom_publish_sync_state_change(Intercom* intercom, bool is_in_sync) {
    // Publishes every change into sync, but a drop only when the link was in sync, so repeated
    // errors do not send repeated out-of-sync events.
    if (is_in_sync || intercom->is_in_sync.load()) {
        IntercomEvent event{};
        event.type = IntercomEventTypeSyncStateChanged;
        event.is_in_sync = is_in_sync;
        kivo_pubsub_publish(intercom->pubsub, &event);
    }
    intercom->is_in_sync.store(is_in_sync);
}

// Never returns: the calling thread stays here, republishing the error and logging it every
// kIntercomUnrecoverableRepeatMs.
[[noreturn]] void intercom_unrecoverable_error(Intercom* intercom, const char* message) {
    for (;;) {
        IntercomEvent event{};
        event.type = IntercomEventTypeError;
        event.message = message;
        kivo_pubsub_publish(intercom->pubsub, &event);
        kivo_log_print_format(KivoLogLevelError, TAG_INTERCOM, "%s", message);
        kivo_delay_ms(kIntercomUnrecoverableRepeatMs);
    }
}

// ---- Interrupts -------------------------------------------------------------------------------------------

void intercom_serial_tx_callback(KivoHalSerialTxEvent event, void* context) {
    Intercom* intercom = static_cast<Intercom*>(context);
    if (event == KivoHalSerialTxEventComplete) {
        // Only signals the event loop; releasing the transmit slot and stopping the watchdog
        // happen in intercom_custom_event_callback.
        kivo_event_loop_set_custom_event(intercom->event_loop, IntercomCustomEventFrameSent);
    }
}

void intercom_serial_rx_callback(KivoHalSerialRxEvent event, size_t size, void* context) {
    Intercom* intercom = static_cast<Intercom*>(context);
    (void)size;
    if (event == KivoHalSerialRxEventComplete) {
        // The size is ignored because reception is only armed for a whole IntercomFrame, so
        // completion means rx_frame is full.
        kivo_thread_flags_set(intercom->rx_thread_id, IntercomThreadFlagFrameReceived);
    }
}

// One-shot until the next successful synchronisation attaches it again.
void intercom_gpio_irq_callback(void* context) {
    Intercom* intercom = static_cast<Intercom*>(context);
    kivo_hal_gpio_remove_int_callback(&gpio_917_irq);
    kivo_event_loop_set_custom_event(intercom->event_loop, IntercomCustomEventSyncRequested);
}

// ---- Receive thread ---------------------------------------------------------------------------------------

void intercom_rx_arm(Intercom* intercom) {
    // rx_frame is the DMA target; intercom_rx_deliver reads it in place, before reception is armed
    // again.
    kivo_hal_serial_dma_rx(intercom->serial, reinterpret_cast<uint8_t*>(&intercom->rx_frame),
                           sizeof(intercom->rx_frame));
}

void intercom_rx_deliver(Intercom* intercom) {
    const IntercomFrame* frame = &intercom->rx_frame;
    // A corrupt frame goes to the error handler, which dumps it and, unless error handling is
    // disabled, never returns.
    if (!intercom_frame_is_valid(frame)) {
        intercom_error_handler(IntercomErrorFraming, intercom);
        return;
    }
    // The channel comes from the co-processor: out of range is dropped, never used as an index.
    const uint8_t channel = frame->channel;
    if (channel >= IntercomChannelMax) {
        return;
    }
    // Held across the call, so a callback that was removed (and its context freed) never runs late.
    kivo_check(kivo_mutex_acquire(intercom->rx_callback_mutex, KivoWaitForever) == KivoStatusOk);
    const IntercomChannelData slot = intercom->channels[channel];
    if (slot.rx_callback != nullptr) {
        // The mutex is recursive, so the callback may itself call intercom_set_rx_callback on this
        // thread without deadlock.
        slot.rx_callback(frame->data, frame->data_size, slot.callback_context);
    }
    kivo_check(kivo_mutex_release(intercom->rx_callback_mutex) == KivoStatusOk);
}

// The receive thread's part of a synchronisation. `in_callback`: called from intercom_tx inside a receive
// callback, where reception is paused anyway and the frame path arms it again once the callback returns.
void intercom_rx_serve_sync_flags(Intercom* intercom, uint32_t flags, bool in_callback) {
    if ((flags & IntercomThreadFlagSyncStarted) != 0) {
        // Stops DMA before the service thread starts sending sync bytes; rx_paused_for_sync keeps
        // the frame path from arming reception again until the sync ends.
        kivo_hal_serial_dma_rx_stop(intercom->serial);
        intercom->rx_paused_for_sync = true;
        // This release lets intercom_rx_thread_handshake return, so the service thread goes on
        // only after reception has stopped.
        kivo_check(kivo_semaphore_release(intercom->sync_semaphore) == KivoStatusOk);
    }
    if ((flags & IntercomThreadFlagSyncFinished) != 0) {
        intercom->rx_paused_for_sync = false;
        if (!in_callback) {
            intercom_rx_arm(intercom);
        }
        kivo_check(kivo_semaphore_release(intercom->sync_semaphore) == KivoStatusOk);
    }
}

int32_t intercom_rx_thread(void* context) {
    Intercom* intercom = static_cast<Intercom*>(context);
    constexpr uint32_t kAll =
        IntercomThreadFlagFrameReceived | IntercomThreadFlagSyncStarted | IntercomThreadFlagSyncFinished;
    for (;;) {
        const uint32_t flags = kivo_thread_flags_wait(kAll, KivoFlagWaitAny, KivoWaitForever);
        kivo_check((flags & KivoFlagError) == 0);
        // Frames are handled before the sync flags of the same wake-up, so a frame already
        // received is delivered before reception stops.
        if ((flags & IntercomThreadFlagFrameReceived) != 0) {
            intercom_rx_deliver(intercom);
            // If a sync started while a callback was sending, reception was stopped inside
            // intercom_tx_slot_take and must stay stopped here.
            if (!intercom->rx_paused_for_sync) {
                intercom_rx_arm(intercom);
            }
        }
        intercom_rx_serve_sync_flags(intercom, flags, false);
    }
}

// ---- Transmission -----------------------------------------------------------------------------------------

// The transmit slot. A receive callback that sends waits on the receive thread, which a synchronisation
// waits for too (the service thread holds the slot meanwhile): there the wait also serves the
// synchronisation's requests, a tick at a time.
KivoStatus intercom_tx_slot_take(Intercom* intercom, uint32_t timeout) {
    // Threads other than the receive thread just wait on the slot.
    if (kivo_thread_get_current_id() != intercom->rx_thread_id) {
        return kivo_semaphore_acquire(intercom->tx_semaphore, timeout);
    }
    const uint32_t start = kivo_get_tick();
    for (;;) {
        // Polls the sync flags without waiting; a result with KivoFlagError set is not served.
        const uint32_t flags = kivo_thread_flags_wait(
            IntercomThreadFlagSyncStarted | IntercomThreadFlagSyncFinished, KivoFlagWaitAny, 0);
        if ((flags & KivoFlagError) == 0) {
            intercom_rx_serve_sync_flags(intercom, flags, true);
        }
        // Waits one tick at a time so sync flags keep being served; once the timeout has passed,
        // one last try uses 0. With a timeout of 3, it tries with 1 tick until 3 ticks have
        // elapsed, then makes one non-waiting try and returns ErrorTimeout.
        uint32_t slice = 1;
        if (timeout != KivoWaitForever) {
            const uint32_t elapsed = kivo_get_tick() - start;
            slice = elapsed >= timeout ? 0 : 1;
        }
        if (kivo_semaphore_acquire(intercom->tx_semaphore, slice) == KivoStatusOk) {
            return KivoStatusOk;
        }
        if (slice == 0) {
            return KivoStatusErrorTimeout;
        }
    }
}

// The watchdog fires when a frame has not finished within kIntercomTxTimeoutMs; that is reported
// as the other side having died.
void intercom_tx_timer_callback(void* context) {
    intercom_error_handler(IntercomErrorTransmit, static_cast<Intercom*>(context));
}

void intercom_custom_event_callback(uint32_t events, void* context) {
    Intercom* intercom = static_cast<Intercom*>(context);
    if ((events & IntercomCustomEventSyncRequested) != 0) {
        (void)intercom_try_sync(intercom); // a failure has been handled inside
    }
    if ((events & IntercomCustomEventFrameSent) != 0) {
        kivo_event_loop_timer_stop(intercom->tx_timer);
        // The slot was held since the sender filled tx_frame, so no sender overwrites tx_frame
        // while DMA is reading it.
        kivo_check(kivo_semaphore_release(intercom->tx_semaphore) == KivoStatusOk);
    }
    if ((events & IntercomCustomEventDataAvailable) != 0) {
        // The watchdog starts before the transfer, so a transfer that never completes still ends
        // in a transmit error.
        kivo_event_loop_timer_start(intercom->tx_timer, kIntercomTxTimeoutMs);
        kivo_hal_serial_dma_tx(intercom->serial, reinterpret_cast<const uint8_t*>(&intercom->tx_frame),
                               sizeof(intercom->tx_frame));
    }
}

// ---- Synchronisation --------------------------------------------------------------------------------------

bool intercom_sync_sequence(Intercom* intercom, const IntercomSyncSequence* sequence) {
    const uint32_t start = kivo_get_tick();
    bool send_leader = true;
    // Each pass sends the leader byte (after the first pass only if repeat_leader), then looks for
    // that same byte coming back, then waits interval ms, for at most
    // kIntercomSyncSequenceLimitMs.
    while (kivo_get_tick() - start < kIntercomSyncSequenceLimitMs) {
        if (send_leader) {
            // A byte that is not sent or finished in time fails the whole sync at once.
            if (kivo_hal_serial_tx(intercom->serial, &sequence->leader, 1, kIntercomSyncByteTimeoutMs) != 1) {
                return false;
            }
            if (!kivo_hal_serial_tx_wait_complete(intercom->serial, kIntercomSyncByteTimeoutMs)) {
                return false;
            }
            send_leader = sequence->repeat_leader;
        }
        // One received byte is read per pass; any byte other than the leader is taken and dropped.
        if (kivo_hal_serial_is_rx_byte_available(intercom->serial) &&
            kivo_hal_serial_rx_byte(intercom->serial) == sequence->leader) {
            return true;
        }
        kivo_delay_ms(sequence->interval);
    }
    return false;
}

bool intercom_sync_serial(Intercom* intercom) {
    // Sequences run in table order and all must succeed; the first failure ends the sync.
    for (const IntercomSyncSequence& sequence : intercom_sync_sequences) {
        if (!intercom_sync_sequence(intercom, &sequence)) {
            return false;
        }
    }
    return true;
}

void intercom_rx_thread_handshake(Intercom* intercom, IntercomThreadFlag flag) {
    // Blocks the service thread until the receive thread has acted on the flag and released
    // sync_semaphore.
    kivo_thread_flags_set(intercom->rx_thread_id, flag);
    kivo_check(kivo_semaphore_acquire(intercom->sync_semaphore, KivoWaitForever) == KivoStatusOk);
}

} // namespace

// ---- Service ----------------------------------------------------------------------------------------------

const char* intercom_error_get_message(IntercomError error) {
    switch (error) {
    case IntercomErrorSync:
        return "Externally requested sync failed";
    case IntercomErrorFraming:
        return "Corrupted frame received";
    case IntercomErrorTransmit:
        return "Other side has died";
    }
    // Reached only for values outside the enumeration.
    return "Unknown error";
}

void intercom_dump_frame(const IntercomFrame* frame) {
    KivoString* text = kivo_string_alloc();
    // Each data byte takes three characters ("%02X "); the 128 extra covers the header and check
    // lines.
    kivo_string_reserve(text, 3 * INTERCOM_FRAME_DATA_SIZE + 128);
    kivo_string_printf(text, "chan : %hhu\r\nsize : %hu\r\ndata : \r\n", frame->channel,
                       static_cast<unsigned short>(frame->data_size));
    for (size_t i = 0; i < INTERCOM_FRAME_DATA_SIZE; ++i) {
        // Starts a new line every 32 bytes.
        if (i > 0 && i % 32 == 0) {
            kivo_string_cat_str(text, "\r\n");
        }
        kivo_string_cat_printf(text, "%02X ", frame->data[i]);
    }
    kivo_string_cat_printf(text, "\r\ncheck: 0x%04X", static_cast<unsigned>(frame->check));
    kivo_log_puts(kivo_string_get_cstr(text));
    kivo_string_free(text);
}

void intercom_error_handler(IntercomError error, Intercom* intercom) {
    if (error == IntercomErrorFraming) {
        // Only framing errors dump, and they dump rx_frame, the frame that failed the check.
        intercom_dump_frame(&intercom->rx_frame);
    }
    // With handling disabled the error is only logged and the caller goes on; for framing, the
    // frame is dropped and reception is armed again.
    if (intercom->error_handling_disabled.load()) {
        kivo_log_print_format(KivoLogLevelError, TAG_INTERCOM, "Intercom error in disabled state: %d",
                              static_cast<int>(error));
        return;
    }
    // Marks the link out of sync before blocking for good.
    intercom_publish_sync_state_change(intercom, false);
    intercom_unrecoverable_error(intercom, intercom_error_get_message(error));
}

Intercom* intercom_alloc(void) {
    // Placement new over kivo_malloc constructs the atomic members. Both semaphores start taken,
    // so senders wait until the first sync releases the transmit slot, as intercom_try_sync's
    // check expects.
    Intercom* intercom = new (kivo_malloc(sizeof(Intercom))) Intercom{};
    intercom->rx_thread =
        kivo_thread_alloc_service("IntercomRxSrv", kIntercomRxThreadStack, intercom_rx_thread, intercom);
    kivo_thread_set_priority(intercom->rx_thread, KivoThreadPriorityNormal);
    intercom->sync_semaphore = kivo_semaphore_alloc(1, 0);
    intercom->event_loop = kivo_event_loop_alloc();
    intercom->tx_semaphore = kivo_semaphore_alloc(1, 0);
    intercom->tx_timer = kivo_event_loop_timer_alloc(intercom->event_loop, intercom_tx_timer_callback,
                                                     KivoEventLoopTimerTypeOnce, intercom);
    intercom->serial = kivo_hal_serial_control_acquire(KivoHalSerialIdUsart1);
    intercom->pubsub = kivo_pubsub_alloc();
    intercom->error_handling_disabled.store(false);
    intercom->rx_callback_mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
    kivo_event_loop_set_custom_event_callback(intercom->event_loop, intercom_custom_event_callback, intercom);
    return intercom;
}

void intercom_sync_request(Intercom* intercom) {
    (void)intercom;
    // Pulls the line low for kIntercomSyncRequestPulseUs as an open-drain output, then returns it
    // to an input, which is how the sync later watches it for falling edges.
    kivo_hal_gpio_init(&gpio_917_irq, KivoHalGpioModeOutputOpenDrain, KivoHalGpioPullNo);
    kivo_hal_gpio_write(&gpio_917_irq, false);
    kivo_delay_us(kIntercomSyncRequestPulseUs);
    kivo_hal_gpio_write(&gpio_917_irq, true);
    kivo_hal_gpio_init(&gpio_917_irq, KivoHalGpioModeInput, KivoHalGpioPullNo);
}

bool intercom_try_sync(Intercom* intercom) {
    // The co-processor asks for a synchronisation only while the link is idle: before the first one the
    // slot has never been free, afterwards nobody may hold it.
    const KivoStatus slot = kivo_semaphore_acquire(intercom->tx_semaphore, 0);
    kivo_check(slot == (intercom->is_initial_sync_done ? KivoStatusOk : KivoStatusErrorResource));

    // Reception stops before any sync byte goes out, because the sync reads the port byte by byte,
    // outside DMA.
    intercom_rx_thread_handshake(intercom, IntercomThreadFlagSyncStarted);

    const bool synced = intercom_sync_serial(intercom);
    if (synced) {
        kivo_hal_gpio_init(&gpio_917_irq, KivoHalGpioModeInterruptFall, KivoHalGpioPullNo);
        kivo_hal_gpio_add_int_callback(&gpio_917_irq, intercom_gpio_irq_callback, intercom);
        // Drops bytes left over from the sync in both directions before frames flow.
        kivo_hal_serial_flush(intercom->serial, KivoHalSerialDirectionBoth);
        intercom_publish_sync_state_change(intercom, true);
        intercom->is_initial_sync_done = true;
        // The pause comes before the slot is released, so no frame goes out right after the sync.
        kivo_delay_ms(kIntercomSyncSettleMs);
        kivo_check(kivo_semaphore_release(intercom->tx_semaphore) == KivoStatusOk);
    } else if (intercom->is_initial_sync_done) {
        intercom_error_handler(IntercomErrorSync, intercom);
    }

    // Runs on success and on any failure that returns, so reception is armed again.
    intercom_rx_thread_handshake(intercom, IntercomThreadFlagSyncFinished);
    return synced;
}

int32_t intercom_srv(void* context) {
    (void)context;
    if (kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug)) {
        kivo_hal_power_reset_917(false);
        kivo_log_print_format(KivoLogLevelInfo, TAG_INTERCOM, "917 was reset");
    }

    Intercom* intercom = intercom_alloc();
    kivo_hal_serial_init(intercom->serial, kIntercomBaudRate);
    kivo_hal_serial_set_hw_flow_control(intercom->serial, KivoHalSerialHwFlowControlRtsCts);
    kivo_hal_serial_dma_tx_set_callback(intercom->serial, intercom_serial_tx_callback, intercom);
    kivo_hal_serial_dma_rx_set_callback(intercom->serial, intercom_serial_rx_callback, intercom);

    // The receive thread must run before the first sync, whose handshake waits for it.
    kivo_thread_start(intercom->rx_thread);
    intercom->rx_thread_id = kivo_thread_get_id(intercom->rx_thread);
    // Created before the initial sync, so clients can open the record early; their sends wait on
    // the slot until the link is up.
    kivo_record_create(RECORD_INTERCOM, intercom);

    for (;;) {
        intercom_sync_request(intercom);
        if (intercom_try_sync(intercom)) {
            break;
        }
        kivo_log_print_format(KivoLogLevelError, TAG_INTERCOM, "Initial sync failed, retrying in %ld ms",
                              static_cast<long>(kIntercomInitialSyncRetryMs));
        kivo_delay_ms(kIntercomInitialSyncRetryMs);
    }

    // The loop is not expected to return; the crash marks it if it does.
    kivo_event_loop_run(intercom->event_loop);
    kivo_crash("intercom event loop returned");
}

// ---- Client calls -----------------------------------------------------------------------------------------

size_t intercom_tx(Intercom* instance, IntercomChannel channel, const void* data, size_t data_size,
                   uint32_t timeout) {
    kivo_check(instance != nullptr);
    kivo_check(data != nullptr);
    kivo_check(data_size > 0);
    kivo_check(channel < IntercomChannelMax);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // One deadline covers all chunks: with timeout 100 and 30 ticks spent on the first chunk, the
    // next slot wait gets 70.
    const uint32_t start = kivo_get_tick();
    size_t sent = 0;
    while (sent < data_size) {
        uint32_t remaining = KivoWaitForever;
        if (timeout != KivoWaitForever) {
            const uint32_t elapsed = kivo_get_tick() - start;
            remaining = elapsed >= timeout ? 0 : timeout - elapsed;
        }
        if (intercom_tx_slot_take(instance, remaining) != KivoStatusOk) {
            break;
        }
        // Data is split into frames of at most INTERCOM_FRAME_DATA_SIZE bytes. The return counts
        // bytes handed to the event loop and falls short of data_size when the slot times out.
        const size_t chunk =
            data_size - sent < INTERCOM_FRAME_DATA_SIZE ? data_size - sent : INTERCOM_FRAME_DATA_SIZE;
        intercom_frame_fill(&instance->tx_frame, channel, bytes + sent, chunk);
        // The slot stays taken until the event loop sees FrameSent, so the next chunk waits for
        // this frame to finish.
        kivo_event_loop_set_custom_event(instance->event_loop, IntercomCustomEventDataAvailable);
        sent += chunk;
    }
    return sent;
}

void intercom_set_rx_callback(Intercom* instance, IntercomChannel channel, IntercomRxCallback callback,
                              void* context) {
    kivo_check(instance != nullptr);
    kivo_check(channel < IntercomChannelMax);
    kivo_check(kivo_mutex_acquire(instance->rx_callback_mutex, KivoWaitForever) == KivoStatusOk);
    instance->channels[channel].rx_callback = callback;
    // Taken under the delivery mutex, so once this returns the old callback is neither running nor
    // called later, and a removed channel keeps no context.
    instance->channels[channel].callback_context = callback != nullptr ? context : nullptr;
    kivo_check(kivo_mutex_release(instance->rx_callback_mutex) == KivoStatusOk);
}

KivoPubSub* intercom_get_pubsub(Intercom* instance) {
    kivo_check(instance != nullptr);
    return instance->pubsub;
}

bool intercom_is_in_sync(Intercom* instance) {
    kivo_check(instance != nullptr);
    return instance->is_in_sync.load();
}

void intercom_error_handling_disable(Intercom* instance) {
    kivo_check(instance != nullptr);
    // Only intercom_error_handler reads this: errors are then logged instead of being published
    // and blocking the thread.
    instance->error_handling_disabled.store(true);
}

void intercom_error_handling_enable(Intercom* instance) {
    kivo_check(instance != nullptr);
    instance->error_handling_disabled.store(false);
}
