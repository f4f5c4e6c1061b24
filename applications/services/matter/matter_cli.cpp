// SPDX-License-Identifier: Apache-2.0
// The command "matter": a sub-shell with its own prompt and commands over the Matter service, which also
// shows the service's events as they happen. It ends with "exit", Ctrl+C, Ctrl+D, at the end of the input
// and when the client goes away.

#include "matter.h"

#include "cli_args.h"
#include "cli_registry.h"
#include "shell/cli_shell.h"

#include "core/check.h"
#include "core/message_queue.h"
#include "core/record.h"
#include "core/thread.h"

namespace {

// How many unshown events can wait for this thread; the service's puts drop any beyond these.
constexpr uint32_t kEventQueueLength = 8;
constexpr uint32_t kEventPollTicks = 20; // also how soon the command ends after its sub-shell

const char* matter_cli_switch_color(bool state) {
    // ANSI green for on and red for off; callers append the reset sequence themselves.
    return state ? "\033[32m" : "\033[31m";
}

const char* matter_cli_status_text(uint8_t status) {
    switch (status) {
    case MatterCommissioningStatusStarted:
        return "started";
    case MatterCommissioningStatusComplete:
        return "complete";
    case MatterCommissioningStatusFailed:
        return "failed";
    // A value outside MatterCommissioningStatus still prints instead of failing.
    default:
        return "unknown";
    }
}

void matter_cli_banner(void* context) {
    // Asks the service each time the banner is shown, so a fresh service shows OFF.
    const bool state = matter_get_switch_state(static_cast<MatterSrv*>(context));
    kivo_printf("Switch: %s%s%s\r\n", matter_cli_switch_color(state), state ? "ON" : "OFF", "\033[0m");
}

// Reads the one word of `args`; false when there is none or more than one.
bool matter_cli_read_word(KivoString* args, KivoString* word) {
    // For example "switch on off" reads "on" but leaves "off" in args, so it is refused just like
    // a missing word.
    return args_read_string_and_trim(args, word) && kivo_string_size(args) == 0;
}

void matter_cli_switch(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    KivoString* word = kivo_string_alloc();
    const bool valid = matter_cli_read_word(args, word);
    // Case-insensitive: "ON" and "on" both switch on.
    if (valid && kivo_string_cmpi_str(word, "on") == 0) {
        matter_set_switch_state(static_cast<MatterSrv*>(context), true);
    } else if (valid && kivo_string_cmpi_str(word, "off") == 0) {
        matter_set_switch_state(static_cast<MatterSrv*>(context), false);
    } else {
        kivo_puts("Usage: switch <state>\r");
        kivo_puts("  state: on|off\r");
    }
    kivo_string_free(word);
}

void matter_cli_startup(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    static const struct {
        const char* name;
        MatterSwitchStartupMode mode;
    } modes[] = {
        {"off", MatterSwitchStartupModeOff},
        {"on", MatterSwitchStartupModeOn},
        {"toggle", MatterSwitchStartupModeToggle},
        {"last", MatterSwitchStartupModeLast},
    };
    KivoString* word = kivo_string_alloc();
    bool done = false;
    if (matter_cli_read_word(args, word)) {
        // The first row whose name matches case-insensitively wins, so "Toggle" gives mode 2;
        // "last" maps to MatterSwitchStartupModeLast, which the service's range check accepts.
        for (const auto& row : modes) {
            if (kivo_string_cmpi_str(word, row.name) == 0) {
                matter_set_switch_startup_mode(static_cast<MatterSrv*>(context), row.mode);
                done = true;
                break;
            }
        }
    }
    if (!done) {
        kivo_puts("Usage: startup <mode>\r");
        kivo_puts("  mode: off|on|toggle|last\r");
    }
    kivo_string_free(word);
}

void matter_cli_reset(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    matter_factory_reset(static_cast<MatterSrv*>(context));
    kivo_puts("Done. Please do a manual hardware reset of both chips.\r");
}

void matter_cli_comm(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    KivoString* qr_code = kivo_string_alloc();
    KivoString* manual_code = kivo_string_alloc();
    const size_t window_s =
        matter_enable_commissioning(static_cast<MatterSrv*>(context), qr_code, manual_code);
    if (window_s != 0) {
        kivo_printf("Manual pairing code : %s\r\n", kivo_string_get_cstr(manual_code));
        kivo_printf("QR code payload     : %s\r\n", kivo_string_get_cstr(qr_code));
        kivo_printf("Ready to pair for   : %zu seconds\r\n", window_s);
    } else {
        kivo_printf("\033[31mfailed to enable commissioning\r\n\033[0m");
    }
    kivo_string_free(manual_code);
    kivo_string_free(qr_code);
}

void matter_cli_fabrics(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    if (matter_is_commissioned(static_cast<MatterSrv*>(context))) {
        kivo_puts("device is commissioned to one or more fabrics\r");
    } else {
        kivo_puts("device is not commissioned to any fabric\r");
    }
}

// Runs in the service's thread: only queues the event; one that does not fit is not shown.
void matter_cli_event_callback(const void* message, void* context) {
    (void)kivo_message_queue_put(static_cast<KivoMessageQueue*>(context), message, 0);
}

void matter_cli_notify(CliShell* shell, const MatterEvent& event) {
    KivoString* text = kivo_string_alloc();
    // Any other type is taken as a commissioning status.
    if (event.type == MatterEventTypeSwitchState) {
        kivo_string_printf(text, "Switch: %s%s%s", matter_cli_switch_color(event.value != 0),
                           event.value != 0 ? "ON" : "OFF", "\033[0m");
    } else {
        kivo_string_printf(text, "Commissioning status: %s", matter_cli_status_text(event.value));
    }
    cli_shell_notification_print(shell, text);
    kivo_string_free(text);
}

} // namespace

