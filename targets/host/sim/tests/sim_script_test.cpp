// SPDX-License-Identifier: Apache-2.0
#include "sim_script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sim {
namespace {

// Checks that parse_script turns a text script of timed key presses into steps, and that it names
// the first bad line. parsed feeds a string through an input stream and expects success. The
// failure table checks the exact message and that the step list is emptied. Times are either
// absolute seconds since power-on or +seconds after the step before, and they come out as
// milliseconds.
std::vector<ScriptStep> parsed(const std::string& text) {
    std::istringstream input(text);
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(parse_script(input, &steps, &error)) << error;
    return steps;
}

TEST(SimScript, TimesKeysAndComments) {
    const auto steps = parsed("# a session\n"
                              "\n"
                              "1.5 s\r\n"
                              "  +2   o p  # Ok, then a shot\n"
                              "+0 -+\n"
                              "10\t[ ]\n"
                              "10 3\n");
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].at_ms, 1500u);
    EXPECT_EQ(steps[0].keys, "s");
    EXPECT_EQ(steps[0].line, 3);
    // +2 is relative to the previous 1.5 s, giving 3500 ms; +0 repeats that time, and the
    // following 10 is absolute again.
    EXPECT_EQ(steps[1].at_ms, 3500u);
    // Whitespace between keys and everything from # onwards are dropped, and a trailing \r is
    // accepted.
    EXPECT_EQ(steps[1].keys, "op");
    EXPECT_EQ(steps[2].at_ms, 3500u);
    EXPECT_EQ(steps[2].keys, "-+");
    EXPECT_EQ(steps[3].at_ms, 10000u);
    EXPECT_EQ(steps[3].keys, "[]");
    EXPECT_EQ(steps[4].at_ms, 10000u);
    EXPECT_TRUE(parsed("# nothing but comments\n\n").empty());
}

TEST(SimScript, BadLinesAreNamed) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 o\n2 x\n", "line 2: unknown key 'x'"},
        {"1 o\n#\n2\n", "line 3: no keys after the time"},
        {"o\n", "line 1: bad time 'o' (seconds since power-on, or +seconds)"},
        {"-1 o\n", "line 1: bad time '-1' (seconds since power-on, or +seconds)"},
        {"inf o\n", "line 1: bad time 'inf' (seconds since power-on, or +seconds)"},
        {"1e3 o\n", "line 1: bad time '1e3' (seconds since power-on, or +seconds)"},
        {"+ o\n", "line 1: bad time '+' (seconds since power-on, or +seconds)"},
        {"1.2.3 o\n", "line 1: bad time '1.2.3' (seconds since power-on, or +seconds)"},
        {"999999999 o\n", "line 1: bad time '999999999' (seconds since power-on, or +seconds)"},
        {"5 o\n4 b\n", "line 2: time '4' is before the line before"},
    };
    // Exponents, inf, a bare +, negatives and 999999999 s are all refused as times. A time equal
    // to the one before is allowed (10 then 10 above), but a smaller one is not.
    for (const auto& bad : cases) {
        std::istringstream input(bad.text);
        // The list starts with one stale step, so the test can see that a failed parse leaves it
        // empty.
        std::vector<ScriptStep> steps{ScriptStep{}};
        std::string error;
        EXPECT_FALSE(parse_script(input, &steps, &error)) << bad.text;
        EXPECT_EQ(error, bad.error) << bad.text;
        EXPECT_TRUE(steps.empty()) << bad.text;
    }
}

} // namespace
} // namespace sim
