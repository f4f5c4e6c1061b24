// SPDX-License-Identifier: Apache-2.0
#pragma once

// A script of keys played on the device's clock (--script FILE), so that a whole session can be replayed,
// in virtual time as in real time. One step a line:
//
//   # the welcome, then a focus session
//   1.5   s          Start, 1.5 s after power-on
//   +2    o p        Ok, then a screenshot, 2 s after the line before
//   300   3          the switch to Off at 5 minutes
//
// The time is seconds of the device's clock since power-on, or "+seconds" after the line before; it never
// goes back. The keys are the terminal's key characters (keyboard_reader.h and the simulator's own keys);
// spaces between them only separate, `#` starts a comment. At its time each line's keys are played in
// order, as if typed at that moment: a kernel alarm wakes the player, which counts as busy for the
// virtual clock until every key has reached the device.

#include "keyboard_reader.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sim {

struct ScriptStep {
    uint64_t at_ms = 0; // device clock
    std::string keys;   // key characters, in the order played
    int line = 0;       // of the file, for messages
};

// The key characters a script may use.
inline constexpr char kScriptKeys[] = "oObBsS+-12345[]ulLmwp";

// Reads a whole script. On a bad line returns false with `error` naming the line and what is wrong
// ("line 4: unknown key 'x'"); `steps` is then left empty.
bool parse_script(std::istream& input, std::vector<ScriptStep>* steps, std::string* error);

// Plays `steps` (after kern::init, before the scheduler starts or while it runs): each key goes through
// a decoder of its own to `keys`, `extra` taking the simulator's keys first, as the keyboard does. Call
// once.
void script_start(std::vector<ScriptStep> steps, coproc::KeysService& keys,
                  coproc::KeyDecoder::ExtraKeys extra);

} // namespace sim
