// SPDX-License-Identifier: Apache-2.0
#include "path.h"

#include "core/check.h"

#include <string.h>

namespace {

// Where the name after the last "/" starts.
size_t filename_start(const KivoString* path) {
    // With no "/" the whole string is the name and the result is 0; otherwise the name starts one
    // past the slash, so "/ext/a.txt" gives 5.
    const size_t slash = kivo_string_search_rchar(path, '/', 0);
    return slash == KIVO_STRING_FAILURE ? 0 : slash + 1;
}

// The position of the extension's dot, or KIVO_STRING_FAILURE. A dot before the name's start belongs to a
// directory name and is not an extension.
size_t extension_start(const KivoString* path) {
    const size_t start = filename_start(path);
    return kivo_string_search_rchar(path, '.', start);
}

} // namespace

void path_cleanup(KivoString* path) {
    kivo_check(path);
    // Trimming comes first, so a trailing "/" hidden behind white space is removed too: "/ext/ \n"
    // becomes "/ext/" and then "/ext".
    kivo_string_trim(path, KIVO_STRING_TRIM_CHARS);
    size_t size = kivo_string_size(path);
    // Only the length is counted down here; the single kivo_string_left call then cuts every
    // trailing "/" at once, and "///" ends empty.
    while (size > 0 && kivo_string_get_char(path, size - 1) == '/') {
        --size;
    }
    kivo_string_left(path, size);
}

void path_append(KivoString* path, const char* suffix) {
    kivo_check(path);
    kivo_check(suffix);
    // Copied before the cleanup: suffix may point into path's own text, which the cleanup changes.
    KivoString* trimmed = kivo_string_alloc_set_str(suffix);
    // Trimming "/" from the suffix's ends and the path's trailing "/" (by the cleanup) leaves
    // exactly one "/" between them.
    kivo_string_trim(trimmed, KIVO_STRING_TRIM_CHARS "/");
    path_cleanup(path);
    kivo_string_push_back(path, '/');
    kivo_string_cat(path, trimmed);
    kivo_string_free(trimmed);
}

void path_concat(const char* path, const char* suffix, KivoString* out) {
    kivo_check(path);
    kivo_check(suffix);
    kivo_check(out);
    // Built in a separate string and moved in at the end, so `path` may be the text of `out`
    // itself and is fully read before `out` changes.
    KivoString* joined = kivo_string_alloc_set_str(path);
    path_append(joined, suffix);
    kivo_string_move(out, joined);
}

void path_extract_dirname(const char* path, KivoString* out) {
    kivo_check(path);
    kivo_check(out);
    kivo_string_set_str(out, path);
    path_cleanup(out);
    // Searching the cleaned-up text means a trailing "/" cannot leave an empty name: "/ext/a/"
    // becomes "/ext/a", which gives "/ext".
    const size_t slash = kivo_string_search_rchar(out, '/', 0);
    if (slash != KIVO_STRING_FAILURE) {
        kivo_string_left(out, slash);
    }
}

void path_extract_filename(const KivoString* path, KivoString* out, bool trim_extension) {
    kivo_check(path);
    kivo_check(out);
    kivo_string_set(out, path);
    if (trim_extension) {
        // The dot always lies after the name's start, so cutting at it leaves filename_start
        // unchanged: "/ext/a.tar.ths" becomes "/ext/a.tar", then "a.tar" from position 5.
        const size_t dot = extension_start(out);
        if (dot != KIVO_STRING_FAILURE) {
            kivo_string_left(out, dot);
        }
    }
    kivo_string_right(out, filename_start(out));
}

void path_extract_filename_no_ext(const char* path, KivoString* out) {
    kivo_check(path);
    kivo_check(out);
    kivo_string_set_str(out, path);
    path_extract_filename(out, out, true);
}

void path_extract_extension(const KivoString* path, char* buffer, size_t size) {
    kivo_check(path);
    kivo_check(buffer);
    kivo_check(size > 0);
    const size_t dot = extension_start(path);
    if (dot == KIVO_STRING_FAILURE) {
        return;
    }
    const size_t length = kivo_string_size(path) - dot;
    // `length` counts the dot, and one byte is kept for the terminator: ".ths" with size 3 copies
    // ".t".
    const size_t copied = length < size - 1 ? length : size - 1;
    memcpy(buffer, kivo_string_get_cstr(path) + dot, copied);
    buffer[copied] = '\0';
}
