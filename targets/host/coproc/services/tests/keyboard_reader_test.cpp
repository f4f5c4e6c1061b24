// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "keyboard_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using coproc::KeyAction;
using coproc::KeyDecoder;
using Button = coproc::KeysService::Button;
using Kind = KeyAction::Kind;

// These builders give expected actions as kind, button, switch position and encoder delta. Unused
// fields are zero, and Ok fills the button field for Switch and Encoder actions.
KeyAction click(Button button) {
    return {Kind::Click, button, 0, 0};
}
KeyAction hold(Kind kind, Button button) {
    return {kind, button, 0, 0};
}
KeyAction position(uint8_t value) {
    return {Kind::Switch, Button::Ok, value, 0};
}
KeyAction turn(int16_t delta) {
    return {Kind::Encoder, Button::Ok, 0, delta};
}

// Feeds the bytes one at a time and joins every action each feed returns. One byte may give none,
// as inside an escape sequence, or two: in "\x1bo" the o releases the pending Esc as Back and adds
// Ok.
std::vector<KeyAction> decode(KeyDecoder& decoder, const std::string& bytes) {
    std::vector<KeyAction> actions;
    for (const char byte : bytes) {
        for (const KeyAction& action : decoder.feed(static_cast<uint8_t>(byte))) {
            actions.push_back(action);
        }
    }
    return actions;
}

TEST(KeyDecoder, KeyStrokesMapToActions) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<KeyAction> actions;
    };
    // Digits 1 to 5 map to switch positions 0 to 4; 0, 6 and 9 do nothing. A capital letter
    // toggles a hold: the first O presses Ok and the second releases it, with holds kept per
    // button, as BSBS shows.
    const Case cases[] = {
        {"Enter", "\r", {click(Button::Ok)}},
        {"Enter from a pipe", "\n", {click(Button::Ok)}},
        {"CR LF is one Enter", "\r\n", {click(Button::Ok)}},
        {"two LF are two", "\n\n", {click(Button::Ok), click(Button::Ok)}},
        {"letters", "obs", {click(Button::Ok), click(Button::Back), click(Button::Start)}},
        {"Backspace", "\x7f\x08", {click(Button::Back), click(Button::Back)}},
        {"Space", " ", {click(Button::Start)}},
        {"arrows", "\x1b[A\x1b[B", {turn(1), turn(-1)}},
        {"application-mode arrows", "\x1bOA\x1bOB", {turn(1), turn(-1)}},
        {"plus and minus", "+-", {turn(1), turn(-1)}},
        {"switch keys", "15", {position(0), position(4)}},
        {"ignored keys", "069z\x1b[C\x1b[3~", {}},
        {"Esc then a key", "\x1bo", {click(Button::Back), click(Button::Ok)}},
        {"held Ok",
         "OoO",
         {hold(Kind::Press, Button::Ok), click(Button::Ok), hold(Kind::Release, Button::Ok)}},
        {"holds are per button",
         "BSBS",
         {hold(Kind::Press, Button::Back), hold(Kind::Press, Button::Start),
          hold(Kind::Release, Button::Back), hold(Kind::Release, Button::Start)}},
    };
    // Each case uses a fresh decoder. An empty flush proves no Esc was left pending.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder decoder;
        EXPECT_EQ(decode(decoder, c.bytes), c.actions);
        EXPECT_FALSE(decoder.flush().has_value());
    }
}

TEST(KeyDecoder, LoneEscIsBackOnceFlushed) {
    KeyDecoder decoder;
    // A lone Esc could still be the start of a sequence, so feeding it yields nothing until flush
    // decides.
    EXPECT_TRUE(decode(decoder, "\x1b").empty());
    EXPECT_TRUE(decoder.escape_pending());
    EXPECT_EQ(decoder.flush(), click(Button::Back));
    EXPECT_FALSE(decoder.escape_pending());
    // A sequence cut off half way is dropped, not guessed.
    EXPECT_TRUE(decode(decoder, "\x1b[").empty());
    EXPECT_FALSE(decoder.flush().has_value());
    // The A that would have completed an arrow arrives after the flush and gives no action.
    EXPECT_EQ(decode(decoder, "A"), std::vector<KeyAction>{});
}

// Keys claimed by the extra-keys handler make no action, whatever the decoder would make of them; the rest,
// escape sequences included, decode as before.
TEST(KeyDecoder, ExtraKeysHandlerClaimsKeysFirst) {
    KeyDecoder decoder;
    std::string asked;
    decoder.set_extra_keys([&asked](char key) {
        asked += key;
        return key == 'u' || key == 'o' || key == '\r';
    });
    // u, o and CR are claimed and give nothing. The LF still clicks Ok, b gives Back, the arrow
    // gives turn(1), 4 gives position 3, and Esc followed by s gives Back then Start.
    EXPECT_EQ(decode(decoder, "uo\r\nb\x1b[A4\x1bs"),
              (std::vector<KeyAction>{click(Button::Ok), click(Button::Back), turn(1), position(3),
                                      click(Button::Back), click(Button::Start)}));
    // Esc and the bytes of a sequence are never offered; a claimed CR does not swallow the LF after it.
    EXPECT_EQ(asked, "uo\r\nb4s");
}

