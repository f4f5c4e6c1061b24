// SPDX-License-Identifier: Apache-2.0
// Life, storage and misuse of KivoString.
#include "core/kivo_string.h"
#include "core/memmgr.h"

#include "kivo_string_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

using kivo_string_test::make;
using kivo_string_test::text_of;

class KivoStringLife : public kivo_string_test::StringTest {};

namespace {

// Letters cycle through 'a' to 'z', so pattern(28) is the alphabet followed by "ab". Any misplaced
// byte after a copy or reallocation then changes the text.
std::string pattern(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    return text;
}

// Sizes around the end of the inline buffer and a few growth steps of the heap block.
const size_t kLengths[] = {0, 1, 14, 15, 16, 17, 31, 32, 33, 100, 1000};

} // namespace

// The baseline is taken after the empty string exists, so only storage for the text itself can
// change the free heap.
TEST(KivoStringMemory, Text_StaysInsideTheObject_WhenAtMost15Bytes) {
    KivoString* s = kivo_string_alloc();
    const size_t free_with_empty = memmgr_get_free_heap();

    kivo_string_set_str(s, pattern(15).c_str());
    EXPECT_EQ(memmgr_get_free_heap(), free_with_empty);

    // The 16th byte no longer fits inside the object, so a heap block must be taken and the first
    // 15 bytes kept.
    kivo_string_push_back(s, 'x');
    EXPECT_LT(memmgr_get_free_heap(), free_with_empty);
    EXPECT_EQ(text_of(s), pattern(15) + "x");
    kivo_string_free(s);
}

TEST(KivoStringMemory, Heap_IsBackToItsStart_WhenStringsAreFreedAfterEveryKindOfChange) {
    kivo_string_free(kivo_string_alloc()); // the heap sets itself up on first use
    // The baseline is taken after that warm-up alloc and free, so the heap's own setup is not
    // counted as a leak.
    const size_t free_at_start = memmgr_get_free_heap();

    KivoString* a = kivo_string_alloc_set_str("short");
    KivoString* b = kivo_string_alloc_printf("%s", pattern(200).c_str());
    KivoString* c = kivo_string_alloc_set(b);
    kivo_string_cat(a, b);
    // Appending a to itself, and then formatting c from its own and a's text, exercise
    // reallocation while the source is being read.
    kivo_string_cat(a, a);
    kivo_string_printf(c, "%s%s", kivo_string_get_cstr(c), kivo_string_get_cstr(a));
    kivo_string_replace_at(a, 3, 100, "x");
    kivo_string_reserve(a, 5000);
    kivo_string_mid(b, 10, 5);
    kivo_string_move(b, c);            // a heap text into a string that owns a block
    kivo_string_move(a, make("tiny")); // an inline text into a string that owns a block
    kivo_string_reset(b);
    kivo_string_free(a);
    kivo_string_free(b);

    // No free follows for c or for the string built by make(). This check therefore expects
    // kivo_string_move to release the source object it is given.
    EXPECT_EQ(memmgr_get_free_heap(), free_at_start);
}

// ASSERT_EQ stops at the first bad length rather than reporting up to 1000 failures in a row.
TEST(KivoStringGrowth, Text_IsIntact_WhenGrowingByteByByteAcrossTheInlineLimit) {
    KivoString* s = kivo_string_alloc();
    const std::string expected = pattern(kLengths[std::size(kLengths) - 1]);
    for (size_t i = 0; i < expected.size(); ++i) {
        kivo_string_push_back(s, expected[i]);
        ASSERT_EQ(text_of(s), expected.substr(0, i + 1));
    }
    kivo_string_free(s);
}

// Starting from 10 inline bytes, appending 5 or fewer stays within 15, while 6 or more crosses
// into the heap. The set that follows then shrinks each text back to exactly text.
TEST(KivoStringGrowth, Text_IsIntact_WhenSetOrAppendedInOneStep) {
    for (size_t length : kLengths) {
        SCOPED_TRACE(length);
        const std::string text = pattern(length);
        KivoString* s = kivo_string_alloc_set_str("0123456789");
        kivo_string_cat_str(s, text.c_str());
        EXPECT_EQ(text_of(s), "0123456789" + text);
        kivo_string_set_str(s, text.c_str());
        EXPECT_EQ(text_of(s), text);
        kivo_string_free(s);
    }
}

