// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "cli_service.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using coproc::CliService;
using Bytes = std::vector<uint8_t>;

// A message's first byte holds the type in its top two bits and the payload length in its low six
// bits; Spawn and Disconnect carry no payload.
constexpr uint8_t kSpawn = 0x00;
constexpr uint8_t kDisconnect = 0x40;
constexpr uint8_t kData = 0x80;
// Eight bytes long, so the header of the spawn reply is 0x80 | 8 = 0x88.
const std::string kPrompt = "\r\n917>: ";

class CliServiceTest : public testing::Test {
  protected:
    // Each test's frames go to m_capture, which takes everything unless it is told to refuse.
    void SetUp() override { m_cli.attach(m_capture.fn()); }

    void message(const Bytes& bytes) { m_cli.on_frame(bytes.data(), bytes.size()); }
    void spawn() { message({kSpawn}); }
    // Typed text as the device sends it: at most 63 bytes per Data message.
    void type(const std::string& text) {
        // Six bits allow at most 63 bytes: 130 characters go out as 63, 63 and 4, with headers
        // 0xBF, 0xBF and 0x84.
        for (size_t at = 0; at < text.size(); at += 63) {
            const std::string piece = text.substr(at, 63);
            Bytes bytes{static_cast<uint8_t>(kData | piece.size())};
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            message(bytes);
        }
    }

    // The shell's output since the last call; every message must be well formed.
    std::string output() {
        // take() empties the capture, so each call sees only what was sent since the previous one;
        // a disconnect appears as "<disconnect>".
        std::string text;
        for (const coproc_test::Sent& sent : m_capture.take()) {
            EXPECT_EQ(sent.channel, 4);
            EXPECT_FALSE(sent.data.empty());
            if (sent.data.empty()) {
                continue;
            }
            const size_t length = sent.data[0] & 0x3F;
            EXPECT_EQ(sent.data.size(), length + 1);
            if ((sent.data[0] & 0xC0) == kDisconnect) {
                EXPECT_EQ(length, 0U);
                text += "<disconnect>";
            } else {
                EXPECT_EQ(sent.data[0] & 0xC0, kData);
                EXPECT_GE(length, 1U);
                text.append(sent.data.begin() + 1, sent.data.end());
            }
        }
        return text;
    }

    coproc_test::Capture m_capture;
    coproc_test::LogCapture m_log;
    CliService m_cli{m_log.fn()};
};

TEST_F(CliServiceTest, SpawnIsAnsweredWithThePrompt) {
    spawn();
    const std::vector<coproc_test::Sent> sent = m_capture.sent();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].data, (Bytes{0x88, '\r', '\n', '9', '1', '7', '>', ':', ' '}));
}

// The device's one-command exchange: prompt, command and CR, echo and CR LF, output up to the next prompt;
// its version reader then takes the text after "sl_nwp_firmware" and ": " up to the line end.
TEST_F(CliServiceTest, DeviceInfoExchangeGivesTheNwpVersion) {
    m_cli.set_nwp_firmware("1711.2.9.0.0.0.21");
    spawn();
    EXPECT_EQ(output(), kPrompt);
    type("device_info\r");
    const std::string text = output();
    ASSERT_EQ(text.rfind("device_info\r\n", 0), 0U) << text;
    const size_t prompt = text.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(prompt + kPrompt.size(), text.size()) << "nothing may follow the prompt";
    // 13 is the length of the echoed "device_info\r\n"; the answer is everything between it and
    // the next prompt.
    const std::string answer = text.substr(13, prompt - 13);
    // The key is padded with 15 spaces before ": ", which the version reader below must skip.
    EXPECT_NE(answer.find(std::string("sl_nwp_firmware") + std::string(15, ' ') + ": 1711.2.9.0.0.0.21\r\n"),
              std::string::npos)
        << answer;
    const size_t key = answer.find("sl_nwp_firmware");
    const size_t value = answer.find(": ", key) + 2;
    EXPECT_EQ(answer.substr(value, answer.find_first_of("\r\n", value) - value), "1711.2.9.0.0.0.21");

    message({kDisconnect});
    EXPECT_FALSE(m_cli.session_open());
    EXPECT_EQ(output(), "");
}

