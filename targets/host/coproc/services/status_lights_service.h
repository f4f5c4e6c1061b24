// SPDX-License-Identifier: Apache-2.0
#pragma once

// Channel 3: the co-processor drives the status lights from 12-byte commands (little-endian):
//
//   bytes 0..7   argument (bytes past it are zero)
//   bytes 8..11  id: 0 run preset, 1 set brightness
//   run preset:      byte 0 preset (0 off, 1 static colour, 2 fade, 3 rainbow gradient, 4 blink),
//                    bytes 1..4 colour b, g, r, a
//   set brightness:  bytes 0..3 float, a fraction 0.0 .. 1.0
//
// The model keeps the lights' state and the history of accepted commands for tests, and tells a listener
// (the simulator's console) a one-line summary whenever the state changes. A command of another size, id,
// preset or brightness is logged and dropped.

#include "coproc_channel.h"
#include "service_log.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace coproc {

enum class LightPreset : uint8_t { Off = 0, StaticColor = 1, Fade = 2, RainbowGradient = 3, Blink = 4 };

struct LightColor {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;

    bool operator==(const LightColor&) const = default;
};

struct LightCommand {
    enum class Id : uint32_t { RunPreset = 0, SetBrightness = 1 };
    Id id = Id::RunPreset;
    LightPreset preset = LightPreset::Off; // RunPreset
    LightColor color;                      // RunPreset
    float brightness = 0.0F;               // SetBrightness, fraction 0..1

    bool operator==(const LightCommand&) const = default;
};

struct LightsState {
    LightPreset preset = LightPreset::Off;
    LightColor color;
    std::optional<float> brightness; // none until the device sets one

    bool operator==(const LightsState&) const = default;
};

// "status lights: StaticColor #FF0000 alpha 255, brightness 40%" (the colour as #RRGGBB).
std::string describe_lights(const LightsState& state);
const char* light_preset_name(LightPreset preset);

class StatusLightsService final : public ChannelService {
  public:
    static constexpr uint8_t kChannel = 3;
    static constexpr size_t kCommandSize = 12;
    static constexpr size_t kHistoryLimit = 256; // oldest commands are forgotten beyond this

    using Listener = std::function<void(const std::string& summary)>;

    explicit StatusLightsService(LogFn log = log_to_stderr);

    uint8_t channel() const override { return kChannel; }
    void on_frame(const uint8_t* data, size_t size) override;

    // Called on the link's thread after a command changed the summary line.
    void set_listener(Listener listener);

    LightsState state() const;
    std::deque<LightCommand> history() const;
    size_t rejected_count() const;

  private:
    std::optional<LightCommand> decode(const uint8_t* data, size_t size);
    void reject(const std::string& why);

    LogFn m_log;
    mutable std::mutex m_mutex;
    Listener m_listener;
    LightsState m_state;
    std::deque<LightCommand> m_history;
    size_t m_rejected = 0;
};

} // namespace coproc
