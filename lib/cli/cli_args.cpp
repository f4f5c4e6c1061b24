// SPDX-License-Identifier: Apache-2.0
#include "cli_args.h"

#include "core/check.h"

// Arguments that start with a space give 0 here, which the readers treat as no word.
size_t args_get_first_word_length(const KivoString* args) {
    kivo_check(args);
    const size_t space = kivo_string_search_char(args, ' ', 0);
    return space == KIVO_STRING_FAILURE ? kivo_string_size(args) : space;
}

bool args_read_int_and_trim(KivoString* args, int32_t* value) {
    kivo_check(value);
    const size_t length = args_get_first_word_length(args);
    if (length == 0) {
        return false;
    }
    const char* text = kivo_string_get_cstr(args);
    size_t i = 0;
    // The sign comes only from the first character. A lone "-" or "+" leaves i equal to length and
    // fails below.
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') {
        i = 1;
    }
    if (i == length) {
        return false;
    }
    // Accumulate as a magnitude so that INT32_MIN fits.
    const uint64_t limit = negative ? 0x80000000ULL : 0x7FFFFFFFULL;
    uint64_t magnitude = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after every digit, so magnitude stays below 10 * limit + 10 and cannot overflow.
        // "-2147483648" reaches exactly 0x80000000 and passes, while "2147483648" exceeds
        // 0x7FFFFFFF and fails.
        if (magnitude > limit) {
            return false;
        }
    }
    *value =
        negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    // args changes only after the whole word has parsed, so a failed read leaves it untouched.
    kivo_string_right(args, length);
    kivo_string_trim(args, KIVO_STRING_TRIM_CHARS);
    return true;
}

bool args_read_string_and_trim(KivoString* args, KivoString* word) {
    kivo_check(word);
    const size_t length = args_get_first_word_length(args);
    if (length == 0) {
        return false;
    }
    kivo_string_set_n(word, args, 0, length);
    kivo_string_right(args, length);
    kivo_string_trim(args, KIVO_STRING_TRIM_CHARS);
    return true;
}

bool args_read_probably_quoted_string_and_trim(KivoString* args, KivoString* word) {
    kivo_check(args);
    kivo_check(word);
    // A lone double quote is shorter than two characters and is read as an ordinary word.
    if (kivo_string_size(args) < 2 || kivo_string_get_char(args, 0) != '"') {
        return args_read_string_and_trim(args, word);
    }
    const size_t closing = kivo_string_search_char(args, '"', 1);
    if (closing == KIVO_STRING_FAILURE) {
        return false;
    }
    // For args `"a b" c`, closing is 4, so word is the 3 characters "a b". args keeps " c", which
    // the trim turns into "c". A pair of quotes with nothing between them gives an empty word and
    // true.
    kivo_string_set_n(word, args, 1, closing - 1);
    kivo_string_right(args, closing + 1);
    kivo_string_trim(args, KIVO_STRING_TRIM_CHARS);
    return true;
}
