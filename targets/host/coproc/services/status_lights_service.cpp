// SPDX-License-Identifier: Apache-2.0
#include "status_lights_service.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace coproc {

namespace {

// Matches the five LightPreset values; decode refuses a preset byte of 5 or more.
constexpr uint8_t kPresetCount = 5;

// Little-endian: bytes 01 00 00 00 give 1, the SetBrightness id.
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// A value outside the five names gives "?"; decode never produces one.
const char* light_preset_name(LightPreset preset) {
    switch (preset) {
    case LightPreset::Off:
        return "Off";
    case LightPreset::StaticColor:
        return "StaticColor";
    case LightPreset::Fade:
        return "Fade";
    case LightPreset::RainbowGradient:
        return "RainbowGradient";
    case LightPreset::Blink:
        return "Blink";
    }
    return "?";
}

// The colour is printed red first although it is stored blue first: bytes 1..4 = 00 00 FF FF give
// "#FF0000 alpha 255". Brightness is rounded to whole percent, so 0.404 gives 40%. An Off preset
// leaves the colour out.
std::string describe_lights(const LightsState& state) {
    char text[96];
    int used = std::snprintf(text, sizeof(text), "status lights: %s", light_preset_name(state.preset));
    if (state.preset != LightPreset::Off) {
        used +=
            std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), " #%02X%02X%02X alpha %u",
                          state.color.r, state.color.g, state.color.b, state.color.a);
    }
    if (state.brightness.has_value()) {
        std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), ", brightness %ld%%",
                      std::lround(*state.brightness * 100.0F));
    } else {
        std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), ", brightness not set");
    }
    return text;
}

StatusLightsService::StatusLightsService(LogFn log) : m_log(std::move(log)) {}

void StatusLightsService::set_listener(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

LightsState StatusLightsService::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::deque<LightCommand> StatusLightsService::history() const {
    std::lock_guard lock(m_mutex);
    return m_history;
}

size_t StatusLightsService::rejected_count() const {
    std::lock_guard lock(m_mutex);
    return m_rejected;
}

void StatusLightsService::on_frame(const uint8_t* data, size_t size) {
    const std::optional<LightCommand> command = decode(data, size);
    if (!command) {
        return;
    }
    // The listener is copied under the lock only when the summary text changed: a repeated
    // identical command, or brightness 0.404 after 0.4 (both "40%"), still enters the history but
    // calls no one.
    Listener listener;
    std::string summary;
    {
        std::lock_guard lock(m_mutex);
        const std::string before = describe_lights(m_state);
        // RunPreset replaces preset and colour and keeps the brightness; SetBrightness changes
        // only the brightness.
        if (command->id == LightCommand::Id::RunPreset) {
            m_state.preset = command->preset;
            m_state.color = command->color;
        } else {
            m_state.brightness = command->brightness;
        }
        m_history.push_back(*command);
        // At most kHistoryLimit (256) entries are kept; the 257th accepted command drops the
        // oldest.
        if (m_history.size() > kHistoryLimit) {
            m_history.pop_front();
        }
        summary = describe_lights(m_state);
        if (summary != before) {
            listener = m_listener;
        }
    }
    // Outside the lock: the listener may well read the state back.
    if (listener) {
        listener(summary);
    }
}

std::optional<LightCommand> StatusLightsService::decode(const uint8_t* data, size_t size) {
    if (size != kCommandSize) {
        reject("a " + std::to_string(size) + "-byte command");
        return std::nullopt;
    }
    LightCommand command;
    // The id decides how bytes 0..7 are read; for a preset, bytes 5..7 are not checked.
    const uint32_t id = read_u32(data + 8);
    if (id == static_cast<uint32_t>(LightCommand::Id::RunPreset)) {
        if (data[0] >= kPresetCount) {
            reject("preset " + std::to_string(data[0]));
            return std::nullopt;
        }
        command.id = LightCommand::Id::RunPreset;
        command.preset = static_cast<LightPreset>(data[0]);
        command.color = {data[1], data[2], data[3], data[4]};
        return command;
    }
    if (id == static_cast<uint32_t>(LightCommand::Id::SetBrightness)) {
        float brightness = 0.0F;
        // The four bytes are taken in the host's own byte order.
        std::memcpy(&brightness, data, sizeof(brightness));
        // Written this way round so that NaN is refused too.
        if (!(brightness >= 0.0F && brightness <= 1.0F)) {
            reject("brightness " + std::to_string(brightness));
            return std::nullopt;
        }
        command.id = LightCommand::Id::SetBrightness;
        command.brightness = brightness;
        return command;
    }
    reject("command id " + std::to_string(id));
    return std::nullopt;
}

// The count changes under the lock, and the log line is written after the lock is released.
void StatusLightsService::reject(const std::string& why) {
    {
        std::lock_guard lock(m_mutex);
        ++m_rejected;
    }
    if (m_log) {
        m_log("status lights: dropped " + why);
    }
}

} // namespace coproc
