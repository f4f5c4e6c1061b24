// SPDX-License-Identifier: Apache-2.0
// Comparing, searching, hashing and measuring KivoString text.
#include "core/kivo_string.h"

#include "kivo_string_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <strings.h>

using namespace std::string_literals;
using kivo_string_test::make;
using kivo_string_test::text_of;

class KivoStringSearch : public kivo_string_test::StringTest {};

namespace {

// Only the sign of a comparison result is defined, so it is reduced to -1, 0 or 1 before matching.
// For example, sign(-42) = 0 - 1 = -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

// Every pair is checked for all five comparison functions: ordered results against strcmp, the
// case-insensitive one against strcasecmp, and both equality forms against strcmp == 0.
TEST(KivoStringCompare, Order_MatchesTheCLibrary_ForZeroTerminatedTexts) {
    struct Case {
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"", ""},          {"a", ""},          {"", "a"},           {"abc", "abc"},
        {"abc", "abd"},    {"abc", "ab"},      {"ab", "abc"},       {"ABC", "abc"},
        {"Zeta", "alpha"}, {"\xe9t\xe9", "z"}, // bytes above 0x7f order after ASCII
        {"_", "A"},                            // letters fold to lower case, so '_' orders before 'a'
        {"[", "a"},        {"HeLLo", "hEllO"}, {"hello!", "HELLO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        // Separate strings are allocated per case and freed at its end, since this plain TEST has
        // no fixture to free them.
        KivoString* a = kivo_string_alloc_set_str(c.a);
        KivoString* b = kivo_string_alloc_set_str(c.b);
        EXPECT_EQ(sign(kivo_string_cmp(a, b)), sign(strcmp(c.a, c.b)));
        EXPECT_EQ(sign(kivo_string_cmp_str(a, c.b)), sign(strcmp(c.a, c.b)));
        EXPECT_EQ(sign(kivo_string_cmpi_str(a, c.b)), sign(strcasecmp(c.a, c.b)));
        EXPECT_EQ(kivo_string_equal(a, b), strcmp(c.a, c.b) == 0);
        EXPECT_EQ(kivo_string_equal_str(a, c.b), strcmp(c.a, c.b) == 0);
        kivo_string_free(a);
        kivo_string_free(b);
    }
}

// The inner zero counts as a real byte: "ab\0c" differs from "ab", and "ab\0" orders after "ab"
// because it is one byte longer. "ab" does not start with the three-byte "ab\0", because the
// prefix is longer than the text.
TEST(KivoStringCompare, AllBytesCount_WhenTheTextHoldsAZero) {
    KivoString* with_zero = make("ab\0c"s);
    KivoString* prefix = make("ab\0"s);
    KivoString* plain = make("ab");
    EXPECT_FALSE(kivo_string_equal_str(with_zero, "ab"));
    EXPECT_FALSE(kivo_string_equal(with_zero, prefix));
    EXPECT_GT(kivo_string_cmp(with_zero, prefix), 0);
    EXPECT_GT(kivo_string_cmp_str(prefix, "ab"), 0);
    EXPECT_GT(kivo_string_cmpi_str(prefix, "AB"), 0);
    EXPECT_TRUE(kivo_string_start_with(with_zero, prefix));
    EXPECT_FALSE(kivo_string_start_with(plain, prefix));
    kivo_string_free(with_zero);
    kivo_string_free(prefix);
    kivo_string_free(plain);
}

// An affix matches only if every one of its bytes lines up at that end, and matching is
// case-sensitive. The empty affix matches any text, including the empty one.
TEST(KivoStringCompare, PrefixAndSuffix_MatchOnlyWholeAffixes) {
    struct Case {
        const char* text;
        const char* affix;
        bool starts;
        bool ends;
    };
    const Case cases[] = {
        {"settings.json", "settings", true, false},
        {"settings.json", ".json", false, true},
        {"settings.json", "settings.json", true, true},
        {"json", ".json", false, false}, // affix longer than the text
        {"abc", "", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {"Settings", "settings", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" / \"" << c.affix << '"');
        KivoString* s = kivo_string_alloc_set_str(c.text);
        KivoString* affix = kivo_string_alloc_set_str(c.affix);
        EXPECT_EQ(kivo_string_start_with_str(s, c.affix), c.starts);
        EXPECT_EQ(kivo_string_start_with(s, affix), c.starts);
        EXPECT_EQ(kivo_string_end_with_str(s, c.affix), c.ends);
        kivo_string_free(s);
        kivo_string_free(affix);
    }
}

// The expected hashes are fixed literals, so any change in how bytes feed the hash, including
// signedness or the zero byte, makes a case fail.
TEST(KivoStringHash, Value_IsTheStableFnv1aOfAllBytes) {
    struct Case {
        std::string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0x811c9dc5u},          {"a", 0xe40c292cu},
        {"foobar", 0xbf9cf968u},    {"a\0"s, 0x2b24d044u}, // the zero byte is hashed like any other
        {"\xe9t\xe9", 0xa39e1b7bu},                        // bytes above 0x7f are hashed unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KivoString* s = make(c.text);
        EXPECT_EQ(kivo_string_hash(s), c.hash);
        kivo_string_free(s);
    }
}

// search_char returns the first match at or after start. search_rchar returns the last match, but
// only among bytes at or after start. That is why 'h' from start 1 fails for both, and 'l' from 4
// finds 9 for both.
TEST_F(KivoStringSearch, SearchChar_FindsFirstAndLastFromStart_OrFails) {
    struct Case {
        char c;
        size_t start;
        size_t first;
        size_t last;
    };
    const Case cases[] = {
        {'h', 0, 0, 0},
        {'l', 0, 2, 9},
        {'l', 3, 3, 9},
        {'l', 4, 9, 9},
        {'l', 10, KIVO_STRING_FAILURE, KIVO_STRING_FAILURE},
        {'h', 1, KIVO_STRING_FAILURE, KIVO_STRING_FAILURE},
        {'z', 0, KIVO_STRING_FAILURE, KIVO_STRING_FAILURE},
        {'d', 10, 10, 10},
        {'d', 11, KIVO_STRING_FAILURE, KIVO_STRING_FAILURE}, // start at the size is allowed
        {'\0', 0, KIVO_STRING_FAILURE, KIVO_STRING_FAILURE}, // the terminator is not part of the text
    };
    // "hello world" has size 11, so starts up to 11 are valid and start 11 simply finds nothing.
    KivoString* s = given("hello world");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.c << "' from " << c.start);
        EXPECT_EQ(kivo_string_search_char(s, c.c, c.start), c.first);
        EXPECT_EQ(kivo_string_search_rchar(s, c.c, c.start), c.last);
    }
}

