// SPDX-License-Identifier: Apache-2.0
// The co-processor command-line client: the thread "CliIntercomSrv" joins one local pipe end at a time to
// the co-processor's shell on the intercom channel IntercomChannelCli. Bytes from the co-processor pass
// through a stream buffer filled in the intercom's receive thread; everything else happens in the client
// thread's loop.

#include "cli_intercom.h"

#include "applications_entries.h"
#include "cli_registry.h"
#include "intercom.h"
#include "pipe.h"

#include "core/api_lock.h"
#include "core/check.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/message_queue.h"
#include "core/record.h"
#include "core/stream_buffer.h"
#include "core/thread.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* TAG = "CliIntercom";
constexpr const char* kRecordCli = "cli";

constexpr uint32_t kQueueLength = 4;
constexpr size_t kRxStreamSize = 252;
constexpr size_t kRxStreamTrigger = 1;
constexpr size_t kMaxPayload = 63;          // bytes of one message's payload
constexpr size_t kPipeMoveMax = 126;        // bytes moved from the receive stream into the pipe at a time
constexpr uint32_t kControlTxTimeout = 100; // ticks for a Spawn or a Disconnect
// Ticks for a Data message. The link only refuses one for this long when the co-processor has stopped
// taking frames; the session then ends instead of holding this thread for ever.
constexpr uint32_t kDataTxTimeout = 1000;
// Ticks the intercom's receive thread may wait for room in the receive stream before it drops output.
constexpr uint32_t kRxStreamWait = 100;
constexpr size_t kCommandPipeSize = 128;
// Once the local input has ended (the peer sends nothing more), the session ends after the co-processor
// has been quiet this long, so that the answers to the last lines still arrive.
constexpr uint32_t kQuietEndTicks = 500;

constexpr uint8_t kTypeShift = 6;
constexpr uint8_t kLengthMask = 0x3F;

enum CliIntercomCustomEvent : uint32_t {
    CliIntercomCustomEventRemoteDisconnect = 1U << 0, // the co-processor's shell ended
    CliIntercomCustomEventProtocolError = 1U << 1,    // a message whose size does not match its length
};

enum CliIntercomInternalEventType : uint8_t {
    CliIntercomInternalEventTypeSpawn = 0,
    CliIntercomInternalEventTypeJoin = 1,
};

struct CliIntercomInternalEvent {
    CliIntercomInternalEventType type;
    KivoApiLock api_lock;
    // Spawn
    PipeSide* pipe;
    bool owns_pipe;    // the client frees `pipe` when the session ends (one-command exchanges)
    uint32_t deadline; // ticks the session may last, 0 for no limit
    CliIntercomSpawnStatus* status;
};

} // namespace

struct CliIntercom {
    Intercom* intercom;
    CliRegistry* registry; // the record "cli"
    KivoMessageQueue* msg_queue;
    KivoStreamBuffer*
        intercom_rx_stream; // the co-processor's output, written by the intercom's receive thread
    KivoEventLoop* event_loop;

    // Session
    PipeSide* own_pipe;    // the attached local end, or null
    bool owns_pipe;        // own_pipe is freed when the session ends
    KivoApiLock join_lock; // a caller waiting in cli_intercom_join, or null
    bool waiting_for_room; // the pipe was full: the receive stream rests until the reader takes bytes
    bool input_ended;      // nothing more will come from the local end

    // Timers
    KivoEventLoopTimer* deadline_timer;
    KivoEventLoopTimer* quiet_timer; // ends a session whose input has ended once the co-processor is quiet
};

