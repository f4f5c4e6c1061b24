// SPDX-License-Identifier: Apache-2.0
// printf-style formatting into KivoString.
#include "core/kivo_string.h"

#include "kivo_string_fixture.h"

#include <gtest/gtest.h>

#include <string>

using kivo_string_test::text_of;

class KivoStringFormat : public kivo_string_test::StringTest {};

namespace {

// Output lengths around the inline buffer and around the formatter's own scratch room, which decide where
// the formatted bytes are put first.
const size_t kOutputLengths[] = {0, 1, 15, 16, 63, 64, 65, 500};

// filler(3) is "***". Tests add a fixed tag around it so that an exact output length is known.
std::string filler(size_t length) {
    return std::string(length, '*');
}

} // namespace

// The format adds the two bytes "7:" in front of the filler, so the expected return is length + 2.
// Each length runs over both an empty old text and a long one, so the old contents must be fully
// replaced whichever storage they were in.
TEST_F(KivoStringFormat, Printf_ReplacesTheTextAndReturnsItsLength_ForShortAndLongOutput) {
    for (size_t length : kOutputLengths) {
        for (const char* before : {"", "old text well past the inline room"}) {
            SCOPED_TRACE(testing::Message() << length << " bytes over \"" << before << '"');
            KivoString* s = given(before);
            EXPECT_EQ(kivo_string_printf(s, "%d:%s", 7, filler(length).c_str()), int(length + 2));
            EXPECT_EQ(text_of(s), "7:" + filler(length));
        }
    }
}

// The return value counts only the appended bytes (filler plus "|"), not the text already in s.
// Starting from 2 and 40 bytes moves the point where the result crosses the inline limit.
TEST_F(KivoStringFormat, CatPrintf_AppendsAndReturnsTheAppendedLength_ForShortAndLongOutput) {
    for (size_t length : kOutputLengths) {
        for (const std::string& before : {std::string("ab"), filler(40)}) {
            SCOPED_TRACE(testing::Message() << length << " bytes after " << before.size());
            KivoString* s = given(before);
            EXPECT_EQ(kivo_string_cat_printf(s, "%s|", filler(length).c_str()), int(length + 1));
            EXPECT_EQ(text_of(s), before + filler(length) + "|");
        }
    }
}

// Both %s arguments point into s's own buffer. The expected "<text|text>" only comes out if the
// formatter reads them completely before s's storage is replaced.
TEST_F(KivoStringFormat, Printf_ReadsTheOldText_WhenAnArgumentIsTheStringItself) {
    for (size_t length : kOutputLengths) {
        SCOPED_TRACE(length);
        const std::string text = filler(length) + "x";
        KivoString* s = given(text);
        kivo_string_printf(s, "<%s|%s>", kivo_string_get_cstr(s), kivo_string_get_cstr(s));
        EXPECT_EQ(text_of(s), "<" + text + "|" + text + ">");
    }
}

// With s's own text as the argument, the appended length is text.size() + 1 for the "!", and the
// result repeats the old text once.
TEST_F(KivoStringFormat, CatPrintf_ReadsTheOldText_WhenAnArgumentIsTheStringItself) {
    for (size_t length : kOutputLengths) {
        SCOPED_TRACE(length);
        const std::string text = filler(length) + "x";
        KivoString* s = given(text);
        EXPECT_EQ(kivo_string_cat_printf(s, "%s!", kivo_string_get_cstr(s)), int(text.size() + 1));
        EXPECT_EQ(text_of(s), text + text + "!");
    }
}

// %03u pads 7 to three digits, "007", so the whole path is checked against an exact literal.
TEST_F(KivoStringFormat, AllocPrintf_HoldsTheFormattedText) {
    KivoString* s = kivo_string_alloc_printf("%s/%03u/%c", "/ext/apps_data", 7u, 'z');
    EXPECT_EQ(text_of(s), "/ext/apps_data/007/z");
    kivo_string_free(s);
}

TEST_F(KivoStringFormat, Printf_LeavesTheTextAndReportsTheError_WhenFormattingFails) {
    // Outside the C locale's character set a wide character cannot be converted: the formatter fails.
    const wchar_t unconvertible[] = {static_cast<wchar_t>(0x20AC), 0};
    KivoString* s = given("unchanged");
    // Both the replacing and the appending form must return a negative value and leave "unchanged"
    // in place.
    EXPECT_LT(kivo_string_printf(s, "%ls", unconvertible), 0);
    EXPECT_LT(kivo_string_cat_printf(s, "%ls", unconvertible), 0);
    EXPECT_EQ(text_of(s), "unchanged");
}
