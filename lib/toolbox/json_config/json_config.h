// SPDX-License-Identifier: Apache-2.0
#pragma once

// Settings files: one JSON object per file, read and written a top-level key at a time.
//
// A JsonConfig loads its file into memory when it is opened and writes the whole file back once, when it is
// freed, if anything changed. Reads take a default: a key that is missing or holds a value of another kind
// is filled in with the default, so a missing file is completed with defaults the first time it is read.
// Keys are matched ignoring letter case. Keys and nested values the owner never touches are kept as they
// are. The file is reached through the storage service, so paths are service paths ("/data/config.json"
// names the calling thread's own file under /ext/apps_data/<application id>/).
//
// Calling order: json_config_alloc, json_config_open, any reads, writes and deletes, json_config_free (after
// a failed open too). A JsonConfig belongs to one thread and keeps no file open between open and free; the
// calls block on the storage service, so none may be called from an interrupt. Opening twice, a null
// config, path, key or value, and a read, write or delete without a successful open are fatal.
//
// A file that is not JSON at all (text after the value and zero bytes count) reads as unreadable: every key
// is Missing and the file is replaced by an object at free. A file that this layer cannot hold whole is
// never replaced, since it may hold more than the settings would write back: JSON that is not an object,
// nests arrays and objects more than 16 levels deep or does not fit the free memory, and any file larger
// than 64 KiB. Its settings start from the defaults in memory, the reason is logged, and free writes
// nothing (Error when something was pending). Saving writes a sibling file "<path>.tmp" first and only
// then replaces the file itself, so a failed save leaves the previous file intact; should the replacement
// itself fail, the complete new text stays in the ".tmp" file and the next open takes the settings from it.
//
// json_config_open waits while the file is open elsewhere; threads that must never wait on another's
// handle (servers) use json_config_try_open, whose open and save fail at once with Busy instead.

#include "core/kivo_string.h"

#include <stdbool.h>

enum JsonConfigStatus {
    JsonConfigStatusOk = 0,
    // Open: the file was empty or unreadable (it starts over as an empty object). Read: the key is absent or
    // holds a value of another kind.
    JsonConfigStatusMissing = 1,
    // The file could not be opened or read, or could not be written.
    JsonConfigStatusError = 2,
    // The file (or its ".tmp" copy) is open elsewhere; only after json_config_try_open. Nothing was read or
    // written.
    JsonConfigStatusBusy = 3,
};

struct JsonConfig;

#ifdef __cplusplus
extern "C" {
#endif

// A new JsonConfig, not yet open. Never null.
JsonConfig* json_config_alloc(void);

// Loads the file at `path`, creating it empty when it is missing; the file is closed again before the call
// returns. Ok: the file held a JSON object. Missing: it was empty or unreadable; reads start from an empty
// object and the file is written at free. Error: the file could not be opened (unmounted or read-only
// volume, bad path) or read; nothing can be read or written then, and free writes nothing.
JsonConfigStatus json_config_open(JsonConfig* config, const char* path);
// As json_config_open, but never waits: a file open elsewhere gives Busy at once (nothing can be read or
// written then, as after Error), and the save at free gives Busy instead of waiting for it.
JsonConfigStatus json_config_try_open(JsonConfig* config, const char* path);

// Each read: Ok and `value` set when `key` holds a value of the right kind (any number for int and number,
// true/false for bool, a string for str). Otherwise Missing; with a default the default is also written
// under the key and stored into `value`, without one `value` is left as it was. An int read takes the
// number's integer view (clamped to the int range), a number read the nearest float.
JsonConfigStatus json_config_read_int(JsonConfig* config, const char* key, int* value,
                                      const int* default_value);
JsonConfigStatus json_config_read_number(JsonConfig* config, const char* key, float* value,
                                         const float* default_value);
JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* value,
                                       const bool* default_value);
JsonConfigStatus json_config_read_str(JsonConfig* config, const char* key, KivoString* value,
                                      const char* default_value);

// Each write replaces every member named `key` by one new member at the end of the object and marks the
// file to be written at free, even when the value is unchanged. Always Ok.
JsonConfigStatus json_config_write_int(JsonConfig* config, const char* key, int value);
// The float is widened to double before printing, so 0.3f is written with the digits of 0.3f as a double.
JsonConfigStatus json_config_write_number(JsonConfig* config, const char* key, float value);
JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool value);
JsonConfigStatus json_config_write_str(JsonConfig* config, const char* key, const char* value);
// Removes every member named `key` and marks the file to be written, even when there was none. Always Ok.
JsonConfigStatus json_config_delete(JsonConfig* config, const char* key);

// Writes the file if anything is pending, then frees the JsonConfig. Ok when nothing was pending or the
// file was written in full; Error when it could not be written or is kept as it is (the previous file is
// then kept); Busy (after json_config_try_open) when it was open elsewhere.
JsonConfigStatus json_config_free(JsonConfig* config);

// One open, one read with the default, one free (which writes the file if the read filled in the default or
// the file was empty or unreadable). The result is the read's; Error when the open failed, in which case
// `value` still receives the default if one is given.
JsonConfigStatus json_config_read_single_int(const char* path, const char* key, int* value,
                                             const int* default_value);
JsonConfigStatus json_config_read_single_number(const char* path, const char* key, float* value,
                                                const float* default_value);
JsonConfigStatus json_config_read_single_str(const char* path, const char* key, KivoString* value,
                                             const char* default_value);

// One open, one write, one free. The result is that of writing the file (Error also when the open failed).
JsonConfigStatus json_config_write_single_int(const char* path, const char* key, int value);
JsonConfigStatus json_config_write_single_number(const char* path, const char* key, float value);
JsonConfigStatus json_config_write_single_str(const char* path, const char* key, const char* value);

#ifdef __cplusplus
}
#endif