// The zeros at 2 and 5 are found like any byte, and search_str finds "cd" at 3, past the first
// zero. Searching therefore covers the whole size rather than stopping at a C terminator.
TEST_F(KivoStringSearch, SearchChar_FindsAZeroByteInsideTheText) {
    KivoString* s = given("ab\0cd\0"s);
    EXPECT_EQ(kivo_string_search_char(s, '\0', 0), 2u);
    EXPECT_EQ(kivo_string_search_rchar(s, '\0', 0), 5u);
    EXPECT_EQ(kivo_string_search_str(s, "cd", 0), 3u);
}

// An empty needle is found at start itself, even when start equals the size (6). A needle that
// would run past the end fails instead of reading beyond it.
TEST_F(KivoStringSearch, SearchStr_FindsFirstOccurrenceFromStart_OrFails) {
    struct Case {
        const char* needle;
        size_t start;
        size_t found;
    };
    const Case cases[] = {
        {"bc", 0, 1},
        {"bc", 2, 4},
        {"bc", 5, KIVO_STRING_FAILURE},
        {"abcabc", 0, 0},
        {"abcabcx", 0, KIVO_STRING_FAILURE},
        {"c", 5, 5},
        {"cx", 5, KIVO_STRING_FAILURE}, // runs past the end
        {"", 3, 3},
        {"", 6, 6},
        {"x", 6, KIVO_STRING_FAILURE},
    };
    KivoString* s = given("abcabc");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.needle << "\" from " << c.start);
        EXPECT_EQ(kivo_string_search_str(s, c.needle, c.start), c.found);
    }
}

// Valid text gives its count of code points, and a zero byte counts as one, so "a\0b" is 3. Any
// malformed, truncated, overlong or out-of-range sequence makes the whole call return
// KIVO_STRING_FAILURE.
TEST_F(KivoStringSearch, Utf8Length_CountsCodePoints_OrRejectsInvalidText) {
    struct Case {
        const char* name;
        std::string text;
        size_t length;
    };
    const size_t bad = KIVO_STRING_FAILURE;
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"zero byte", "a\0b"s, 3},
        {"two-byte", "h\xc3\xa9llo", 5},
        {"smallest two-byte", "\xc2\x80", 1},
        {"three-byte", "\xe2\x82\xac", 1},
        {"last before surrogates", "\xed\x9f\xbf", 1},
        {"first after surrogates", "\xee\x80\x80", 1},
        {"four-byte", "\xf0\x9f\x98\x80!", 2},
        {"highest code point", "\xf4\x8f\xbf\xbf", 1},
        {"stray continuation", "a\x80z", bad},
        {"continuation first", "\xbf", bad},
        {"truncated two-byte", "ab\xc3", bad},
        {"truncated three-byte", "\xe2\x82", bad},
        {"truncated four-byte", "\xf0\x9f\x98", bad},
        {"interrupted sequence", "\xe2\x82z", bad},
        {"overlong two-byte", "\xc0\xaf", bad},
        {"overlong two-byte C1", "\xc1\xbf", bad},
        {"overlong three-byte", "\xe0\x9f\xbf", bad},
        {"overlong four-byte", "\xf0\x8f\xbf\xbf", bad},
        {"surrogate", "\xed\xa0\x80", bad},
        {"above U+10FFFF", "\xf4\x90\x80\x80", bad},
        {"F5 lead", "\xf5\x80\x80\x80", bad},
        {"FF byte", "\xff", bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivoString* s = given(c.text);
        EXPECT_EQ(kivo_string_utf8_length(s), c.length);
    }
}