// Length 5 stays inline and 40 goes to the heap. The source is freed before the copy is checked,
// so the copy must own its own bytes in both cases.
TEST_F(KivoStringLife, Copy_IsIndependentOfItsSource) {
    for (size_t length : {5, 40}) {
        SCOPED_TRACE(length);
        KivoString* source = make(pattern(length));
        KivoString* copy = kivo_string_alloc_set(source);
        kivo_string_set_char(copy, 0, '!');
        kivo_string_cat_str(copy, "more");
        EXPECT_EQ(text_of(source), pattern(length));
        kivo_string_free(source);
        EXPECT_EQ(text_of(copy), "!" + pattern(length).substr(1) + "more");
        kivo_string_free(copy);
    }
}

// The cases cover inline into inline, inline into heap, heap into inline, heap into heap, and
// empty into empty. The free heap must return to the baseline after every case, so neither the old
// destination block nor the source object may be left behind.
TEST_F(KivoStringLife, Move_GivesDestinationTheSourceText_ForEveryStorageMix) {
    struct Case {
        size_t dst_length;
        size_t src_length;
    };
    const Case cases[] = {{3, 5}, {3, 50}, {50, 5}, {50, 80}, {0, 0}};
    kivo_string_free(kivo_string_alloc());
    const size_t free_at_start = memmgr_get_free_heap();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dst_length << " <- " << c.src_length);
        KivoString* dst = make(std::string(c.dst_length, '#'));
        kivo_string_move(dst, make(pattern(c.src_length)));
        EXPECT_EQ(text_of(dst), pattern(c.src_length));
        kivo_string_cat_str(dst, "+"); // the taken-over buffer must still be usable
        EXPECT_EQ(text_of(dst), pattern(c.src_length) + "+");
        kivo_string_free(dst);
        EXPECT_EQ(memmgr_get_free_heap(), free_at_start);
    }
}

// The text is filled to exactly the reserved size: for 100, that is "abc" plus 97 bytes. The heap
// and the buffer address must not change, which shows that reserve already made room for all of
// it.
TEST_F(KivoStringLife, Appending_AllocatesNothing_WhenWithinReservedSize) {
    for (size_t reserved : {10, 100}) {
        SCOPED_TRACE(reserved);
        KivoString* s = kivo_string_alloc_set_str("abc");
        kivo_string_reserve(s, reserved);
        EXPECT_EQ(text_of(s), "abc");
        const size_t free_after_reserve = memmgr_get_free_heap();
        const char* buffer = kivo_string_get_cstr(s);

        kivo_string_cat_str(s, pattern(reserved - 3).c_str());

        EXPECT_EQ(memmgr_get_free_heap(), free_after_reserve);
        EXPECT_EQ(kivo_string_get_cstr(s), buffer);
        EXPECT_EQ(text_of(s), "abc" + pattern(reserved - 3));
        kivo_string_free(s);
    }
}

// A reserve smaller than the current size (4 against 40) must keep every byte.
TEST_F(KivoStringLife, Reserve_KeepsTheText_WhenAskedForLessThanItHolds) {
    KivoString* s = given(pattern(40));
    kivo_string_reserve(s, 4);
    EXPECT_EQ(text_of(s), pattern(40));
}

// After reset, the same 50 bytes are set again without any heap change, so reset keeps the block
// it had.
TEST_F(KivoStringLife, Reset_EmptiesButKeepsTheRoom) {
    KivoString* s = given(pattern(50));
    kivo_string_reset(s);
    EXPECT_TRUE(kivo_string_empty(s));
    EXPECT_EQ(text_of(s), "");

    const size_t free_after_reset = memmgr_get_free_heap();
    kivo_string_set_str(s, pattern(50).c_str());
    EXPECT_EQ(memmgr_get_free_heap(), free_after_reset);
}

