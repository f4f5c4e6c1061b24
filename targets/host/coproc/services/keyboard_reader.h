// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulator's keyboard: raw key strokes read from a file descriptor (the terminal, or a pipe from a
// script) become button, switch and encoder frames of the keys service. A terminal reports no key-up, so
// one stroke is a complete click; the upper-case letters hold a button down until they are typed again.
//
//   Enter, o          Ok click             O   hold / let go of Ok
//   Backspace, Esc, b Back click           B   hold / let go of Back
//   Space, s          Start click          S   hold / let go of Start
//   Up, +             encoder +1           Down, -   encoder -1
//   1 .. 5            switch position 0 .. 4 (status timer, custom, off, apps, settings)
//
// Whoever runs the reader may claim further keys for itself (the simulator's battery, USB power and light
// keys) through an extra-keys handler; this code knows nothing of what they do.

#include "keys_service.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace coproc {

struct KeyAction {
    enum class Kind : uint8_t { Click, Press, Release, Switch, Encoder };
    Kind kind = Kind::Click;
    KeysService::Button button = KeysService::Button::Ok;
    uint8_t position = 0; // Switch
    int16_t delta = 0;    // Encoder

    bool operator==(const KeyAction&) const = default;
};

// Turns terminal bytes into actions; keeps the state of escape sequences, held buttons and CR LF pairs.
class KeyDecoder {
  public:
    // Asked first for each ordinary key (not Esc and no byte of an escape sequence); true when it handled
    // the key, which then makes no action.
    using ExtraKeys = std::function<bool(char)>;

    void set_extra_keys(ExtraKeys extra) { m_extra = std::move(extra); }
    std::vector<KeyAction> feed(uint8_t byte);
    // A lone Esc is only known once no sequence follows it; the reader calls this after a short pause.
    std::optional<KeyAction> flush();
    bool escape_pending() const { return m_escape != Escape::None; }

  private:
    enum class Escape : uint8_t { None, Start, Csi, Ss3 };

    std::optional<KeyAction> plain(uint8_t byte);
    KeyAction toggle(KeysService::Button button);

    Escape m_escape = Escape::None;
    bool m_after_cr = false;
    bool m_held[3] = {};
    ExtraKeys m_extra;
};

// Sends one action through the keys service; false when the link refused a frame.
bool apply_key_action(KeysService& keys, const KeyAction& action);

class KeyboardReader {
  public:
    KeyboardReader(int fd, KeysService& keys);
    ~KeyboardReader();
    KeyboardReader(const KeyboardReader&) = delete;
    KeyboardReader& operator=(const KeyboardReader&) = delete;

    // Before start(): the handler runs on the reading thread, counted busy for the virtual clock, in the
    // order the keys were typed.
    void set_extra_keys(KeyDecoder::ExtraKeys extra) { m_extra = std::move(extra); }
    // Puts a terminal into raw input mode (echo off, Ctrl+C still a signal) and starts the reading thread.
    // Reading ends at end of input or at stop(). False when the thread could not be set up.
    bool start();
    // Ends the thread and gives the terminal its previous mode back. Safe to call twice.
    void stop();

  private:
    void run();
    void dispatch(const std::vector<KeyAction>& actions);

    int m_fd;
    KeysService& m_keys;
    KeyDecoder::ExtraKeys m_extra;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Gives the terminal its mode from before start() back; async-signal-safe, for exit paths that skip
// destructors (_exit, exec, the crash halt).
void keyboard_restore_terminal();

} // namespace coproc