namespace {

uint8_t cli_intercom_status_byte(CliIntercomMessageType type, size_t length) {
    return static_cast<uint8_t>(static_cast<uint8_t>(type) << kTypeShift | (length & kLengthMask));
}

bool cli_intercom_send_control(CliIntercom* cli, CliIntercomMessageType type) {
    const uint8_t status = cli_intercom_status_byte(type, 0);
    return intercom_tx(cli->intercom, IntercomChannelCli, &status, 1, kControlTxTimeout) == 1;
}

void cli_intercom_on_rx_stream(void* object, void* context);

void cli_intercom_subscribe_rx_stream(CliIntercom* cli) {
    kivo_event_loop_subscribe_stream_buffer(cli->event_loop, cli->intercom_rx_stream, KivoEventLoopEventIn,
                                            cli_intercom_on_rx_stream, cli);
}

void cli_intercom_drop_rx_stream(CliIntercom* cli) {
    uint8_t buffer[kMaxPayload];
    while (kivo_stream_buffer_receive(cli->intercom_rx_stream, buffer, sizeof(buffer), 0) > 0) {
    }
}

// Moves what fits of the co-processor's output into the attached pipe.
void cli_intercom_flush_rx_stream(CliIntercom* cli) {
    for (;;) {
        const size_t room = std::min(kPipeMoveMax, pipe_spaces_available(cli->own_pipe));
        if (room == 0) {
            return;
        }
        uint8_t buffer[kPipeMoveMax];
        const size_t moved = kivo_stream_buffer_receive(cli->intercom_rx_stream, buffer, room, 0);
        if (moved == 0) {
            return;
        }
        (void)pipe_send(cli->own_pipe, buffer, moved); // there is room for all of it
    }
}

void cli_intercom_session_end(CliIntercom* cli, bool tell_peer) {
    kivo_check(cli->own_pipe);
    if (tell_peer && !cli_intercom_send_control(cli, CliIntercomMessageTypeDisconnect)) {
        kivo_log_print_format(KivoLogLevelWarn, TAG, "Disconnect not sent");
    }
    kivo_event_loop_timer_stop(cli->deadline_timer);
    kivo_event_loop_timer_stop(cli->quiet_timer);
    pipe_detach_from_event_loop(cli->own_pipe);
    if (cli->owns_pipe) {
        pipe_free(cli->own_pipe);
    }
    cli->own_pipe = nullptr;
    cli->owns_pipe = false;
    if (cli->waiting_for_room) {
        cli->waiting_for_room = false;
        cli_intercom_subscribe_rx_stream(cli);
    }
    if (cli->join_lock != nullptr) {
        kivo_api_lock_unlock(cli->join_lock);
        cli->join_lock = nullptr;
    }
}

void cli_intercom_on_room(PipeSide* pipe, void* context) {
    (void)pipe;
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    pipe_set_space_freed_callback(cli->own_pipe, nullptr, static_cast<KivoEventLoopEvent>(0));
    cli->waiting_for_room = false;
    cli_intercom_subscribe_rx_stream(cli);
}

// The local input has ended and all of it went to the co-processor: wait for it to go quiet.
void cli_intercom_start_quiet_end(CliIntercom* cli) {
    if (cli->input_ended && pipe_bytes_available(cli->own_pipe) == 0) {
        kivo_event_loop_timer_start(cli->quiet_timer, kQuietEndTicks);
    }
}

void cli_intercom_on_quiet(void* context) {
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    if (cli->own_pipe != nullptr) {
        cli_intercom_session_end(cli, true);
    }
}

void cli_intercom_on_rx_stream(void* object, void* context) {
    (void)object;
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    if (cli->own_pipe == nullptr) {
        // Output of a session that has ended.
        cli_intercom_drop_rx_stream(cli);
        return;
    }
    if (kivo_event_loop_timer_is_running(cli->quiet_timer)) {
        kivo_event_loop_timer_start(cli->quiet_timer, kQuietEndTicks); // not quiet yet
    }
    if (pipe_spaces_available(cli->own_pipe) == 0) {
        // The stream is level-triggered: rest it until the reader has made room, or this would spin.
        kivo_event_loop_unsubscribe(cli->event_loop, cli->intercom_rx_stream);
        cli->waiting_for_room = true;
        pipe_set_space_freed_callback(cli->own_pipe, cli_intercom_on_room,
                                      static_cast<KivoEventLoopEvent>(0));
        return;
    }
    cli_intercom_flush_rx_stream(cli);
}

void cli_intercom_on_local_data(PipeSide* pipe, void* context) {
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    const size_t length = std::min(kMaxPayload, pipe_bytes_available(pipe));
    if (length == 0) {
        return;
    }
    uint8_t message[1 + kMaxPayload];
    const size_t received = pipe_receive(pipe, message + 1, length);
    message[0] = cli_intercom_status_byte(CliIntercomMessageTypeData, received);
    if (intercom_tx(cli->intercom, IntercomChannelCli, message, received + 1, kDataTxTimeout) !=
        received + 1) {
        kivo_log_print_format(KivoLogLevelWarn, TAG, "Link refused data, session ended");
        cli_intercom_session_end(cli, true);
        return;
    }
    cli_intercom_start_quiet_end(cli);
}

void cli_intercom_on_local_broken(PipeSide* pipe, void* context) {
    (void)pipe;
    cli_intercom_session_end(static_cast<CliIntercom*>(context), true);
}

void cli_intercom_on_local_input_ended(PipeSide* pipe, void* context) {
    (void)pipe;
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    cli->input_ended = true;
    cli_intercom_start_quiet_end(cli);
}

void cli_intercom_on_deadline(void* context) {
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    if (cli->own_pipe != nullptr) {
        kivo_log_print_format(KivoLogLevelWarn, TAG, "No answer in time, session ended");
        cli_intercom_session_end(cli, true);
    }
}

void cli_intercom_handle_spawn(CliIntercom* cli, const CliIntercomInternalEvent& event) {
    if (cli->own_pipe != nullptr) {
        *event.status = CliIntercomSpawnStatusChannelTaken;
        return;
    }
    // Whatever is left is the tail of an earlier session.
    cli_intercom_drop_rx_stream(cli);
    if (!cli_intercom_send_control(cli, CliIntercomMessageTypeSpawn)) {
        *event.status = CliIntercomSpawnStatusTimeout;
        return;
    }
    cli->own_pipe = event.pipe;
    cli->owns_pipe = event.owns_pipe;
    cli->input_ended = false;
    pipe_attach_to_event_loop(event.pipe, cli->event_loop);
    pipe_set_callback_context(event.pipe, cli);
    pipe_set_data_arrived_callback(event.pipe, cli_intercom_on_local_data,
                                   static_cast<KivoEventLoopEvent>(0));
    pipe_set_broken_callback(event.pipe, cli_intercom_on_local_broken, static_cast<KivoEventLoopEvent>(0));
    pipe_set_input_ended_callback(event.pipe, cli_intercom_on_local_input_ended, KivoEventLoopEventFlagOnce);
    if (event.deadline != 0) {
        kivo_event_loop_timer_start(cli->deadline_timer, event.deadline);
    }
    *event.status = CliIntercomSpawnStatusOk;
}

void cli_intercom_handle_join(CliIntercom* cli, const CliIntercomInternalEvent& event) {
    if (cli->own_pipe == nullptr) {
        kivo_api_lock_unlock(event.api_lock);
        return;
    }
    kivo_check(cli->join_lock == nullptr, "cli_intercom_join: a caller is already waiting");
    cli->join_lock = event.api_lock;
}

void cli_intercom_on_message(void* object, void* context) {
    (void)object;
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    CliIntercomInternalEvent event = {};
    kivo_check(kivo_message_queue_get(cli->msg_queue, &event, 0) == KivoStatusOk);
    switch (event.type) {
    case CliIntercomInternalEventTypeSpawn:
        cli_intercom_handle_spawn(cli, event);
        kivo_api_lock_unlock(event.api_lock);
        break;
    case CliIntercomInternalEventTypeJoin:
        cli_intercom_handle_join(cli, event); // unlocks now or when the session ends
        break;
    default:
        kivo_crash("Unknown cli_intercom event");
    }
}

void cli_intercom_on_custom_event(uint32_t events, void* context) {
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    if (cli->own_pipe == nullptr) {
        return;
    }
    if ((events & CliIntercomCustomEventProtocolError) != 0) {
        // The co-processor and this side no longer agree on where messages start: start over.
        cli_intercom_session_end(cli, true);
        return;
    }
    if ((events & CliIntercomCustomEventRemoteDisconnect) != 0) {
        // Its last output came before the Disconnect: hand over what fits.
        cli_intercom_flush_rx_stream(cli);
        cli_intercom_session_end(cli, false);
    }
}

// Runs in the intercom's receive thread. Messages that break the channel's rules come from a faulty
// co-processor: they are logged and dropped, and a size mismatch also ends the session.
void cli_intercom_rx_callback(const void* data, size_t data_size, void* context) {
    CliIntercom* cli = static_cast<CliIntercom*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (data_size == 0) {
        return;
    }
    const uint8_t type = bytes[0] >> kTypeShift;
    const size_t length = bytes[0] & kLengthMask;
    if (data_size != length + 1) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Bad message: %zu bytes, length %zu", data_size,
                              length);
        kivo_event_loop_set_custom_event(cli->event_loop, CliIntercomCustomEventProtocolError);
        return;
    }
    switch (type) {
    case CliIntercomMessageTypeData: {
        if (length == 0) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Bad message: empty data");
            return;
        }
        const size_t stored =
            kivo_stream_buffer_send(cli->intercom_rx_stream, bytes + 1, length, kRxStreamWait);
        if (stored != length) {
            kivo_log_print_format(KivoLogLevelWarn, TAG, "Output dropped: %zu bytes", length - stored);
        }
        return;
    }
    case CliIntercomMessageTypeDisconnect:
        if (length != 0) {
            kivo_log_print_format(KivoLogLevelError, TAG, "Bad message: disconnect with payload");
            return;
        }
        kivo_event_loop_set_custom_event(cli->event_loop, CliIntercomCustomEventRemoteDisconnect);
        return;
    default:
        kivo_log_print_format(KivoLogLevelError, TAG, "Bad message: type %u", static_cast<unsigned>(type));
        return;
    }
}

