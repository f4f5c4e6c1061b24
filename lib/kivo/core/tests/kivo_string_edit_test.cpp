// SPDX-License-Identifier: Apache-2.0
// Setting, appending and editing KivoString text.
#include "core/kivo_string.h"

#include "kivo_string_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using kivo_string_test::make;
using kivo_string_test::text_of;

// given() comes from StringTest, so each string it builds is freed by the next given() call or at
// TearDown, and cases need no free of their own.
class KivoStringEdit : public kivo_string_test::StringTest {};

namespace {

const std::string kLong = "the quick brown fox jumps over the lazy dog"; // lives on the heap
const std::string kShort = "fox";                                        // lives inside the object

} // namespace

// Each edit passes s itself, or a pointer into s's own buffer, as its source. The expected text is
// computed from a copy taken before the edit. For example, on "fox", replace_at(s, 1, 1, own text)
// must give "f" + "fox" + "x" = "ffoxx", not text that was read after the splice started.
TEST_F(KivoStringEdit, Edits_UseTheRightText_WhenTheSourceIsTheStringItself) {
    struct Case {
        const char* name;
        void (*edit)(KivoString*);
        std::string (*expected)(const std::string&);
    };
    const Case cases[] = {
        {"set itself", [](KivoString* s) { kivo_string_set(s, s); }, [](const std::string& t) { return t; }},
        {"set_str from own tail", [](KivoString* s) { kivo_string_set_str(s, kivo_string_get_cstr(s) + 1); },
         [](const std::string& t) { return t.substr(1); }},
        {"set_n of itself", [](KivoString* s) { kivo_string_set_n(s, s, 1, 2); },
         [](const std::string& t) { return t.substr(1, 2); }},
        {"cat itself", [](KivoString* s) { kivo_string_cat(s, s); },
         [](const std::string& t) { return t + t; }},
        {"cat_str own text", [](KivoString* s) { kivo_string_cat_str(s, kivo_string_get_cstr(s)); },
         [](const std::string& t) { return t + t; }},
        {"replace_at with own text",
         [](KivoString* s) { kivo_string_replace_at(s, 1, 1, kivo_string_get_cstr(s)); },
         [](const std::string& t) { return t.substr(0, 1) + t + t.substr(2); }},
        {"replace_str with own text",
         [](KivoString* s) { kivo_string_replace_str(s, "o", kivo_string_get_cstr(s), 0); },
         [](const std::string& t) { return std::string(t).replace(t.find('o'), 1, t); }},
    };
    for (const Case& c : cases) {
        // Every edit runs on both kShort and kLong, so aliasing is covered both for inline storage
        // and for a heap block that may be reallocated while it is read.
        for (const std::string& text : {kShort, kLong}) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << text.size() << " bytes");
            KivoString* s = given(text);
            c.edit(s);
            EXPECT_EQ(text_of(s), c.expected(text));
        }
    }
}

// make() builds the source byte by byte, so its zero in the middle is part of its size rather than
// an end mark.
TEST_F(KivoStringEdit, ZeroBytesInside_AreKept_BySetNCatAndPushBack) {
    const std::string with_zero = "ab\0cd"s;
    KivoString* source = make(with_zero);
    KivoString* s = given("x");

    kivo_string_cat(s, source);
    EXPECT_EQ(text_of(s), "x" + with_zero);

    // Offset 1, length 3 of "ab\0cd" takes "b\0c", so the copy must not stop at the inner zero.
    kivo_string_set_n(s, source, 1, 3);
    EXPECT_EQ(text_of(s), "b\0c"s);

    kivo_string_set(s, source);
    // push_back of '\0' still grows the size by one; text_of then checks that a terminator follows
    // that last zero byte.
    kivo_string_push_back(s, '\0');
    EXPECT_EQ(text_of(s), with_zero + '\0');
    kivo_string_free(source);
}

TEST_F(KivoStringEdit, SetN_TakesOnlyWhatRefHas_WhenLengthRunsPastItsEnd) {
    struct Case {
        size_t offset;
        size_t length;
        const char* expected;
    };
    // In {6, 1}, an offset equal to the size of "abcdef" is allowed and yields "". In {0,
    // SIZE_MAX}, the length is clamped to what ref holds, so offset plus length must not wrap.
    const Case cases[] = {{0, 3, "abc"}, {2, 100, "cdef"}, {6, 1, ""}, {0, SIZE_MAX, "abcdef"}};
    KivoString* ref = make("abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        // Each case starts from kLong, so every result also shrinks a heap text down to short
        // text.
        KivoString* s = given(kLong);
        kivo_string_set_n(s, ref, c.offset, c.length);
        EXPECT_EQ(text_of(s), c.expected);
    }
    kivo_string_free(ref);
}

