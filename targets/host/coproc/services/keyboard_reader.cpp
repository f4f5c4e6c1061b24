// SPDX-License-Identifier: Apache-2.0
#include "keyboard_reader.h"

#include <kern/kern.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace coproc {

namespace {

using Button = KeysService::Button;
using Kind = KeyAction::Kind;

// How long a lone Esc waits for the rest of a sequence before it counts as the Back key.
constexpr int kEscapeWaitMs = 30;

// One terminal at a time is put into raw mode; the saved mode must be reachable from signal context.
struct termios g_saved_mode;
std::atomic<int> g_raw_fd{-1};

KeyAction click(Button button) {
    return {Kind::Click, button, 0, 0};
}

KeyAction encoder(int16_t delta) {
    return {Kind::Encoder, Button::Ok, 0, delta};
}

} // namespace

std::vector<KeyAction> KeyDecoder::feed(uint8_t byte) {
    std::vector<KeyAction> actions;
    switch (m_escape) {
    case Escape::Start:
        if (byte == '[') {
            m_escape = Escape::Csi;
            return actions;
        }
        if (byte == 'O') {
            m_escape = Escape::Ss3;
            return actions;
        }
        // Esc followed by an ordinary key: the Esc was a key of its own.
        m_escape = Escape::None;
        actions.push_back(click(Button::Back));
        break;
    case Escape::Csi:
        // Parameter and intermediate bytes run until the final byte 0x40..0x7E.
        if (byte < 0x40 || byte > 0x7E) {
            return actions;
        }
        [[fallthrough]];
    case Escape::Ss3:
        m_escape = Escape::None;
        if (byte == 'A') {
            actions.push_back(encoder(1));
        } else if (byte == 'B') {
            actions.push_back(encoder(-1));
        }
        return actions;
    case Escape::None:
        break;
    }
    if (auto action = plain(byte)) {
        actions.push_back(*action);
    }
    return actions;
}

std::optional<KeyAction> KeyDecoder::flush() {
    if (m_escape == Escape::Start) {
        m_escape = Escape::None;
        return click(Button::Back);
    }
    // A cut-off sequence is dropped rather than guessed.
    m_escape = Escape::None;
    return std::nullopt;
}

std::optional<KeyAction> KeyDecoder::plain(uint8_t byte) {
    if (byte != 0x1B && m_extra && m_extra(static_cast<char>(byte))) {
        m_after_cr = false;
        return std::nullopt;
    }
    const bool after_cr = m_after_cr;
    m_after_cr = byte == '\r';
    switch (byte) {
    case '\r':
        return click(Button::Ok);
    case '\n':
        // Enter from a pipe may arrive as CR LF: one key.
        if (after_cr) {
            return std::nullopt;
        }
        return click(Button::Ok);
    case 'o':
        return click(Button::Ok);
    case 0x7F:
    case 0x08:
    case 'b':
        return click(Button::Back);
    case ' ':
    case 's':
        return click(Button::Start);
    case 'O':
        return toggle(Button::Ok);
    case 'B':
        return toggle(Button::Back);
    case 'S':
        return toggle(Button::Start);
    case '+':
        return encoder(1);
    case '-':
        return encoder(-1);
    case 0x1B:
        m_escape = Escape::Start;
        return std::nullopt;
    default:
        if (byte >= '1' && byte <= '5') {
            return KeyAction{Kind::Switch, Button::Ok, static_cast<uint8_t>(byte - '1'), 0};
        }
        return std::nullopt;
    }
}

KeyAction KeyDecoder::toggle(Button button) {
    bool& held = m_held[static_cast<uint8_t>(button)];
    held = !held;
    return {held ? Kind::Press : Kind::Release, button, 0, 0};
}

bool apply_key_action(KeysService& keys, const KeyAction& action) {
    switch (action.kind) {
    case Kind::Click:
        return keys.click(action.button);
    case Kind::Press:
        return keys.press(action.button);
    case Kind::Release:
        return keys.release(action.button);
    case Kind::Switch:
        return keys.move_switch(action.position);
    case Kind::Encoder:
        return keys.turn_encoder(action.delta);
    }
    return false;
}

KeyboardReader::KeyboardReader(int fd, KeysService& keys) : m_fd(fd), m_keys(keys) {}

KeyboardReader::~KeyboardReader() {
    stop();
}

bool KeyboardReader::start() {
    if (m_thread.joinable() || pipe2(m_wake, O_CLOEXEC) != 0) {
        return false;
    }
    struct termios mode;
    int expected = -1;
    // -2 claims the one raw-mode slot while the saved mode is written, so a restore never reads it half done.
    if (isatty(m_fd) && tcgetattr(m_fd, &mode) == 0 && g_raw_fd.compare_exchange_strong(expected, -2)) {
        g_saved_mode = mode;
        g_raw_fd.store(m_fd);
        // Canonical mode and echo off, so each key arrives at once and unseen; ISIG stays, so Ctrl+C
        // still ends the simulator.
        mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
        mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        (void)tcsetattr(m_fd, TCSANOW, &mode); // a terminal that refuses still works line by line
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void KeyboardReader::stop() {
    if (m_thread.joinable()) {
        const uint8_t wake = 1;
        (void)!write(m_wake[1], &wake, 1); // the pipe is empty but for this byte: it cannot be full
        m_thread.join();
    }
    for (int& fd : m_wake) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    if (g_raw_fd.load() == m_fd) {
        keyboard_restore_terminal();
    }
}

void KeyboardReader::run() {
    KeyDecoder decoder;
    decoder.set_extra_keys(m_extra);
    for (;;) {
        struct pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = poll(fds, 2, decoder.escape_pending() ? kEscapeWaitMs : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        std::vector<KeyAction> actions;
        if (ready == 0) {
            if (auto action = decoder.flush()) {
                actions.push_back(*action);
            }
        } else {
            uint8_t bytes[64];
            const ssize_t n = read(m_fd, bytes, sizeof(bytes));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                // End of input: a trailing Esc is still a key, then no more keys come.
                if (auto action = decoder.flush()) {
                    actions.push_back(*action);
                }
                dispatch(actions);
                return;
            }
            // Key by key, so that what the extra keys change and the frames keep the order of typing; the
            // device must see both before virtual time moves on.
            kern::host_busy_begin();
            for (ssize_t i = 0; i < n; ++i) {
                dispatch(decoder.feed(bytes[i]));
            }
            kern::host_busy_end();
            continue;
        }
        dispatch(actions);
    }
}

void KeyboardReader::dispatch(const std::vector<KeyAction>& actions) {
    if (actions.empty()) {
        return;
    }
    // The device must see these frames before virtual time moves on.
    kern::host_busy_begin();
    for (const KeyAction& action : actions) {
        (void)apply_key_action(m_keys,
                               action); // a key typed while the link is down is lost, as on the device
    }
    kern::host_busy_end();
}

void keyboard_restore_terminal() {
    int fd = g_raw_fd.load();
    if (fd >= 0 && g_raw_fd.compare_exchange_strong(fd, -1)) {
        (void)tcsetattr(fd, TCSANOW, &g_saved_mode);
    }
}

} // namespace coproc
