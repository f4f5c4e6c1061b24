// SPDX-License-Identifier: Apache-2.0
#include "cli_ansi.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <string>

using host_test::run_device;

namespace {

// Feeds the input (a '~' after a '|' stands for "time-out" instead of a byte) and describes every finished
// result as "<modifiers>:<key>" separated by spaces.
std::string parse(const std::string& input) {
    std::string results;
    run_device([&] {
        CliAnsiParser* parser = cli_ansi_parser_alloc();
        for (size_t i = 0; i < input.size(); ++i) {
            CliAnsiParserResult result;
            // The "|~" pair is consumed as one time-out, so ++i skips the '~'. Any other '|' or
            // '~' is fed as an ordinary byte.
            if (input.compare(i, 2, "|~") == 0) {
                result = cli_ansi_parser_feed_timeout(parser);
                ++i;
            } else {
                result = cli_ansi_parser_feed(parser, input[i]);
            }
            // Bytes that only advance a sequence give no result. Modifiers and key are printed as
            // their raw numbers.
            if (result.is_done) {
                results += (results.empty() ? "" : " ") + std::to_string(result.result.modifiers) + ":" +
                           std::to_string(result.result.key);
            }
        }
        cli_ansi_parser_free(parser);
    });
    return results;
}

} // namespace

TEST(CliAnsiParser, BytesAndSequences_BecomeKeyCombinations) {
    struct Case {
        const char* name;
        std::string input;
        std::string keys;
    };
    // Here modifier 2 is Alt and 4 is Ctrl. Key 0 marks a sequence that ended without a known key,
    // and the byte after it is parsed fresh.
    const Case cases[] = {
        {"plain", "a\r\x7f", "0:97 0:13 0:127"},
        {"lone ESC at time-out", "\x1b|~", "0:27"},
        {"ESC ESC", "\x1b\x1b", "0:27"},
        {"Alt+x", "\x1bx", "2:120"},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "0:131 0:132 0:130 0:129"},
        {"home end", "\x1b[H\x1b[F", "0:133 0:134"},
        {"unknown final letter, then a plain tilde", "\x1b[3~", "0:0 0:126"},
        {"Ctrl+Right", "\x1b[1;5C", "4:130"},
        {"Alt+Left", "\x1b[1;3D", "2:129"},
        {"Ctrl+Alt+Up (modifier 7 drops bit 0)", "\x1b[1;7A", "6:131"},
        {"ESC [ 1 without semicolon", "\x1b[1x", "0:0"},
        {"time-out inside a sequence drops it", "\x1b[1|~a", "0:97"},
        {"time-out with nothing pending", "|~", ""},
    };
    // parse allocates a new parser per call, so no state carries from one case to the next.
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.input), c.keys) << c.name;
    }
}
