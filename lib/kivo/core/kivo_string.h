// SPDX-License-Identifier: Apache-2.0
#pragma once

// KivoString: the growable, zero-terminated byte string that the system passes around (paths, JSON, log
// lines, command arguments, names).
//
// The bytes are arbitrary (a zero byte inside the text is allowed); positions and lengths are byte counts.
// Only kivo_string_utf8_length interprets the bytes as UTF-8.
//
// Misuse is fatal: every function crashes with a check on a null string or a null text argument, and on a
// position beyond the end of the text, unless its description says otherwise.
//
// A KivoString is not thread-safe: it belongs to one thread at a time, which may hand it on to another (for
// example inside a message). No function may be called from an interrupt handler, since they use the heap.

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoString KivoString;

// The position returned by the search functions when nothing was found.
#define KIVO_STRING_FAILURE ((size_t)-1)

// The usual set of bytes for kivo_string_trim: space, line feed, carriage return and tab.
#define KIVO_STRING_TRIM_CHARS " \n\r\t"

#define KIVO_STRING_PRINTF_FORMAT(format_index, first_argument)                                              \
    __attribute__((format(printf, format_index, first_argument)))

// Life

// A new, empty string. Never null; free it with kivo_string_free.
KivoString* kivo_string_alloc(void);
// A new string holding a copy of source's text.
KivoString* kivo_string_alloc_set(const KivoString* source);
// A new string holding a copy of the zero-terminated text.
KivoString* kivo_string_alloc_set_str(const char* text);
// A new string holding the formatted text (empty when the format fails with an encoding error).
KivoString* kivo_string_alloc_printf(const char* format, ...) KIVO_STRING_PRINTF_FORMAT(1, 2);
KivoString* kivo_string_alloc_vprintf(const char* format, va_list args) KIVO_STRING_PRINTF_FORMAT(1, 0);
// Frees the string and its text.
void kivo_string_free(KivoString* string);
// Gives dst the text of src and frees src; dst's previous text is dropped. dst and src must differ.
void kivo_string_move(KivoString* dst, KivoString* src);
// Makes room for a text of `size` bytes, so that growing up to it allocates nothing. Never shrinks.
void kivo_string_reserve(KivoString* string, size_t size);
// Empties the string; it keeps its room for later text.
void kivo_string_reset(KivoString* string);

// Access

// The text, always zero-terminated. Valid until the next change to the string or its freeing.
const char* kivo_string_get_cstr(const KivoString* string);
// The length of the text in bytes, without the terminating zero.
size_t kivo_string_size(const KivoString* string);
// True when the text has no bytes.
bool kivo_string_empty(const KivoString* string);
// The byte at `index`, which must be below the size.
char kivo_string_get_char(const KivoString* string, size_t index);
// Replaces the byte at `index`, which must be below the size.
void kivo_string_set_char(KivoString* string, size_t index, char c);

// Set and append. The source text may be the string's own text or a part of it.

void kivo_string_set(KivoString* string, const KivoString* source);
void kivo_string_set_str(KivoString* string, const char* text);
// Sets the text to at most `length` bytes of ref starting at `offset`; `offset` must not exceed ref's size.
void kivo_string_set_n(KivoString* string, const KivoString* ref, size_t offset, size_t length);
void kivo_string_cat(KivoString* string, const KivoString* source);
void kivo_string_cat_str(KivoString* string, const char* text);
void kivo_string_push_back(KivoString* string, char c);

// Formatting with the C library's printf conventions. An argument may point into the string's own text.
// Each returns the number of bytes produced (by cat: appended); on an encoding error it returns a negative
// value and leaves the string unchanged.

// Replaces the text with the formatted text.
int kivo_string_printf(KivoString* string, const char* format, ...) KIVO_STRING_PRINTF_FORMAT(2, 3);
int kivo_string_vprintf(KivoString* string, const char* format, va_list args) KIVO_STRING_PRINTF_FORMAT(2, 0);
// Appends the formatted text.
int kivo_string_cat_printf(KivoString* string, const char* format, ...) KIVO_STRING_PRINTF_FORMAT(2, 3);
int kivo_string_cat_vprintf(KivoString* string, const char* format, va_list args)
    KIVO_STRING_PRINTF_FORMAT(2, 0);

// Compare. Bytes compare as unsigned values; a text that is a prefix of another orders first.

// Negative, zero or positive as a orders before, equal to or after b (like strcmp).
int kivo_string_cmp(const KivoString* a, const KivoString* b);
int kivo_string_cmp_str(const KivoString* string, const char* text);
// As kivo_string_cmp_str with ASCII letters folded to lower case (like strcasecmp).
int kivo_string_cmpi_str(const KivoString* string, const char* text);
bool kivo_string_equal(const KivoString* a, const KivoString* b);
bool kivo_string_equal_str(const KivoString* string, const char* text);
bool kivo_string_start_with(const KivoString* string, const KivoString* prefix);
bool kivo_string_start_with_str(const KivoString* string, const char* prefix);
bool kivo_string_end_with_str(const KivoString* string, const char* suffix);
// 32-bit FNV-1a of the text's bytes. Stable: the same text gives the same value on every build and device,
// so it may be stored.
uint32_t kivo_string_hash(const KivoString* string);

// Search, from a start position that must not exceed the size. Each returns the position found or
// KIVO_STRING_FAILURE.

// The first `c` at or after `start`.
size_t kivo_string_search_char(const KivoString* string, char c, size_t start);
// The last `c` at or after `start`.
size_t kivo_string_search_rchar(const KivoString* string, char c, size_t start);
// The first occurrence of needle at or after `start`; an empty needle is found at `start`.
size_t kivo_string_search_str(const KivoString* string, const char* needle, size_t start);

// Edit

// Keeps the first `count` bytes; no change when `count` is at least the size.
void kivo_string_left(KivoString* string, size_t count);
// Drops the first `index` bytes; empties the string when `index` is at least the size.
void kivo_string_right(KivoString* string, size_t index);
// Drops the first `index` bytes, then keeps at most `count` bytes.
void kivo_string_mid(KivoString* string, size_t index, size_t count);
// Drops every leading and trailing byte that occurs in `chars` (usually KIVO_STRING_TRIM_CHARS).
void kivo_string_trim(KivoString* string, const char* chars);
// Replaces the `length` bytes at `position` by text; the replaced range must lie inside the text.
void kivo_string_replace_at(KivoString* string, size_t position, size_t length, const char* text);
// Replaces the first occurrence of old_text at or after `start` by new_text. Returns the position of the
// replacement, or KIVO_STRING_FAILURE (string unchanged) when old_text does not occur there.
size_t kivo_string_replace_str(KivoString* string, const char* old_text, const char* new_text, size_t start);
// Turns ASCII lower-case letters into capitals; every other byte stays.
void kivo_string_to_upper_in_place(KivoString* string);

// The number of UTF-8 code points in the text, or KIVO_STRING_FAILURE when it is not valid UTF-8 (stray
// continuation byte, truncated sequence, overlong encoding, surrogate, code point above U+10FFFF).
size_t kivo_string_utf8_length(const KivoString* string);

#ifdef __cplusplus
}
#endif
