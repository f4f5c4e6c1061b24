// SPDX-License-Identifier: Apache-2.0
// The "loader" command: open an application by name or stop the running one.

#include "loader.h"

#include "desktop.h"

#include "applications_entries.h"
#include "cli_args.h"

#include "core/record.h"
#include "core/thread.h"

namespace {

void loader_cli_print_usage(void) {
    kivo_puts("Usage:\r");
    kivo_puts("loader <cmd> <args>\r");
    kivo_puts("Cmd list:\r");
    kivo_puts("\topen <Application Name:string>\t - Open application by name\r");
    kivo_puts("\tkill\t - Kill the current application\r");
}

// The first word, possibly quoted, is the application name. What is left of args after trimming
// becomes its arguments, and an empty rest is passed as null. The start goes through the desktop
// rather than the loader.
void loader_cli_open(KivoString* args) {
    KivoString* name = kivo_string_alloc();
    if (!args_read_probably_quoted_string_and_trim(args, name)) {
        kivo_puts("No application provided\r");
        kivo_string_free(name);
        return;
    }
    kivo_string_trim(args, KIVO_STRING_TRIM_CHARS);
    const char* app_args = kivo_string_empty(args) ? nullptr : kivo_string_get_cstr(args);
    // The desktop stops the running application first; a full queue of requests is the only refusal.
    Desktop* desktop = static_cast<Desktop*>(kivo_record_open(RECORD_DESKTOP));
    if (!desktop_replace_current_app(desktop, kivo_string_get_cstr(name), app_args)) {
        kivo_printf("Failed to launch %s", kivo_string_get_cstr(name));
    }
    kivo_record_close(RECORD_DESKTOP);
    kivo_string_free(name);
}

// LoaderStatusOk only means the application accepted the exit signal; it may still be running when
// the message prints.
void loader_cli_kill(Loader* loader) {
    switch (loader_stop(loader)) {
    case LoaderStatusOk:
        kivo_puts("App stopped successfully\r");
        break;
    case LoaderStatusErrorAppNotRunning:
        kivo_puts("No app running\r");
        break;
    case LoaderStatusErrorNoSignalHandler:
        kivo_puts("Failed to stop: update app to support signals\r");
        break;
    // loader_do_stop returns none of the other statuses.
    default:
        kivo_printf("Failed to stop: unexpected loader status");
        break;
    }
}

} // namespace

// The loader record is held open for the whole command and closed on every path. A missing or
// unknown command prints the usage.
void loader_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    Loader* loader = static_cast<Loader*>(kivo_record_open(RECORD_LOADER));
    KivoString* command = kivo_string_alloc();
    if (!args_read_string_and_trim(args, command)) {
        loader_cli_print_usage();
    } else if (kivo_string_equal_str(command, "open")) {
        loader_cli_open(args);
    } else if (kivo_string_equal_str(command, "kill")) {
        loader_cli_kill(loader);
    } else {
        loader_cli_print_usage();
    }
    kivo_string_free(command);
    kivo_record_close(RECORD_LOADER);
}
