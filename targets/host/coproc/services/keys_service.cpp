// SPDX-License-Identifier: Apache-2.0
#include "keys_service.h"

#include <array>
#include <string>

namespace coproc {

namespace {

constexpr uint8_t kActionPress = 0;
constexpr uint8_t kActionRelease = 1;

} // namespace

KeysService::KeysService(LogFn log) : m_log(std::move(log)) {}

void KeysService::on_frame(const uint8_t* /*data*/, size_t size) {
    if (m_log) {
        m_log("keys: dropped a " + std::to_string(size) + "-byte frame from the device on the input channel");
    }
}

void KeysService::on_sync() {
    if (!m_report_on_sync.load()) {
        return;
    }
    // Fails only when the link dropped again at once; the next sync reports it then.
    (void)send_event(Device::Switch, m_switch_position.load(), 0);
}

bool KeysService::set_switch_position(uint8_t position) {
    if (position >= kSwitchPositions) {
        return false;
    }
    m_switch_position.store(position);
    return true;
}

bool KeysService::press(Button button) {
    return send_event(Device::Button, static_cast<uint8_t>(button), kActionPress);
}

bool KeysService::release(Button button) {
    return send_event(Device::Button, static_cast<uint8_t>(button), kActionRelease);
}

bool KeysService::click(Button button) {
    // A release without its press would read as a short click on the device, so a refused press ends here.
    return press(button) && release(button);
}

bool KeysService::move_switch(uint8_t position) {
    if (position >= kSwitchPositions) {
        return false;
    }
    m_switch_position.store(position);
    return send_event(Device::Switch, position, 0);
}

bool KeysService::turn_encoder(int16_t delta) {
    if (delta == 0) {
        return false;
    }
    const auto raw = static_cast<uint16_t>(delta);
    return send_event(Device::Encoder, static_cast<uint8_t>(raw & 0xFF), static_cast<uint8_t>(raw >> 8));
}

bool KeysService::send_event(Device device, uint8_t byte2, uint8_t byte3) {
    const std::array<uint8_t, 4> frame{static_cast<uint8_t>(device), 0, byte2, byte3};
    return send(frame.data(), frame.size());
}

} // namespace coproc
