// SPDX-License-Identifier: Apache-2.0
#include "cli_service.h"

#include <cstdio>

namespace coproc {

namespace {

// Low six bits of a message's first byte: the payload length, so one message carries at most 63
// bytes. The top two bits are the type.
constexpr uint8_t kLengthMask = 0x3F;

// Key left-aligned in 30 columns; lines past 159 characters are cut by snprintf.
std::string info_line(const char* key, const std::string& value) {
    char line[160];
    std::snprintf(line, sizeof(line), "%-30s: %s\r\n", key, value.c_str());
    return line;
}

// Only spaces are trimmed; an empty or all-space text gives an empty string.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

CliService::CliService(LogFn log) : m_log(std::move(log)) {}

void CliService::set_nwp_firmware(std::string version) {
    std::lock_guard lock(m_mutex);
    m_nwp_firmware = std::move(version);
}

std::string CliService::nwp_firmware() const {
    std::lock_guard lock(m_mutex);
    return m_nwp_firmware;
}

// The size must match the header: a first byte whose low bits give 5 needs exactly 6 bytes. Any
// mismatch is logged and dropped without a reply.
void CliService::on_frame(const uint8_t* data, size_t size) {
    if (size == 0) {
        reject("an empty message");
        return;
    }
    const auto type = static_cast<Type>(data[0] >> 6);
    const size_t length = data[0] & kLengthMask;
    if (size != length + 1) {
        reject("a message of " + std::to_string(size) + " bytes announcing " + std::to_string(length));
        return;
    }
    switch (type) {
    case Type::Spawn:
        if (length != 0) {
            reject("a Spawn with a payload");
            return;
        }
        // A Spawn while a session runs starts it afresh: the device lost track of the old one.
        m_open = true;
        // Every per-session field is reset here, so nothing typed in the old session leaks into
        // the new one.
        m_after_cr = false;
        m_exit = false;
        m_escape = Escape::None;
        m_line.clear();
        flush(kPrompt);
        return;
    case Type::Disconnect:
        if (length != 0) {
            reject("a Disconnect with a payload");
            return;
        }
        m_open = false;
        return;
    case Type::Data: {
        if (length == 0) {
            reject("an empty Data message");
            return;
        }
        if (!m_open) {
            reject("Data outside a session");
            return;
        }
        std::string out;
        // Bytes after an 'exit' line in the same message are dropped. The output is flushed before
        // the Disconnect status goes out.
        for (size_t i = 1; i < size && !m_exit; ++i) {
            type_byte(data[i], out);
        }
        flush(out);
        if (m_exit) {
            m_exit = false;
            m_open = false;
            send_status(Type::Disconnect);
        }
        return;
    }
    default:
        reject("message type " + std::to_string(data[0] >> 6));
        return;
    }
}

void CliService::type_byte(uint8_t byte, std::string& out) {
    // Cursor keys of a terminal attached through the device arrive as escape sequences: swallowed whole.
    if (m_escape == Escape::Start) {
        // ESC followed by anything but '[' drops both bytes. After '[', bytes are consumed up to a
        // final byte in 0x40 to 0x7E.
        m_escape = byte == '[' ? Escape::Csi : Escape::None;
        return;
    }
    if (m_escape == Escape::Csi) {
        if (byte >= 0x40 && byte <= 0x7E) {
            m_escape = Escape::None;
        }
        return;
    }
    // CR LF ends one line, not two: an LF right after a CR is ignored, while a lone LF ends a
    // line.
    const bool after_cr = m_after_cr;
    m_after_cr = byte == '\r';
    switch (byte) {
    case '\r':
        run_line(out);
        return;
    case '\n':
        if (!after_cr) {
            run_line(out);
        }
        return;
    case 0x03: // Ctrl+C drops the line
        m_line.clear();
        out += "^C";
        out += kPrompt;
        return;
    case 0x08:
    case 0x7F:
        if (!m_line.empty()) {
            m_line.pop_back();
            out += "\b \b";
        }
        return;
    case 0x1B:
        m_escape = Escape::Start;
        return;
    default:
        // Only printable ASCII is kept and echoed. Characters beyond kMaxLine are dropped
        // silently.
        if (byte >= 0x20 && byte < 0x7F && m_line.size() < kMaxLine) {
            m_line.push_back(static_cast<char>(byte));
            out.push_back(static_cast<char>(byte));
        }
        return;
    }
}

void CliService::run_line(std::string& out) {
    const std::string line = trim(m_line);
    m_line.clear();
    out += "\r\n";
    // Only the first word is matched, and an empty line just prints the prompt again. exit returns
    // without a prompt.
    const std::string command = line.substr(0, line.find(' '));
    if (command == "device_info") {
        out += info_line("sl_nwp_firmware", nwp_firmware());
        out += info_line("sl_app_firmware", "1.0.0");
    } else if (command == "help") {
        out += "Commands:\r\n"
               "  device_info  - versions of the co-processor's firmware\r\n"
               "  help         - this list\r\n"
               "  exit         - end the session\r\n";
    } else if (command == "exit") {
        m_exit = true;
        return;
    } else if (!command.empty()) {
        out += "Unknown command: " + command + "\r\nType 'help' to list the commands.\r\n";
    }
    out += kPrompt;
}

void CliService::flush(const std::string& out) {
    // Split into messages of at most kMaxPayload bytes; empty output sends nothing. The first
    // refusal drops the rest.
    for (size_t at = 0; at < out.size(); at += kMaxPayload) {
        const size_t length = std::min(kMaxPayload, out.size() - at);
        uint8_t message[1 + kMaxPayload];
        message[0] = static_cast<uint8_t>(static_cast<uint8_t>(Type::Data) << 6 | length);
        out.copy(reinterpret_cast<char*>(message + 1), length, at);
        if (!send(message, length + 1)) {
            reject("its own output: the link refused it");
            return;
        }
    }
}

void CliService::send_status(Type type) {
    // A status message is the header byte alone, with length zero.
    const uint8_t status = static_cast<uint8_t>(static_cast<uint8_t>(type) << 6);
    if (!send(&status, 1)) {
        reject("its own Disconnect: the link refused it");
    }
}

// Only logs; the device gets no answer.
void CliService::reject(const std::string& why) {
    if (m_log) {
        m_log("command line: dropped " + why);
    }
}

} // namespace coproc