// Left(n) keeps the first n bytes, Right(n) drops the first n, and Mid(i, c) keeps c bytes from i.
// Any index or count past the end is clamped instead of crashing. For example, Mid(4, 10) on
// "abcdef" has only 2 bytes left from index 4, so it gives "ef".
TEST_F(KivoStringEdit, Slices_KeepTheAskedBytes_AndClampAtTheEnd) {
    enum class Op { Left, Right, Mid };
    struct Case {
        Op op;
        size_t index;
        size_t count;
        const char* expected;
    };
    const Case cases[] = {
        {Op::Left, 0, 0, ""},        {Op::Left, 3, 0, "abc"},
        {Op::Left, 6, 0, "abcdef"},  {Op::Left, 99, 0, "abcdef"},
        {Op::Right, 0, 0, "abcdef"}, {Op::Right, 2, 0, "cdef"},
        {Op::Right, 5, 0, "f"},      {Op::Right, 6, 0, ""},
        {Op::Right, 99, 0, ""},      {Op::Mid, 1, 3, "bcd"},
        {Op::Mid, 4, 10, "ef"},      {Op::Mid, 0, 0, ""},
        {Op::Mid, 6, 1, ""},         {Op::Mid, 0, SIZE_MAX, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " " << c.index << " " << c.count);
        KivoString* s = given("abcdef");
        switch (c.op) {
        case Op::Left:
            kivo_string_left(s, c.index);
            break;
        case Op::Right:
            kivo_string_right(s, c.index);
            break;
        case Op::Mid:
            kivo_string_mid(s, c.index, c.count);
            break;
        }
        EXPECT_EQ(text_of(s), c.expected);
    }
}

// Bytes are removed from both ends only while they are in chars, and inner bytes are never
// touched. An empty set trims nothing, as the "  keep  " case shows.
TEST_F(KivoStringEdit, Trim_DropsOnlyEdgeBytesFromTheSet) {
    struct Case {
        std::string text;
        const char* chars;
        std::string expected;
    };
    const Case cases[] = {
        {" \t hello world \r\n", KIVO_STRING_TRIM_CHARS, "hello world"},
        {" \n\r\t \t", KIVO_STRING_TRIM_CHARS, ""},
        {"", KIVO_STRING_TRIM_CHARS, ""},
        {"a", KIVO_STRING_TRIM_CHARS, "a"},
        {"  x", KIVO_STRING_TRIM_CHARS, "x"},
        {"x  ", KIVO_STRING_TRIM_CHARS, "x"},
        {"--==a-b==--", "-=", "a-b"},
        {"  keep  ", "", "  keep  "},
        // A zero byte is never part of the set, even though every C text ends with one.
        {"\0 x \0"s, KIVO_STRING_TRIM_CHARS, "\0 x \0"s},
        {"  " + kLong + "  ", " ", kLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" minus \"" << c.chars << '"');
        KivoString* s = given(c.text);
        kivo_string_trim(s, c.chars);
        EXPECT_EQ(text_of(s), c.expected);
    }
}

// Position plus length marks the bytes to cut, and the replacement is inserted there. A position
// equal to the size appends. In the kLong case, the 31 bytes from index 4 ("quick" up to the
// second "the ") are cut, leaving "the " + "lazy dog".
TEST_F(KivoStringEdit, ReplaceAt_SplicesTheText) {
    struct Case {
        const char* text;
        size_t position;
        size_t length;
        const char* replacement;
        std::string expected;
    };
    const Case cases[] = {
        {"hello world", 0, 5, "goodbye", "goodbye world"},
        {"hello world", 6, 5, "", "hello "},
        {"hello world", 11, 0, "!", "hello world!"},
        {"hello world", 5, 0, ",", "hello, world"},
        {"hello world", 0, 11, "", ""},
        {"ab", 1, 0, kLong.c_str(), "a" + kLong + "b"},
        {kLong.c_str(), 4, 31, "", "the lazy dog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " @" << c.position << "+" << c.length);
        KivoString* s = given(c.text);
        kivo_string_replace_at(s, c.position, c.length, c.replacement);
        EXPECT_EQ(text_of(s), c.expected);
    }
}

// The return value is the index where old_text was found and replaced, or KIVO_STRING_FAILURE with
// the text unchanged. A start equal to the size (5 here) is a plain miss, while start 6 on a
// 5-byte string crashes in the out-of-range death test.
TEST_F(KivoStringEdit, ReplaceStr_ReplacesFirstOccurrenceFromStart_OrReportsFailure) {
    struct Case {
        const char* old_text;
        const char* new_text;
        size_t start;
        size_t position;
        const char* expected;
    };
    const Case cases[] = {
        {"-", "+", 0, 1, "a+b-c"},
        {"-", "+", 2, 3, "a-b+c"},
        {"-", "+", 4, KIVO_STRING_FAILURE, "a-b-c"},
        {"b-c", "", 0, 2, "a-"},
        {"x", "y", 0, KIVO_STRING_FAILURE, "a-b-c"},
        {"a-b-c-", "z", 0, KIVO_STRING_FAILURE, "a-b-c"},
        {"c", "CCC", 5, KIVO_STRING_FAILURE, "a-b-c"},
        {"c", "CCC", 4, 4, "a-b-CCC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.old_text << " -> " << c.new_text << " from " << c.start);
        KivoString* s = given("a-b-c");
        EXPECT_EQ(kivo_string_replace_str(s, c.old_text, c.new_text, c.start), c.position);
        EXPECT_EQ(text_of(s), c.expected);
    }
}

// Only 'a' through 'z' change. Their ASCII neighbours '@', '[', '`' and '{' and bytes above 0x7f
// stay as they are. The 'q' after the inner zero also becomes 'Q', so the conversion runs over the
// whole size and does not stop at a zero byte.
TEST_F(KivoStringEdit, ToUpper_ChangesOnlyAsciiLowerCaseLetters) {
    KivoString* s = given("az AZ 09 @[`{ \xc3\xa9\xff"s + "\0q"s);
    kivo_string_to_upper_in_place(s);
    EXPECT_EQ(text_of(s), "AZ AZ 09 @[`{ \xc3\xa9\xff"s + "\0Q"s);
}