void matter_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)args;
    (void)context;
    // The command's own context is unused; it opens the record itself and closes it at the very
    // end.
    auto* matter = static_cast<MatterSrv*>(kivo_record_open(RECORD_MATTER));
    KivoMessageQueue* events = kivo_message_queue_alloc(kEventQueueLength, sizeof(MatterEvent));
    // Subscribed before the shell starts, so events from the first command on are queued.
    KivoPubSubSubscription* subscription =
        kivo_pubsub_subscribe(matter_get_pubsub(matter), matter_cli_event_callback, events);

    CliRegistry* registry = cli_registry_alloc();
    const auto flags = static_cast<CliCommandFlag>(CliCommandFlagUseShellThread);
    cli_registry_add_command(registry, "switch", flags, matter_cli_switch, matter);
    cli_registry_add_command(registry, "startup", flags, matter_cli_startup, matter);
    cli_registry_add_command(registry, "reset", flags, matter_cli_reset, matter);
    cli_registry_add_command(registry, "comm", flags, matter_cli_comm, matter);
    cli_registry_add_command(registry, "fabrics", flags, matter_cli_fabrics, matter);

    // The sub-shell owns the pipe until it ends; this thread shows the events meanwhile.
    CliShell* shell = cli_shell_alloc(matter_cli_banner, matter, pipe, registry, nullptr);
    cli_shell_set_prompt(shell, "matter");
    // Ctrl+C then leaves the sub-shell for the outer prompt.
    cli_shell_set_exit_on_interrupt(shell);
    cli_shell_start(shell);
    // Each get waits at most kEventPollTicks, so the loop notices the shell has ended even when no
    // event comes.
    while (cli_shell_is_running(shell)) {
        MatterEvent event = {};
        if (kivo_message_queue_get(events, &event, kEventPollTicks) == KivoStatusOk) {
            matter_cli_notify(shell, event);
        }
    }
    // Teardown order matters: the shell is joined first, and the subscription is removed before
    // the queue is freed, since until then the service thread may still put events into it.
    cli_shell_join(shell);
    cli_shell_free(shell);

    kivo_pubsub_unsubscribe(matter_get_pubsub(matter), subscription);
    kivo_message_queue_free(events);
    // Freed only now, because the shell used the registry until it was freed.
    cli_registry_free(registry);
    kivo_record_close(RECORD_MATTER);
}
