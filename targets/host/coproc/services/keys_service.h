// SPDX-License-Identifier: Apache-2.0
#pragma once

// Channel 0: the co-processor reads the three buttons, the five-position switch and the encoder and reports
// every change as one 4-byte input frame (`InputCommonEvent`, little-endian):
//
//   byte 0  device: 0 button, 1 switch, 2 encoder
//   byte 1  reserved (0)
//   button:  byte 2 button (0 Ok, 1 Back, 2 Start), byte 3 action (0 press, 1 release)
//   switch:  byte 2 position 0..4, byte 3 zero
//   encoder: bytes 2..3 signed 16-bit delta
//
// Like the board, the model reports the switch's position after every synchronisation of the link, so the
// device learns it at boot and after a re-synchronisation without a move.
//
// The calls below are what the simulator's keyboard and the tests use to play the controls. Any thread may
// call them; each sends one frame and returns false when the link did not take it.

#include "coproc_channel.h"
#include "service_log.h"

#include <atomic>
#include <cstdint>

namespace coproc {

class KeysService final : public ChannelService {
  public:
    enum class Button : uint8_t { Ok = 0, Back = 1, Start = 2 };

    static constexpr uint8_t kChannel = 0;
    static constexpr uint8_t kSwitchPositions = 5;

    explicit KeysService(LogFn log = log_to_stderr);

    uint8_t channel() const override { return kChannel; }
    // The device never sends on this channel; anything that arrives is logged and dropped.
    void on_frame(const uint8_t* data, size_t size) override;
    // Reports the switch position.
    void on_sync() override;

    bool press(Button button);
    bool release(Button button);
    // A press frame followed by a release frame.
    bool click(Button button);
    // position 0..4 (status timer, custom, off, apps, settings); another value sends nothing and is false.
    // The model keeps the new position even when the link did not take the frame.
    bool move_switch(uint8_t position);
    // Sets the position without reporting it (the switch's place before power-on); false out of range.
    bool set_switch_position(uint8_t position);
    uint8_t switch_position() const { return m_switch_position.load(); }
    // On by default. Off, a sync reports nothing: for tests that count every key event from their first.
    void set_report_on_sync(bool report) { m_report_on_sync.store(report); }
    // One frame with the signed delta; a zero delta sends nothing and is false.
    bool turn_encoder(int16_t delta);

  private:
    enum class Device : uint8_t { Button = 0, Switch = 1, Encoder = 2 };

    bool send_event(Device device, uint8_t byte2, uint8_t byte3);

    LogFn m_log;
    std::atomic<uint8_t> m_switch_position{0};
    std::atomic<bool> m_report_on_sync{true};
};

} // namespace coproc
