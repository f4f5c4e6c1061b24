// SPDX-License-Identifier: Apache-2.0
#pragma once

// UTF-8 as the shell sees it: recognising the bytes of a typed character, and measuring and stepping over
// the characters of an edited line on the terminal's screen. The line only ever holds well-formed UTF-8
// (the shell checks each sequence before it inserts it).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The length of the sequence that `lead` starts (2 to 4), or 0 when it starts none (ASCII, a continuation
// byte, or a byte that never occurs in UTF-8).
size_t cli_utf8_sequence_length(uint8_t lead);
// A byte that continues a sequence (10xxxxxx).
bool cli_utf8_is_continuation(uint8_t byte);
// Whether `byte` may follow `lead` as the sequence's second byte (excludes overlong forms, surrogates and
// code points above U+10FFFF).
bool cli_utf8_is_valid_second(uint8_t lead, uint8_t byte);

// Screen columns taken by the first `length` bytes of `text` (wide East Asian characters and emoji take 2).
size_t cli_utf8_columns(const char* text, size_t length);
// The start of the character that ends at `position` (0 stays 0).
size_t cli_utf8_previous(const char* text, size_t position);
// The end of the character that starts at `position` (`length` stays `length`).
size_t cli_utf8_next(const char* text, size_t length, size_t position);

#ifdef __cplusplus
}
#endif
