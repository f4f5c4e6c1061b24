// SPDX-License-Identifier: Apache-2.0
#include "cli_args.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <string>

using host_test::run_device;

namespace {

enum class Reader { String, Quoted, Int };

// ok is the expected return value. On failure, word is expected empty and rest unchanged.
struct Case {
    Reader reader;
    const char* args;
    bool ok;
    const char* word; // the word read (for Int: its value printed)
    const char* rest; // the arguments afterwards
};

// After success the rest is trimmed at both ends, tabs included. Only a space ends a word, and
// values outside int32 are refused.
const Case kCases[] = {
    {Reader::String, "list /ext  more ", true, "list", "/ext  more"},
    {Reader::String, "single", true, "single", ""},
    {Reader::String, "", false, "", ""},
    {Reader::String, " leading", false, "", " leading"},
    {Reader::Quoted, "\"/ext/my dir\" next", true, "/ext/my dir", "next"},
    {Reader::Quoted, "\"\" next", true, "", "next"},
    {Reader::Quoted, "\"", true, "\"", ""}, // one character: read as a plain word
    {Reader::Quoted, "\"open quote", false, "", "\"open quote"},
    {Reader::Quoted, "plain word", true, "plain", "word"},
    {Reader::Int, "42 rest", true, "42", "rest"},
    {Reader::Int, "-2147483648", true, "-2147483648", ""},
    {Reader::Int, "+7 \t", true, "7", ""},
    {Reader::Int, "7\t", false, "", "7\t"}, // only a space ends a word
    {Reader::Int, "2147483648", false, "", "2147483648"},
    {Reader::Int, "12abc", false, "", "12abc"},
    {Reader::Int, "- 1", false, "", "- 1"},
    {Reader::Int, "", false, "", ""},
};

} // namespace

TEST(CliArgs, Readers_TakeTheFirstWordOrChangeNothing) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.reader) << " '" << c.args << "'");
        // Starting from the opposite of the expected value makes the check fail if the reader
        // never set ok.
        bool ok = !c.ok;
        std::string word;
        std::string rest;
        run_device([&] {
            KivoString* args = kivo_string_alloc_set_str(c.args);
            KivoString* out = kivo_string_alloc();
            int32_t value = 0;
            switch (c.reader) {
            case Reader::String:
                ok = args_read_string_and_trim(args, out);
                break;
            case Reader::Quoted:
                ok = args_read_probably_quoted_string_and_trim(args, out);
                break;
            case Reader::Int:
                ok = args_read_int_and_trim(args, &value);
                if (ok) {
                    // The cast to long makes the int32 match %ld on every platform.
                    kivo_string_printf(out, "%ld", static_cast<long>(value));
                }
                break;
            }
            // Results are copied into std::string before the strings are freed, so the checks can
            // run after run_device returns.
            word = kivo_string_get_cstr(out);
            rest = kivo_string_get_cstr(args);
            kivo_string_free(out);
            kivo_string_free(args);
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(CliArgs, FirstWordLength_IsUpToTheFirstSpaceOrTheWholeText) {
    run_device([] {
        // A leading space ends the first word at once, so " x" gives 0.
        for (const auto& [text, length] :
             {std::pair<const char*, size_t>{"abc def", 3}, {"abcdef", 6}, {" x", 0}, {"", 0}}) {
            KivoString* args = kivo_string_alloc_set_str(text);
            EXPECT_EQ(args_get_first_word_length(args), length) << text;
            kivo_string_free(args);
        }
    });
}