CliIntercom* cli_intercom_alloc(void) {
    CliIntercom* cli = static_cast<CliIntercom*>(kivo_malloc(sizeof(CliIntercom)));
    cli->event_loop = kivo_event_loop_alloc();
    cli->msg_queue = kivo_message_queue_alloc(kQueueLength, sizeof(CliIntercomInternalEvent));
    cli->intercom_rx_stream = kivo_stream_buffer_alloc(kRxStreamSize, kRxStreamTrigger);
    cli->deadline_timer = kivo_event_loop_timer_alloc(cli->event_loop, cli_intercom_on_deadline,
                                                      KivoEventLoopTimerTypeOnce, cli);
    cli->quiet_timer =
        kivo_event_loop_timer_alloc(cli->event_loop, cli_intercom_on_quiet, KivoEventLoopTimerTypeOnce, cli);
    kivo_event_loop_subscribe_message_queue(cli->event_loop, cli->msg_queue, KivoEventLoopEventIn,
                                            cli_intercom_on_message, cli);
    cli_intercom_subscribe_rx_stream(cli);
    kivo_event_loop_set_custom_event_callback(cli->event_loop, cli_intercom_on_custom_event, cli);
    return cli;
}

void cli_intercom_send_event(CliIntercom* cli, CliIntercomInternalEvent* event) {
    event->api_lock = kivo_api_lock_alloc_locked();
    kivo_check(kivo_message_queue_put(cli->msg_queue, event, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(event->api_lock);
}

CliIntercomSpawnStatus cli_intercom_spawn_ex(CliIntercom* cli, PipeSide* pipe, bool owns_pipe,
                                             uint32_t deadline) {
    kivo_check(cli);
    kivo_check(pipe);
    CliIntercomSpawnStatus status = CliIntercomSpawnStatusTimeout;
    CliIntercomInternalEvent event = {};
    event.type = CliIntercomInternalEventTypeSpawn;
    event.pipe = pipe;
    event.owns_pipe = owns_pipe;
    event.deadline = deadline;
    event.status = &status;
    cli_intercom_send_event(cli, &event);
    return status;
}

bool cli_intercom_send_text(PipeSide* pipe, const char* text) {
    const size_t length = std::strlen(text);
    return pipe_send(pipe, text, length) == length;
}

} // namespace

CliIntercomSpawnStatus cli_intercom_spawn(CliIntercom* cli_intercom, PipeSide* pipe) {
    return cli_intercom_spawn_ex(cli_intercom, pipe, false, 0);
}

void cli_intercom_join(CliIntercom* cli_intercom) {
    kivo_check(cli_intercom);
    CliIntercomInternalEvent event = {};
    event.type = CliIntercomInternalEventTypeJoin;
    cli_intercom_send_event(cli_intercom, &event);
}

bool cli_command_sl_cli_send_command_get_response(PipeSide* destination, const char* command) {
    kivo_check(command);
    CliIntercom* cli = static_cast<CliIntercom*>(kivo_record_open(RECORD_CLI_INTERCOM));

    PipeSideBundle pipe = pipe_alloc(kCommandPipeSize, 1);
    PipeSide* own_end = pipe.alices_side;
    // The client keeps the other end and frees it when the session ends, so that a co-processor that stops
    // answering (or the deadline) breaks the pipe and ends the reads below.
    const CliIntercomSpawnStatus status =
        cli_intercom_spawn_ex(cli, pipe.bobs_side, true, CLI_INTERCOM_COMMAND_TIMEOUT_TICKS);
    if (status != CliIntercomSpawnStatusOk) {
        pipe_free(pipe.bobs_side);
        pipe_free(own_end);
        kivo_record_close(RECORD_CLI_INTERCOM);
        return false;
    }

    const bool done = pipe_copy_until(own_end, nullptr, CLI_INTERCOM_PROMPT) &&
                      cli_intercom_send_text(own_end, command) && cli_intercom_send_text(own_end, "\r") &&
                      pipe_copy_until(own_end, nullptr, command) &&
                      pipe_copy_until(own_end, nullptr, "\r\n") &&
                      pipe_copy_until(own_end, destination, CLI_INTERCOM_PROMPT);

    pipe_free(own_end);
    cli_intercom_join(cli);
    kivo_record_close(RECORD_CLI_INTERCOM);
    return done;
}

void cli_command_sl_cli(PipeSide* pipe, KivoString* args, void* context) {
    (void)args;
    (void)context;
    CliIntercom* cli = static_cast<CliIntercom*>(kivo_record_open(RECORD_CLI_INTERCOM));
    switch (cli_intercom_spawn(cli, pipe)) {
    case CliIntercomSpawnStatusOk:
        cli_intercom_join(cli);
        break;
    case CliIntercomSpawnStatusChannelTaken:
        kivo_printf("Co-processor command line is busy\r\n");
        break;
    case CliIntercomSpawnStatusTimeout:
        kivo_printf("Co-processor command line did not answer\r\n");
        break;
    }
    kivo_record_close(RECORD_CLI_INTERCOM);
}

int32_t cli_intercom_srv(void* context) {
    (void)context;
    CliIntercom* cli = cli_intercom_alloc();
    cli->intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
    intercom_set_rx_callback(cli->intercom, IntercomChannelCli, cli_intercom_rx_callback, cli);
    cli->registry = static_cast<CliRegistry*>(kivo_record_open(kRecordCli));
    kivo_record_create(RECORD_CLI_INTERCOM, cli);
    kivo_event_loop_run(cli->event_loop);
    return 0;
}
