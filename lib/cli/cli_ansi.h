// SPDX-License-Identifier: Apache-2.0
#pragma once

// Keys of the terminal and the parser that turns the bytes a terminal sends (plain characters and ANSI
// escape sequences) into key combinations.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Printable characters are their own codes.
enum CliKey : uint8_t {
    CliKeyUnrecognized = 0,
    CliKeySOH = 1,
    CliKeyETX = 3, // Ctrl+C
    CliKeyEOT = 4, // Ctrl+D
    CliKeyBell = 7,
    CliKeyBackspace = 8,
    CliKeyTab = 9,
    CliKeyLF = 10,
    CliKeyFF = 12, // Ctrl+L
    CliKeyCR = 13,
    CliKeyETB = 23, // Ctrl+W
    CliKeyEsc = 27,
    CliKeyUS = 31,
    CliKeySpace = 32,
    CliKeyDEL = 127,
    CliKeySpecial = 128,
    CliKeyLeft = 129,
    CliKeyRight = 130,
    CliKeyUp = 131,
    CliKeyDown = 132,
    CliKeyHome = 133,
    CliKeyEnd = 134,
};

// Bits.
enum CliModKey : uint8_t {
    CliModKeyNo = 0,
    CliModKeyAlt = 2,
    CliModKeyCtrl = 4,
    CliModKeyMeta = 8,
};

typedef struct {
    CliModKey modifiers;
    CliKey key;
} CliKeyCombo;

enum CliAnsiParserState : uint8_t {
    CliAnsiParserStateInitial = 0,
    CliAnsiParserStateEscape = 1,
    CliAnsiParserStateEscapeBrace = 2,
    CliAnsiParserStateEscapeBraceOne = 3,
    CliAnsiParserStateEscapeBraceOneSemicolon = 4,
    CliAnsiParserStateEscapeBraceOneSemicolonModifiers = 5,
};

typedef struct CliAnsiParser CliAnsiParser;

typedef struct {
    bool is_done;       // a key combination is complete
    CliKeyCombo result; // valid when is_done; its key may be CliKeyUnrecognized
} CliAnsiParserResult;

CliAnsiParser* cli_ansi_parser_alloc(void);
void cli_ansi_parser_free(CliAnsiParser* parser);
// One byte of input.
CliAnsiParserResult cli_ansi_parser_feed(CliAnsiParser* parser, char c);
// No input for a while: a lone ESC becomes the Esc key, any other unfinished sequence is dropped.
CliAnsiParserResult cli_ansi_parser_feed_timeout(CliAnsiParser* parser);
// True when no escape sequence has been started.
bool cli_ansi_parser_is_idle(const CliAnsiParser* parser);
// Drops an unfinished sequence.
void cli_ansi_parser_reset(CliAnsiParser* parser);

#ifdef __cplusplus
}
#endif
