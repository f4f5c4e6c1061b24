// SPDX-License-Identifier: Apache-2.0
// The board command "audio".

#include "audio.h"
#include "storage.h"

#include "cli_args.h"

#include "core/kivo_string.h"
#include "core/record.h"
#include "core/thread.h"

namespace {

void audio_cli_print_usage(void) {
    kivo_puts("Usage:\r");
    kivo_puts("audio start <path>\r");
    kivo_puts("audio stop\r");
}

// Reads the path, which may be quoted so it can hold spaces; without one, prints usage. A path
// absent from storage is reported here. Any other failure (an empty or unreadable file, or one
// held open elsewhere) comes back as false from audio_play_file, which blocks until the service
// has tried.
void audio_cli_start(KivoString* args) {
    KivoString* path = kivo_string_alloc();
    if (!args_read_probably_quoted_string_and_trim(args, path)) {
        audio_cli_print_usage();
        kivo_string_free(path);
        return;
    }
    // Storage is opened only once a path was read, so the early return above has no record to
    // close.
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    if (!storage_file_exists(storage, kivo_string_get_cstr(path))) {
        kivo_printf("File %s does not exist\r\n", kivo_string_get_cstr(path));
    } else {
        Audio* audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));
        if (!audio_play_file(audio, kivo_string_get_cstr(path))) {
            kivo_printf("Failed to play file %s\r\n", kivo_string_get_cstr(path));
        }
        kivo_record_close(RECORD_AUDIO);
    }
    kivo_record_close(RECORD_STORAGE);
    kivo_string_free(path);
}

} // namespace

// The first word picks the subcommand. With no word, usage is printed; an unknown word is echoed
// before usage. "stop" returns without waiting for playback to end.
void audio_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    KivoString* command = kivo_string_alloc();
    if (!args_read_string_and_trim(args, command)) {
        audio_cli_print_usage();
    } else if (kivo_string_equal_str(command, "start")) {
        audio_cli_start(args);
    } else if (kivo_string_equal_str(command, "stop")) {
        Audio* audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));
        audio_stop(audio);
        kivo_record_close(RECORD_AUDIO);
    } else {
        kivo_printf("Invalid command %s\r\n", kivo_string_get_cstr(command));
        audio_cli_print_usage();
    }
    kivo_string_free(command);
}