// Writing '\0' at 5 leaves the size at 20 and the later bytes intact, because the size is tracked
// by the string and not found by scanning for a zero.
TEST_F(KivoStringLife, SetChar_ChangesOneByteAndKeepsTheSize_EvenForAZeroByte) {
    KivoString* s = given(pattern(20));
    kivo_string_set_char(s, 19, 'Z');
    kivo_string_set_char(s, 5, '\0');
    EXPECT_EQ(kivo_string_size(s), 20u);
    EXPECT_EQ(kivo_string_get_char(s, 19), 'Z');
    EXPECT_EQ(kivo_string_get_char(s, 5), '\0');
    EXPECT_EQ(kivo_string_get_char(s, 6), pattern(20)[6]);
}

namespace {

// std::function lets lambdas with different captures sit in one table.
struct Misuse {
    const char* name;
    std::function<void()> call;
};

} // namespace

// EXPECT_EXIT runs each call in a child process, so ok stays valid in the test process and is
// freed once at the end. Every case expects exit status 86 and the message "kivo_check failed".
TEST(KivoStringDeathTest, EveryFunction_Crashes_WhenTheStringIsNull) {
    KivoString* ok = kivo_string_alloc_set_str("text");
    // A typed null variable lets each call pass a KivoString* argument, while nullptr is used
    // directly where a char pointer is expected.
    KivoString* null = nullptr;
    const Misuse cases[] = {
        {"alloc_set", [&] { kivo_string_alloc_set(null); }},
        {"alloc_set_str", [&] { kivo_string_alloc_set_str(nullptr); }},
        {"free", [&] { kivo_string_free(null); }},
        {"move dst", [&] { kivo_string_move(null, ok); }},
        {"move src", [&] { kivo_string_move(ok, null); }},
        {"reserve", [&] { kivo_string_reserve(null, 8); }},
        {"reset", [&] { kivo_string_reset(null); }},
        {"get_cstr", [&] { kivo_string_get_cstr(null); }},
        {"size", [&] { kivo_string_size(null); }},
        {"empty", [&] { kivo_string_empty(null); }},
        {"get_char", [&] { kivo_string_get_char(null, 0); }},
        {"set_char", [&] { kivo_string_set_char(null, 0, 'a'); }},
        {"set", [&] { kivo_string_set(null, ok); }},
        {"set source", [&] { kivo_string_set(ok, null); }},
        {"set_str", [&] { kivo_string_set_str(null, "a"); }},
        {"set_str text", [&] { kivo_string_set_str(ok, nullptr); }},
        {"set_n", [&] { kivo_string_set_n(null, ok, 0, 1); }},
        {"set_n ref", [&] { kivo_string_set_n(ok, null, 0, 1); }},
        {"cat", [&] { kivo_string_cat(null, ok); }},
        {"cat source", [&] { kivo_string_cat(ok, null); }},
        {"cat_str", [&] { kivo_string_cat_str(null, "a"); }},
        {"cat_str text", [&] { kivo_string_cat_str(ok, nullptr); }},
        {"push_back", [&] { kivo_string_push_back(null, 'a'); }},
        {"printf", [&] { kivo_string_printf(null, "%d", 1); }},
        {"cat_printf", [&] { kivo_string_cat_printf(null, "%d", 1); }},
        {"cmp", [&] { kivo_string_cmp(null, ok); }},
        {"cmp other", [&] { kivo_string_cmp(ok, null); }},
        {"cmp_str", [&] { kivo_string_cmp_str(null, "a"); }},
        {"cmpi_str", [&] { kivo_string_cmpi_str(null, "a"); }},
        {"equal", [&] { kivo_string_equal(null, ok); }},
        {"equal_str", [&] { kivo_string_equal_str(null, "a"); }},
        {"start_with", [&] { kivo_string_start_with(null, ok); }},
        {"start_with_str", [&] { kivo_string_start_with_str(null, "a"); }},
        {"end_with_str", [&] { kivo_string_end_with_str(null, "a"); }},
        {"hash", [&] { kivo_string_hash(null); }},
        {"search_char", [&] { kivo_string_search_char(null, 'a', 0); }},
        {"search_rchar", [&] { kivo_string_search_rchar(null, 'a', 0); }},
        {"search_str", [&] { kivo_string_search_str(null, "a", 0); }},
        {"left", [&] { kivo_string_left(null, 1); }},
        {"right", [&] { kivo_string_right(null, 1); }},
        {"mid", [&] { kivo_string_mid(null, 0, 1); }},
        {"trim", [&] { kivo_string_trim(null, KIVO_STRING_TRIM_CHARS); }},
        {"replace_at", [&] { kivo_string_replace_at(null, 0, 0, "a"); }},
        {"replace_str", [&] { kivo_string_replace_str(null, "a", "b", 0); }},
        {"to_upper_in_place", [&] { kivo_string_to_upper_in_place(null); }},
        {"utf8_length", [&] { kivo_string_utf8_length(null); }},
    };
    for (const Misuse& m : cases) {
        SCOPED_TRACE(m.name);
        EXPECT_EXIT(m.call(), testing::ExitedWithCode(86), "kivo_check failed");
    }
    kivo_string_free(ok);
}

