// SPDX-License-Identifier: Apache-2.0
#include "cli_ansi.h"

#include "core/check.h"
#include "core/memmgr.h"

// Carries the parse position between calls. modifiers is set by the digit after "ESC [ 1 ;" and
// read when the final letter arrives.
struct CliAnsiParser {
    CliAnsiParserState state;
    CliModKey modifiers;
};

namespace {

constexpr char kEsc = 27;

CliAnsiParserResult nothing() {
    return CliAnsiParserResult{false, {CliModKeyNo, CliKeyUnrecognized}};
}

CliAnsiParserResult done(CliModKey modifiers, CliKey key) {
    return CliAnsiParserResult{true, {modifiers, key}};
}

CliKey key_from_final_letter(char c) {
    switch (c) {
    case 'A':
        return CliKeyUp;
    case 'B':
        return CliKeyDown;
    case 'C':
        return CliKeyRight;
    case 'D':
        return CliKeyLeft;
    case 'F':
        return CliKeyEnd;
    case 'H':
        return CliKeyHome;
    default:
        return CliKeyUnrecognized;
    }
}

} // namespace

CliAnsiParser* cli_ansi_parser_alloc(void) {
    return static_cast<CliAnsiParser*>(kivo_malloc(sizeof(CliAnsiParser)));
}

void cli_ansi_parser_free(CliAnsiParser* parser) {
    kivo_check(parser);
    kivo_free(parser);
}

// The state is reset to Initial before the switch, so any branch that does not set a new state
// ends the sequence. For example, ESC [ 1 ; 5 C: each of the first five bytes returns nothing and
// moves one state on; 5 gives (5 & ~1) = 4, Ctrl; then C returns Ctrl+Right.
CliAnsiParserResult cli_ansi_parser_feed(CliAnsiParser* parser, char c) {
    kivo_check(parser);
    const CliAnsiParserState state = parser->state;
    parser->state = CliAnsiParserStateInitial;
    switch (state) {
    case CliAnsiParserStateInitial:
        if (c == kEsc) {
            parser->state = CliAnsiParserStateEscape;
            return nothing();
        }
        // A byte that does not start an escape is returned as the key with that code.
        return done(CliModKeyNo, static_cast<CliKey>(c));

    case CliAnsiParserStateEscape:
        // A second ESC in a row gives the Esc key and does not start a new sequence.
        if (c == kEsc) {
            return done(CliModKeyNo, CliKeyEsc);
        }
        if (c == '[') {
            parser->state = CliAnsiParserStateEscapeBrace;
            return nothing();
        }
        // ESC followed by any other byte is that byte with Alt, for example ESC x gives Alt+x.
        return done(CliModKeyAlt, static_cast<CliKey>(c));

    case CliAnsiParserStateEscapeBrace:
        if (c == '1') {
            parser->state = CliAnsiParserStateEscapeBraceOne;
            return nothing();
        }
        // An unknown final letter still completes, with CliKeyUnrecognized, so its byte is
        // consumed rather than starting anything.
        return done(CliModKeyNo, key_from_final_letter(c));

    case CliAnsiParserStateEscapeBraceOne:
        if (c == ';') {
            parser->state = CliAnsiParserStateEscapeBraceOneSemicolon;
            return nothing();
        }
        // After "ESC [ 1" only a semicolon continues; anything else ends the sequence
        // unrecognized.
        return done(CliModKeyNo, CliKeyUnrecognized);

    case CliAnsiParserStateEscapeBraceOneSemicolon:
        if (c >= '0' && c <= '9') {
            // The terminal sends 1 + the modifier bits (Shift 1, Alt 2, Ctrl 4, Meta 8); bit 0 is dropped.
            parser->modifiers = static_cast<CliModKey>((c - '0') & ~1);
            parser->state = CliAnsiParserStateEscapeBraceOneSemicolonModifiers;
            return nothing();
        }
        return done(CliModKeyNo, CliKeyUnrecognized);

    case CliAnsiParserStateEscapeBraceOneSemicolonModifiers:
        return done(parser->modifiers, key_from_final_letter(c));
    }
    // Reached only if state holds a value outside the enum.
    kivo_crash("bad parser state");
}

CliAnsiParserResult cli_ansi_parser_feed_timeout(CliAnsiParser* parser) {
    kivo_check(parser);
    const CliAnsiParserState state = parser->state;
    parser->state = CliAnsiParserStateInitial;
    // Of the unfinished states, only a lone ESC yields a key; the others return nothing, and the
    // reset above drops them.
    if (state == CliAnsiParserStateEscape) {
        return done(CliModKeyNo, CliKeyEsc);
    }
    return nothing();
}

bool cli_ansi_parser_is_idle(const CliAnsiParser* parser) {
    kivo_check(parser);
    return parser->state == CliAnsiParserStateInitial;
}

void cli_ansi_parser_reset(CliAnsiParser* parser) {
    kivo_check(parser);
    parser->state = CliAnsiParserStateInitial;
}