// The reader on a pipe, as the simulator uses it when its input is a script.
class KeyboardReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh pipe; m_keys sends its frames into m_capture.
        ASSERT_EQ(pipe(m_pipe), 0);
        m_keys.attach(m_capture.fn());
    }
    void TearDown() override {
        // close_input sets the write end to -1, so TearDown never closes it twice.
        for (int fd : m_pipe) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    void type(const std::string& bytes) {
        // The whole write must succeed, so every typed byte is in the pipe before the test waits.
        ASSERT_EQ(write(m_pipe[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_input() {
        close(m_pipe[1]);
        m_pipe[1] = -1;
    }

    int m_pipe[2] = {-1, -1};
    coproc_test::Capture m_capture;
    coproc::KeysService m_keys{coproc::LogFn()};
};

TEST_F(KeyboardReaderTest, TypedKeysBecomeFramesInOrder) {
    coproc::KeyboardReader reader(m_pipe[0], m_keys);
    ASSERT_TRUE(reader.start());
    // This input becomes four frames: 4 gives switch position 3, CR gives an Ok press and release,
    // and the arrow gives encoder +1.
    type("4\r\x1b[A");
    // The reader works on its own thread, so the test waits for four frames before stopping it.
    ASSERT_TRUE(m_capture.wait_for(4));
    reader.stop();
    const std::vector<coproc_test::Sent> sent = m_capture.sent();
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{1, 0, 3, 0}));
    EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sent[2].data, (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(sent[3].data, (std::vector<uint8_t>{2, 0, 1, 0}));
}

TEST_F(KeyboardReaderTest, ExtraKeysRunInTypingOrderAndSendNoFrame) {
    coproc::KeyboardReader reader(m_pipe[0], m_keys);
    std::vector<size_t> frames_before; // frames sent when each extra key ran
    reader.set_extra_keys([this, &frames_before](char key) {
        if (key != ']') {
            return false;
        }
        // Records how many frames had been sent when each ] ran. The first ] sees 0 and the
        // second, typed after 4, sees 1.
        frames_before.push_back(m_capture.sent().size());
        return true;
    });
    ASSERT_TRUE(reader.start());
    type("]4]");
    ASSERT_TRUE(m_capture.wait_for(1));
    // The write end is closed before stop, so the reader sees end of input.
    close_input();
    reader.stop();
    const std::vector<coproc_test::Sent> sent = m_capture.sent();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{1, 0, 3, 0}));
    EXPECT_EQ(frames_before, (std::vector<size_t>{0, 1}));
}

TEST_F(KeyboardReaderTest, EscAtTheEndOfInputIsBackAndReadingEnds) {
    coproc::KeyboardReader reader(m_pipe[0], m_keys);
    ASSERT_TRUE(reader.start());
    type("\x1b");
    close_input();
    // End of input flushes the pending Esc into a Back click: a press frame, then a release frame.
    ASSERT_TRUE(m_capture.wait_for(2));
    reader.stop(); // after the thread ended by itself
    // stop is called a second time after the thread has already ended.
    reader.stop();
    const std::vector<coproc_test::Sent> sent = m_capture.sent();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0, 0, 1, 0}));
}

TEST_F(KeyboardReaderTest, StopsWhileWaitingForKeys) {
    coproc::KeyboardReader reader(m_pipe[0], m_keys);
    ASSERT_TRUE(reader.start());
    // While the reader is running, a second start returns false.
    EXPECT_FALSE(reader.start());
    // stop must end the reader while it is blocked waiting for input that never comes.
    reader.stop();
    EXPECT_TRUE(m_capture.sent().empty());
}

// On a terminal (a pseudo-terminal here) a key must arrive without Enter and unechoed, and the terminal's
// mode must come back afterwards.
TEST(KeyboardReaderTerminal, RawWhileReadingAndRestoredAfter) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Opens the pseudo-terminal's slave side by name; the reader uses it as its terminal.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    // The slave starts in canonical mode, so any change afterwards comes from the reader.
    ASSERT_NE(before.c_lflag & ICANON, 0U);

    coproc_test::Capture capture;
    coproc::KeysService keys{coproc::LogFn()};
    keys.attach(capture.fn());
    {
        coproc::KeyboardReader reader(terminal, keys);
        ASSERT_TRUE(reader.start());
        struct termios raw;
        ASSERT_EQ(tcgetattr(terminal, &raw), 0);
        // While reading, canonical input and echo are off but ISIG stays on, so control keys still
        // raise signals.
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0U);
        EXPECT_NE(raw.c_lflag & ISIG, 0U);
        // A 5 written with no newline must arrive as switch position 4.
        ASSERT_EQ(write(master, "5", 1), 1);
        ASSERT_TRUE(capture.wait_for(1));
        EXPECT_EQ(capture.sent()[0].data, (std::vector<uint8_t>{1, 0, 4, 0}));
    }
    struct termios after;
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(terminal);
    close(master);
}

} // namespace
