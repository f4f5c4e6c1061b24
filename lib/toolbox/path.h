// SPDX-License-Identifier: Apache-2.0
#pragma once

// Path text functions. Paths use "/" as the separator; these functions only edit text and never touch the
// file system.
//
// Misuse is fatal: a null argument crashes with a check. Any thread may call them (they use the heap, so
// not an interrupt handler). An output string may be the same object as the input string.

#include "core/kivo_string.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Trims spaces, tabs, CR and LF from both ends, then removes every trailing "/" (so "/" becomes empty).
void path_cleanup(KivoString* path);

// Cleans up `path`, then appends "/" and `suffix` with spaces, tabs, CR, LF and "/" removed from both of
// its ends. "/ext/dir/" and "/sub/" give "/ext/dir/sub".
void path_append(KivoString* path, const char* suffix);

// Sets `out` to `path`, then appends `suffix` as path_append does.
void path_concat(const char* path, const char* suffix, KivoString* out);

// Sets `out` to the cleaned-up `path` cut before its last "/": "/ext/a/b.txt" gives "/ext/a". A path
// without any "/" is given unchanged (cleaned up).
void path_extract_dirname(const char* path, KivoString* out);

// Sets `out` to the part of `path` after its last "/" (the whole path when there is none). With
// `trim_extension`, the name is also cut before its last "." ("/ext/a.tar.ths" gives "a.tar"); a "."
// in a directory name does not count.
void path_extract_filename(const KivoString* path, KivoString* out, bool trim_extension);

// As path_extract_filename with the extension trimmed.
void path_extract_filename_no_ext(const char* path, KivoString* out);

// Copies the extension of `path`, the text from its last "." including the dot (".ths"), into `buffer`
// of `size` bytes, cut to fit and always zero-terminated. When the last "." does not lie after the last
// "/" (no extension), the buffer is left unchanged. `size` must not be zero.
// A hidden file's name is all extension: "/ext/.config" gives ".config".
void path_extract_extension(const KivoString* path, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
