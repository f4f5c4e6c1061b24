// SPDX-License-Identifier: Apache-2.0
#pragma once

// Channel 8: the co-processor's Matter node, one on/off switch. Every frame either way is 284 bytes: a type
// byte and a 283-byte body whose unused bytes are zero.
//
//   0 switch state          both ways        body byte 0: 0 off, 1 on
//   1 switch start-up mode  from the device  body byte 0: 0 off, 1 on, 2 toggle, 3 last
//   2 reset                 from the device  no body
//   3 commission            from the device  no body
//   4 pairing codes         to the device    bytes 0..255 QR payload text, 256..282 manual code text
//   5 commissioning status  to the device    body byte 0: 0 started, 1 complete, 2 failed
//   6 fabric count update   to the device    body byte 0: the count
//
// A commission request is answered with "started", the pairing codes, then "complete" followed by a fabric
// count of 1, or "failed" when the model is set to fail (or nothing at all when it is set to stay silent).
// A reset forgets the fabrics and reports a count of 0. The switch state is kept in the given folder
// ("matter_switch") across restarts; toggle_switch() plays a controller of the home network. Frames of
// another size or type are logged and dropped.

#include "coproc_channel.h"
#include "service_log.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace coproc {

class MatterService final : public ChannelService {
  public:
    static constexpr uint8_t kChannel = 8;
    static constexpr size_t kFrameSize = 284;
    static constexpr size_t kQrCodeSize = 256;
    static constexpr size_t kManualCodeSize = 27;
    static constexpr const char* kSwitchFile = "matter_switch";
    static constexpr const char* kQrCode = "MT:Y.K9042C00KA0648G00";
    static constexpr const char* kManualCode = "34970112332";

    enum class Type : uint8_t {
        SwitchState = 0,
        SwitchStartupMode = 1,
        Reset = 2,
        Commission = 3,
        PairingCodes = 4,
        CommissionStatus = 5,
        FabricCountUpdate = 6,
    };
    enum class Status : uint8_t { Started = 0, Complete = 1, Failed = 2 };
    enum class Outcome : uint8_t { Complete, Failed, Silent };

    using Listener = std::function<void(const std::string& summary)>;

    explicit MatterService(std::filesystem::path folder, LogFn log = log_to_stderr);

    uint8_t channel() const override { return kChannel; }
    void on_frame(const uint8_t* data, size_t size) override;

    // Called after the switch changed, from either side: "smart-home switch: ON".
    void set_listener(Listener listener);
    // How the next commission requests end (Complete unless set).
    void set_commissioning_outcome(Outcome outcome);
    // A controller of the home network flips the switch; the device is told. False when the link did not
    // take the frame (the state changed anyway, as it would on the real node).
    bool toggle_switch();

    bool switch_state() const;
    std::optional<uint8_t> startup_mode() const; // none until the device sets one
    uint8_t fabric_count() const;
    size_t reset_count() const;
    size_t commission_count() const;
    size_t rejected_count() const;

  private:
    void reject(const std::string& why);
    void store_switch(bool on); // with the lock held
    bool send_frame(Type type, const uint8_t* body, size_t size);
    void commission();

    std::filesystem::path m_folder;
    LogFn m_log;
    mutable std::mutex m_mutex;
    Listener m_listener;
    Outcome m_outcome = Outcome::Complete;
    bool m_switch = false;
    std::optional<uint8_t> m_startup_mode;
    uint8_t m_fabrics = 0;
    size_t m_resets = 0;
    size_t m_commissions = 0;
    size_t m_rejected = 0;
};

} // namespace coproc
