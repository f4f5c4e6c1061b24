// SPDX-License-Identifier: Apache-2.0
#pragma once

// Channel 4: the co-processor's own command line. Every message is one status byte, then its payload:
//
//   status bits 7..6  type: 0 Spawn, 1 Disconnect, 2 Data
//   status bits 5..0  payload length 0..63 (the message is exactly that plus one byte)
//
// The device opens a session with Spawn, types with Data and leaves with Disconnect. The shell answers a
// Spawn with its prompt "\r\n917>: ", echoes what is typed, runs a line on CR and prompts again; its output
// goes out as Data messages of at most 63 bytes; "exit" ends the session with a Disconnect of its own.
// Messages that break these rules, and Data outside a session, are logged and dropped.
//
// Commands: "device_info" (lines "%-30s: %s\r\n", among them "sl_nwp_firmware" with the version of the
// network processor image), "help", "exit".

#include "coproc_channel.h"
#include "service_log.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace coproc {

class CliService final : public ChannelService {
  public:
    static constexpr uint8_t kChannel = 4;
    static constexpr const char* kPrompt = "\r\n917>: ";
    static constexpr size_t kMaxPayload = 63;
    static constexpr size_t kMaxLine = 128; // longer lines stop taking characters
    // Network processor image version as the boot loader's images carry it ("%x%x.%u.%u.%u.%u.%u.%u").
    static constexpr const char* kDefaultNwpFirmware = "1711.2.12.3.0.0.7";

    explicit CliService(LogFn log = log_to_stderr);

    uint8_t channel() const override { return kChannel; }
    void on_frame(const uint8_t* data, size_t size) override;

    // The version device_info reports (an image update changes it). Any thread.
    void set_nwp_firmware(std::string version);
    std::string nwp_firmware() const;

    bool session_open() const { return m_open; }

  private:
    enum class Type : uint8_t { Spawn = 0, Disconnect = 1, Data = 2 };
    enum class Escape : uint8_t { None, Start, Csi };

    void type_byte(uint8_t byte, std::string& out);
    void run_line(std::string& out);
    void flush(const std::string& out);
    void send_status(Type type);
    void reject(const std::string& why);

    LogFn m_log;
    mutable std::mutex m_mutex; // the version; everything else lives on the link's thread
    std::string m_nwp_firmware = kDefaultNwpFirmware;

    // State of the session
    bool m_open = false;
    bool m_after_cr = false;
    bool m_exit = false;
    Escape m_escape = Escape::None;
    std::string m_line;
};

} // namespace coproc