TEST_F(CliServiceTest, CommandsAndLineEditing) {
    struct Case {
        const char* what;
        std::string typed;
        std::string echoed;
    };
    // In the backspace case the echo erases x, then p and h with "\b \b", leaving "elp" as the
    // command.
    const Case cases[] = {
        {"help lists the commands", "help\r",
         "help\r\nCommands:\r\n"
         "  device_info  - versions of the co-processor's firmware\r\n"
         "  help         - this list\r\n"
         "  exit         - end the session\r\n" +
             kPrompt},
        {"unknown command", "frob 1\r",
         "frob 1\r\nUnknown command: frob\r\nType 'help' to list the commands.\r\n" + kPrompt},
        {"empty line", "\r", "\r\n" + kPrompt},
        {"CR LF is one line", "\r\n", "\r\n" + kPrompt},
        {"LF alone ends a line", "x\n",
         "x\r\nUnknown command: x\r\nType 'help' to list the commands.\r\n" + kPrompt},
        {"spaces around a command", "  help  \r", "  help  \r\nCommands:"},
        {"backspace edits", "hx\x7fp\b\belp\r", "hx\b \bp\b \b\b \belp\r\nUnknown command: elp\r\n"},
        {"backspace on an empty line", "\x7f\r", "\r\n" + kPrompt},
        {"Ctrl+C drops the line", "hel\x03", "hel^C" + kPrompt},
        {"cursor keys are swallowed", "\x1b[Ahelp\x1b[D\r", "help\r\nCommands:"},
        {"control bytes are ignored",
         "\x01\x07"
         "help\r",
         "help\r\nCommands:"},
    };
    // Each case opens a fresh session and discards its prompt, and only the part of the output as
    // long as the expected text is compared, so anything after it is ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spawn();
        (void)output();
        type(c.typed);
        EXPECT_EQ(output().substr(0, c.echoed.size()), c.echoed);
    }
}

TEST_F(CliServiceTest, TypingOneByteAtATimeGivesTheSameAnswer) {
    spawn();
    (void)output();
    type("device_info\r");
    const std::string whole = output();
    spawn();
    (void)output();
    // Twelve one-byte Data messages must give the same echo and answer as the single twelve-byte
    // message did.
    for (const char byte : std::string("device_info\r")) {
        type(std::string(1, byte));
    }
    EXPECT_EQ(output(), whole);
}

TEST_F(CliServiceTest, LongLineStopsTakingCharacters) {
    spawn();
    (void)output();
    // No line end is typed, so only the echo of the first kMaxLine characters appears and no
    // command runs.
    type(std::string(CliService::kMaxLine + 20, 'a'));
    EXPECT_EQ(output(), std::string(CliService::kMaxLine, 'a'));
}

TEST_F(CliServiceTest, ExitEndsTheSessionWithADisconnect) {
    spawn();
    (void)output();
    // Both commands travel in one Data message; the session ends at exit, so the rest of the
    // message and the later help produce nothing.
    type("exit\rhelp\r");
    EXPECT_EQ(output(), "exit\r\n<disconnect>");
    EXPECT_FALSE(m_cli.session_open());
    type("help\r");
    EXPECT_EQ(output(), "");
}

TEST_F(CliServiceTest, SecondSpawnStartsAFreshLine) {
    // The second spawn drops the typed "hel" and sends a fresh prompt, so only "p" is taken as the
    // command.
    spawn();
    type("hel");
    spawn();
    type("p\r");
    EXPECT_EQ(output(), kPrompt + "hel" + kPrompt +
                            "p\r\nUnknown command: p\r\nType 'help' to list the commands.\r\n" + kPrompt);
}

TEST_F(CliServiceTest, MalformedMessagesAreDroppedAndTheSessionGoesOn) {
    spawn();
    (void)output();
    const Bytes cases[] = {
        {},               // nothing at all
        {0x82, 'a'},      // Data announcing 2 bytes, carrying 1
        {0x81, 'a', 'b'}, // Data announcing 1 byte, carrying 2
        {0x80},           // empty Data
        {0x01, 'a'},      // Spawn with a payload
        {0x41, 'a'},      // Disconnect with a payload
        {0xC0},           // unknown type
        {0xC1, 'x'},      // unknown type with a payload
    };
    // Each malformed message must log exactly one line and send nothing, and the session must stay
    // open.
    for (const Bytes& bytes : cases) {
        message(bytes);
    }
    EXPECT_EQ(output(), "");
    EXPECT_EQ(m_log.lines().size(), std::size(cases));
    EXPECT_TRUE(m_cli.session_open());
    type("help\r");
    EXPECT_EQ(output().substr(0, 15), "help\r\nCommands:");
}

TEST_F(CliServiceTest, DataOutsideASessionIsDropped) {
    // Without a spawn no session is open, so the data is dropped with one log line.
    type("help\r");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(m_log.lines().size(), 1U);
}

} // namespace