TEST(KivoStringDeathTest, Access_Crashes_WhenPositionIsBeyondTheEnd) {
    KivoString* s = kivo_string_alloc_set_str("hello"); // size 5
    // self aliases s, so the set_n case passes the same string as ref.
    KivoString* self = s;
    // Index 5 is past the last byte of "hello" for get_char and set_char, but starts and offsets
    // only fail at 6, one past the size. In the last case, 1 + SIZE_MAX would wrap to 0 in size_t,
    // and a crash is still expected.
    const Misuse cases[] = {
        {"get_char at size", [&] { kivo_string_get_char(s, 5); }},
        {"set_char at size", [&] { kivo_string_set_char(s, 5, 'x'); }},
        {"search_char start", [&] { kivo_string_search_char(s, 'h', 6); }},
        {"search_rchar start", [&] { kivo_string_search_rchar(s, 'h', 6); }},
        {"search_str start", [&] { kivo_string_search_str(s, "h", 6); }},
        {"replace_str start", [&] { kivo_string_replace_str(s, "h", "j", 6); }},
        {"set_n offset", [&] { kivo_string_set_n(s, self, 6, 0); }},
        {"replace_at position", [&] { kivo_string_replace_at(s, 6, 0, ""); }},
        {"replace_at range", [&] { kivo_string_replace_at(s, 3, 3, ""); }},
        {"replace_at huge length", [&] { kivo_string_replace_at(s, 1, SIZE_MAX, ""); }},
    };
    for (const Misuse& m : cases) {
        SCOPED_TRACE(m.name);
        EXPECT_EXIT(m.call(), testing::ExitedWithCode(86), "string index out of range");
    }
    kivo_string_free(s);
}

TEST(KivoStringDeathTest, Move_Crashes_WhenSourceAndDestinationAreTheSame) {
    KivoString* s = kivo_string_alloc_set_str("hello");
    // Moving a string into itself is expected to stop on a check rather than free the text it is
    // about to take.
    EXPECT_EXIT(kivo_string_move(s, s), testing::ExitedWithCode(86), "kivo_check failed");
    kivo_string_free(s);
}

TEST(KivoStringDeathTest, Reserve_Crashes_WhenTheSizeCannotBeAllocated) {
    KivoString* s = kivo_string_alloc();
    // SIZE_MAX cannot be allocated, so reserve is expected to exit with "out of memory" and not
    // return with a smaller block.
    EXPECT_EXIT(kivo_string_reserve(s, SIZE_MAX), testing::ExitedWithCode(86), "out of memory");
    kivo_string_free(s);
}
