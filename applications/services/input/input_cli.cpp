// SPDX-License-Identifier: Apache-2.0
// The "input" command: watch the key events of "input_events", or put one on it by name.

#include "input.h"

#include "applications_entries.h"
#include "cli_args.h"
#include "cli_command.h"

#include "core/check.h"
#include "core/message_queue.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

namespace {

// Up to eight events wait between the publisher's callback and the printing loop; the callback
// drops further events until there is room.
constexpr uint32_t kDumpQueueLength = 8;
// Each wait gives up after 100 ticks, so Ctrl+C or a broken pipe is noticed even when no key
// events arrive.
constexpr uint32_t kDumpWaitTicks = 100;

void input_cli_print_usage(void) {
    kivo_puts("Usage: input <command>\r");
    kivo_puts("Commands:\r");
    kivo_puts("\tdump - Dumps incoming input events\r");
    kivo_puts("\tsend <key> <type> - Inject input\r");
}

// Runs in the publisher's thread: only copies the event. A full queue drops it rather than hold up the
// input service behind a slow connection.
void input_cli_dump_callback(const void* message, void* context) {
    (void)kivo_message_queue_put(static_cast<KivoMessageQueue*>(context), message, 0);
}

void input_cli_dump(PipeSide* pipe, KivoPubSub* events) {
    kivo_puts("Press CTRL+C to stop\r");
    KivoMessageQueue* queue = kivo_message_queue_alloc(kDumpQueueLength, sizeof(InputEvent));
    KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(events, input_cli_dump_callback, queue);
    while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
        InputEvent event = {};
        if (kivo_message_queue_get(queue, &event, kDumpWaitTicks) == KivoStatusOk) {
            kivo_printf("key: %s type: %s\r\n", input_get_key_name(event.key),
                        input_get_type_name(event.type));
        }
    }
    // Unsubscribing before the queue is freed keeps the callback from putting into freed memory.
    kivo_pubsub_unsubscribe(events, subscription);
    kivo_message_queue_free(queue);
}

// Matches a full enum name such as "InputKeyOk". The out parameter is written only on a match, and
// input_cli_find_type works the same way for type names.
bool input_cli_find_key(const KivoString* name, InputKey* key) {
    for (uint8_t i = 0; i < InputKeyMAX; ++i) {
        if (kivo_string_equal_str(name, input_get_key_name(static_cast<InputKey>(i)))) {
            *key = static_cast<InputKey>(i);
            return true;
        }
    }
    return false;
}

bool input_cli_find_type(const KivoString* name, InputType* type) {
    for (uint8_t i = 0; i < InputTypeMAX; ++i) {
        if (kivo_string_equal_str(name, input_get_type_name(static_cast<InputType>(i)))) {
            *type = static_cast<InputType>(i);
            return true;
        }
    }
    return false;
}

// Publishes the event as given, past the service's timing: no Press, Release or sequence of its own.
void input_cli_send(KivoString* args, KivoPubSub* events) {
    KivoString* key_name = kivo_string_alloc();
    KivoString* type_name = kivo_string_alloc();
    InputEvent event = {};
    // Parsing stops at the first failure: a missing argument or an unknown name prints the usage
    // and publishes nothing.
    if (args_read_string_and_trim(args, key_name) && args_read_string_and_trim(args, type_name) &&
        input_cli_find_key(key_name, &event.key) && input_cli_find_type(type_name, &event.type)) {
        // A source of zero reads as Physical. A sequence number of zero differs from the service's
        // first press, which gets 1.
        event.sequence_source = 0;
        event.sequence_number = 0;
        kivo_pubsub_publish(events, &event);
    } else {
        input_cli_print_usage();
    }
    kivo_string_free(type_name);
    kivo_string_free(key_name);
}

} // namespace

void input_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)context;
    // The record is opened for every command and closed at the end on each path, including the
    // paths that print the usage.
    KivoPubSub* events = static_cast<KivoPubSub*>(kivo_record_open(RECORD_INPUT_EVENTS));
    KivoString* command = kivo_string_alloc();
    if (!args_read_string_and_trim(args, command)) {
        input_cli_print_usage();
    } else if (kivo_string_equal_str(command, "dump")) {
        input_cli_dump(pipe, events);
    } else if (kivo_string_equal_str(command, "send")) {
        input_cli_send(args, events);
    } else {
        input_cli_print_usage();
    }
    kivo_string_free(command);
    kivo_record_close(RECORD_INPUT_EVENTS);
}
