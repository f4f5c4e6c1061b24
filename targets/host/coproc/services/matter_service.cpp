// SPDX-License-Identifier: Apache-2.0
#include "matter_service.h"

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace coproc {

// Only the first whitespace-separated word of the file counts: "1" turns the switch on, any other
// word leaves it off, and a missing or empty file keeps the default off. Nothing is sent to the
// device here.
MatterService::MatterService(std::filesystem::path folder, LogFn log)
    : m_folder(std::move(folder)), m_log(std::move(log)) {
    std::ifstream in(m_folder / kSwitchFile);
    std::string text;
    if (in >> text) {
        m_switch = text == "1";
    }
}

void MatterService::set_listener(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void MatterService::set_commissioning_outcome(Outcome outcome) {
    std::lock_guard lock(m_mutex);
    m_outcome = outcome;
}

void MatterService::on_frame(const uint8_t* data, size_t size) {
    // Frames in both directions have the fixed size of 284 bytes, so a shorter or longer frame is
    // counted as rejected before its type byte is read.
    if (size != kFrameSize) {
        reject("a " + std::to_string(size) + "-byte frame");
        return;
    }
    const auto type = static_cast<Type>(data[0]);
    const uint8_t value = data[1];
    // Types only sent to the device (pairing codes, commissioning status, fabric count update)
    // fall into the default branch and are rejected like unknown type bytes.
    switch (type) {
    case Type::SwitchState: {
        std::lock_guard lock(m_mutex);
        // store_switch expects m_mutex to be held, so it writes the file and calls the listener
        // while this lock is still taken.
        store_switch(value != 0);
        break;
    }
    case Type::SwitchStartupMode:
        // Start-up modes 0 to 3 are stored; 4 or more is rejected and leaves the previous mode, or
        // none, in place.
        if (value > 3) {
            reject("start-up mode " + std::to_string(value));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_startup_mode = value;
        }
        break;
    case Type::Reset: {
        {
            std::lock_guard lock(m_mutex);
            ++m_resets;
            m_fabrics = 0;
        }
        // The reply goes out after the lock is released, and the local fabric count is already
        // zero whether or not the link takes it.
        const uint8_t count = 0;
        (void)send_frame(Type::FabricCountUpdate, &count, 1);
        break;
    }
    case Type::Commission:
        commission();
        break;
    default:
        reject("a frame of type " + std::to_string(data[0]));
        break;
    }
}

// Every request is counted, even a silent one. With Complete the device gets started, pairing
// codes, complete and a fabric count of 1; with Failed it gets started, pairing codes and failed,
// and the fabric count is left as it was.
void MatterService::commission() {
    Outcome outcome;
    {
        std::lock_guard lock(m_mutex);
        ++m_commissions;
        outcome = m_outcome;
    }
    if (outcome == Outcome::Silent) {
        return;
    }
    auto status = static_cast<uint8_t>(Status::Started);
    (void)send_frame(Type::CommissionStatus, &status, 1);
    // The array starts zeroed and each text is copied without its terminator, so the bytes after
    // each text up to the next field stay zero.
    std::array<uint8_t, kQrCodeSize + kManualCodeSize> codes{};
    std::memcpy(codes.data(), kQrCode, std::strlen(kQrCode));
    std::memcpy(codes.data() + kQrCodeSize, kManualCode, std::strlen(kManualCode));
    (void)send_frame(Type::PairingCodes, codes.data(), codes.size());
    if (outcome == Outcome::Failed) {
        status = static_cast<uint8_t>(Status::Failed);
        (void)send_frame(Type::CommissionStatus, &status, 1);
        return;
    }
    status = static_cast<uint8_t>(Status::Complete);
    (void)send_frame(Type::CommissionStatus, &status, 1);
    uint8_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        m_fabrics = 1;
        count = m_fabrics;
    }
    (void)send_frame(Type::FabricCountUpdate, &count, 1);
}

bool MatterService::toggle_switch() {
    uint8_t value = 0;
    {
        std::lock_guard lock(m_mutex);
        // The state and the file change before the send, so a refused frame still leaves the
        // switch flipped and returns false.
        store_switch(!m_switch);
        value = m_switch ? 1 : 0;
    }
    return send_frame(Type::SwitchState, &value, 1);
}

void MatterService::store_switch(bool on) {
    m_switch = on;
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    std::ofstream out(m_folder / kSwitchFile, std::ios::trunc);
    out << (on ? "1" : "0") << '\n';
    if (!out && m_log) {
        m_log("matter: cannot store the switch state in " + m_folder.string());
    }
    if (m_listener) {
        m_listener(std::string("smart-home switch: ") + (on ? "ON" : "OFF"));
    }
}

bool MatterService::send_frame(Type type, const uint8_t* body, size_t size) {
    // Example: a fabric count of 1 becomes byte 0 = 6, byte 1 = 1 and 282 zero bytes; a body
    // longer than 283 bytes does not fit.
    std::array<uint8_t, kFrameSize> frame{};
    frame[0] = static_cast<uint8_t>(type);
    std::memcpy(frame.data() + 1, body, size);
    return send(frame.data(), frame.size());
}

void MatterService::reject(const std::string& why) {
    {
        std::lock_guard lock(m_mutex);
        ++m_rejected;
    }
    if (m_log) {
        m_log("matter: dropped " + why + " from the device");
    }
}

bool MatterService::switch_state() const {
    std::lock_guard lock(m_mutex);
    return m_switch;
}

std::optional<uint8_t> MatterService::startup_mode() const {
    std::lock_guard lock(m_mutex);
    return m_startup_mode;
}

uint8_t MatterService::fabric_count() const {
    std::lock_guard lock(m_mutex);
    return m_fabrics;
}

size_t MatterService::reset_count() const {
    std::lock_guard lock(m_mutex);
    return m_resets;
}

size_t MatterService::commission_count() const {
    std::lock_guard lock(m_mutex);
    return m_commissions;
}

size_t MatterService::rejected_count() const {
    std::lock_guard lock(m_mutex);
    return m_rejected;
}

} // namespace coproc
