// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading a command's arguments word by word. A word ends at the first space. The readers take the first
// word out of `args` and trim what is left (spaces, tabs, CR and LF); each returns false and changes
// nothing when there is no word (empty arguments, or arguments that start with a space).

#include "core/kivo_string.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Length up to the first space, or the whole length when there is none.
size_t args_get_first_word_length(const KivoString* args);
// The first word as a decimal int32_t: an optional sign and digits only, within range; otherwise false.
bool args_read_int_and_trim(KivoString* args, int32_t* value);
// The first word.
bool args_read_string_and_trim(KivoString* args, KivoString* word);
// With two or more characters starting with a double quote, the word is everything up to the next double
// quote, without the quotes (it may hold spaces; a quote that is never closed gives false); otherwise the
// first word.
bool args_read_probably_quoted_string_and_trim(KivoString* args, KivoString* word);

#ifdef __cplusplus
}
#endif
