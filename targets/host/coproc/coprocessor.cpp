// SPDX-License-Identifier: Apache-2.0
#include "coprocessor.h"

#include "link_frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace coproc {

namespace {

// The two sync leaders. While waiting for a synchronisation only these bytes count; every other
// byte is ignored, and echoing kLeaderLast is what completes the synchronisation.
constexpr uint8_t kLeaderFirst = 0x55;
constexpr uint8_t kLeaderLast = 0xAA;
// Sent in place of every leader under SyncReply::WrongByte, so the device never sees its leaders
// come back and the link stays in WaitSync.
constexpr uint8_t kWrongByte = 0x00;
// Bound on m_device_request_ticks; the oldest tick is dropped first.
constexpr size_t kRequestTicksKept = 64;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Longer results are cut to 159 characters by vsnprintf.
std::string format(const char* fmt, ...) {
    char line[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    return line;
}

// Read once, in the constructor. Only a value whose first character is '1' turns the stderr copy
// on.
bool log_to_stderr() {
    const char* value = std::getenv("VORN_COPROC_LOG");
    return value != nullptr && value[0] == '1';
}

} // namespace

Coprocessor::Coprocessor(std::unique_ptr<Transport> transport)
    : m_transport(std::move(transport)), m_log_to_stderr(log_to_stderr()) {
    // The thread starts in the body, after every member is initialised, because run() uses them at
    // once.
    m_thread = std::thread([this] { run(); });
}

// Order matters: m_stopping ends the inner step loop, close() makes wait() return false, and the
// transport is released only once the thread has been joined and no longer touches it.
Coprocessor::~Coprocessor() {
    m_stopping = true;
    m_transport->close();
    m_thread.join();
    m_transport.reset();
}

void Coprocessor::add_service(ChannelService* service) {
    const uint8_t channel = service->channel();
    if (channel >= kChannelCount) {
        add_log(format("service for channel %u ignored: no such channel", channel));
        return;
    }
    // A service on an earlier-registered channel is replaced, not detached. The SendFn points at
    // this model.
    service->attach(send_fn());
    std::lock_guard lock(m_mutex);
    m_services[channel] = service;
}

// The object goes into m_owned before the channel check, so even a rejected service lives as long
// as the model.
void Coprocessor::add_service(std::unique_ptr<ChannelService> service) {
    ChannelService* raw = service.get();
    {
        std::lock_guard lock(m_mutex);
        m_owned.push_back(std::move(service));
    }
    add_service(raw);
}

// The payload is copied into the outbox as one entry; load_next_frame cuts it into frames later.
// The wake lets the model's thread send it.
bool Coprocessor::send(uint8_t channel, const uint8_t* data, size_t size) {
    if (channel >= kChannelCount || data == nullptr || size == 0) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_in_sync) {
            return false;
        }
        m_outbox.push_back(Outgoing{false, channel, std::vector<uint8_t>(data, data + size), 0});
    }
    m_transport->wake();
    return true;
}

SendFn Coprocessor::send_fn() {
    return [this](uint8_t channel, const uint8_t* data, size_t size) { return send(channel, data, size); };
}

bool Coprocessor::in_sync() {
    std::lock_guard lock(m_mutex);
    return m_in_sync;
}

Mode Coprocessor::mode() {
    std::lock_guard lock(m_mutex);
    return m_mode;
}

Stats Coprocessor::stats() {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

// Copied under the mutex, so the caller gets a snapshot.
std::vector<uint64_t> Coprocessor::device_sync_request_ticks() {
    std::lock_guard lock(m_mutex);
    return {m_device_request_ticks.begin(), m_device_request_ticks.end()};
}

std::vector<std::string> Coprocessor::log() {
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void Coprocessor::set_responsive(bool responsive) {
    {
        std::lock_guard lock(m_mutex);
        m_responsive = responsive;
    }
    m_transport->wake();
}

void Coprocessor::set_sync_reply(SyncReply reply) {
    std::lock_guard lock(m_mutex);
    m_sync_reply = reply;
}

// Only a flag; step() turns it into m_request_pending on the model's thread, where the idle check
// runs.
void Coprocessor::request_sync() {
    {
        std::lock_guard lock(m_mutex);
        m_request_asked = true;
    }
    m_transport->wake();
}

// Only frame[0] is read here; the 1024 bytes go out unchanged and unchecked.
bool Coprocessor::inject_frame(const std::array<uint8_t, 1024>& frame) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_in_sync) {
            return false;
        }
        m_outbox.push_back(Outgoing{true, frame[0], std::vector<uint8_t>(frame.begin(), frame.end()), 0});
    }
    m_transport->wake();
    return true;
}

// The stderr copy is printed before the mutex is taken; the kept log drops its oldest line past
// kLogLines.
void Coprocessor::add_log(std::string line) {
    if (m_log_to_stderr) {
        std::fprintf(stderr, "coproc: %s\n", line.c_str());
    }
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(line));
    if (m_log.size() > kLogLines) {
        m_log.pop_front();
    }
}

// ---- The model's thread ---------------------------------------------------------------------------------

void Coprocessor::run() {
    // wait() blocks until a wake, alarm or wire event and returns false after close(). The inner
    // loop repeats step() until a pass moves nothing, so one wake drains all ready work.
    while (m_transport->wait()) {
        while (!m_stopping && step()) {
        }
    }
}

// One pass over everything the model may do now; true when anything moved.
bool Coprocessor::step() {
    bool progress = false;
    bool responsive = true;
    {
        std::lock_guard lock(m_mutex);
        responsive = m_responsive;
        if (m_request_asked) {
            m_request_asked = false;
            m_request_pending = true;
        }
    }
    // One time value per pass, used for every deadline in it.
    const uint64_t now = m_transport->now();

    const Transport::Signals signals = m_transport->take_signals();
    // A reset comes first: restart() discards link state before anything else in this pass sees
    // it.
    if (signals.resets > 0) {
        restart(signals.boot_loader, now);
        progress = true;
    }
    // Several pulses taken together add to the count but record one tick. In the Off state (boot
    // loader) a pulse does not start a synchronisation.
    if (signals.device_sync_requests > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_stats.device_sync_requests += signals.device_sync_requests;
            m_device_request_ticks.push_back(now);
            if (m_device_request_ticks.size() > kRequestTicksKept) {
                m_device_request_ticks.pop_front();
            }
        }
        if (m_state != LinkState::Off) {
            enter_wait_sync();
        }
        progress = true;
    }
    // While unresponsive, reset and request signals are still taken, but nothing is read or sent,
    // so the device's bytes stay on the wire.
    if (!responsive) {
        return progress;
    }

    // Set by a reset into the firmware: reset at tick 100 gives a deadline at 120. The model then
    // asks for a synchronisation only if none completed meanwhile.
    if (m_boot_deadline != 0) {
        if (now >= m_boot_deadline) {
            m_boot_deadline = 0;
            m_request_pending = m_state == LinkState::WaitSync;
        } else {
            m_transport->wake_at(m_boot_deadline);
        }
    }
    if (m_request_pending && m_state != LinkState::Off) {
        // Only while the link is idle: no frame half sent, nothing from the device for a while.
        const uint64_t idle_from = m_last_rx_tick + kIdleBeforeRequestMs;
        // Example: last byte received at tick 50 gives idle_from 55; at tick 53 the model sleeps
        // until 55. now + 1 keeps the alarm in the future when the idle time has passed but a
        // frame is still going out.
        if (!m_tx_active && now >= idle_from) {
            m_request_pending = false;
            enter_wait_sync();
            pulse_sync_line();
            progress = true;
        } else {
            m_transport->wake_at(std::max(idle_from, now + 1));
        }
    }

    // At most one frame's worth per pass; progress makes run() come back for the rest.
    uint8_t buffer[kFrameSize];
    const size_t received = m_transport->receive(buffer, sizeof(buffer));
    if (received > 0) {
        m_last_rx_tick = now;
        on_bytes(buffer, received, now);
        progress = true;
    }
    if (pump_output(now)) {
        progress = true;
    }
    return progress;
}

// Both reset kinds discard the link and any pending request; only a reset into the firmware arms
// the boot deadline.
void Coprocessor::restart(bool boot_loader, uint64_t now) {
    {
        std::lock_guard lock(m_mutex);
        m_mode = boot_loader ? Mode::BootLoader : Mode::Firmware;
        ++m_stats.resets;
    }
    add_log(boot_loader ? "reset into the boot loader" : "reset into the firmware");
    enter_wait_sync();
    m_request_pending = false;
    if (boot_loader) {
        m_state = LinkState::Off;
        m_boot_deadline = 0;
    } else {
        m_boot_deadline = now + kBootMs;
        m_transport->wake_at(m_boot_deadline);
    }
}

// Drops a half-received frame, a half-sent frame, unsent echoes and the outbox; send() then
// returns false until the next synchronisation.
void Coprocessor::enter_wait_sync() {
    m_state = LinkState::WaitSync;
    m_rx_count = 0;
    m_tx_active = false;
    m_echo.clear();
    std::lock_guard lock(m_mutex);
    m_in_sync = false;
    // What was queued for the old link is stale for the new one.
    m_outbox.clear();
}

// Pulled low and released at once, so the wire sees one pulse.
void Coprocessor::pulse_sync_line() {
    {
        std::lock_guard lock(m_mutex);
        ++m_stats.own_sync_requests;
    }
    add_log("asking for a synchronisation");
    m_transport->set_sync_line(true);
    m_transport->set_sync_line(false);
}

// In WaitSync bytes go one at a time, because the byte after an echoed 0xAA already belongs to a
// frame. In InSync whole runs are copied: 1500 bytes into an empty frame buffer complete one
// frame, and the other 476 start the next.
void Coprocessor::on_bytes(const uint8_t* data, size_t size, uint64_t now) {
    for (size_t i = 0; i < size; ++i) {
        switch (m_state) {
        case LinkState::Off:
            break;
        case LinkState::WaitSync:
            on_sync_byte(data[i], now);
            break;
        case LinkState::InSync: {
            const size_t take = std::min(size - i, kFrameSize - m_rx_count);
            std::copy_n(data + i, take, m_rx.begin() + static_cast<std::ptrdiff_t>(m_rx_count));
            m_rx_count += take;
            // Minus one because the loop's ++i adds the last step.
            i += take - 1;
            if (m_rx_count == kFrameSize) {
                m_rx_count = 0;
                on_frame_complete();
            }
            break;
        }
        }
    }
}

// Silent adds no echo and WrongByte adds 0x00. Only Echo with 0xAA switches to InSync; 0x55 is
// echoed without changing state.
void Coprocessor::on_sync_byte(uint8_t byte, uint64_t now) {
    if (byte != kLeaderFirst && byte != kLeaderLast) {
        return; // the tail of an old frame, or noise
    }
    SyncReply reply = SyncReply::Echo;
    {
        std::lock_guard lock(m_mutex);
        reply = m_sync_reply;
    }
    if (reply == SyncReply::Echo) {
        m_echo.push_back(byte);
    } else if (reply == SyncReply::WrongByte) {
        m_echo.push_back(kWrongByte);
    }
    if (byte != kLeaderLast || reply != SyncReply::Echo) {
        return;
    }
    // The device flushes its receiver right after it has read the echo: frames wait a little.
    m_state = LinkState::InSync;
    m_rx_count = 0;
    m_tx_allowed_at = now + kQuietAfterSyncMs;
    m_transport->wake_at(m_tx_allowed_at);
    std::array<ChannelService*, 16> services{};
    {
        std::lock_guard lock(m_mutex);
        m_in_sync = true;
        ++m_stats.syncs;
        services = m_services;
    }
    add_log("in sync");
    // Called on a copy, outside the mutex: on_sync() may call send(), which locks m_mutex.
    for (ChannelService* service : services) {
        if (service != nullptr) {
            service->on_sync();
        }
    }
}

// The payload pointer refers into m_rx, which the next received bytes overwrite, so services must
// copy what they keep.
void Coprocessor::on_frame_complete() {
    const uint8_t* frame = m_rx.data();
    if (!frame_is_valid(frame)) {
        {
            std::lock_guard lock(m_mutex);
            ++m_stats.invalid_frames;
        }
        add_log(format("invalid frame from the device (channel %u, size %u, check 0x%04X)", frame[0],
                       frame_size_field(frame), frame_check_field(frame)));
        return;
    }
    const uint8_t channel = frame[0];
    const size_t size = frame_size_field(frame);
    ChannelService* service = nullptr;
    {
        std::lock_guard lock(m_mutex);
        ++m_stats.frames_received;
        if (channel < kChannelCount) {
            service = m_services[channel];
        }
        if (service == nullptr) {
            ++m_stats.unrouted_frames;
        }
    }
    if (service == nullptr) {
        add_log(format("frame on channel %u without a service (%zu bytes)", channel, size));
        return;
    }
    // Called outside the mutex so the service can send() from on_frame().
    service->on_frame(frame + kFrameHeader, size);
}

// Echoes go out first and in any state. Frames go only in sync and after the quiet time. A frame
// the transport takes in part stays active and resumes at m_tx_offset in a later pass. frames_sent
// counts a frame once all 1024 bytes are out.
bool Coprocessor::pump_output(uint64_t now) {
    bool progress = false;
    while (!m_echo.empty()) {
        const size_t sent = m_transport->send(m_echo.data(), m_echo.size());
        if (sent == 0) {
            return progress;
        }
        m_echo.erase(m_echo.begin(), m_echo.begin() + static_cast<std::ptrdiff_t>(sent));
        progress = true;
    }
    if (m_state != LinkState::InSync) {
        return progress;
    }
    if (now < m_tx_allowed_at) {
        m_transport->wake_at(m_tx_allowed_at);
        return progress;
    }
    for (;;) {
        if (!m_tx_active && !load_next_frame()) {
            return progress;
        }
        const size_t sent = m_transport->send(m_tx.data() + m_tx_offset, kFrameSize - m_tx_offset);
        if (sent == 0) {
            return progress;
        }
        progress = true;
        m_tx_offset += sent;
        if (m_tx_offset < kFrameSize) {
            return progress;
        }
        m_tx_active = false;
        std::lock_guard lock(m_mutex);
        ++m_stats.frames_sent;
    }
}

// A queued payload of 2500 bytes becomes frames of 1019, 1019 and 462 bytes over three calls; the
// entry leaves the outbox with its last piece.
bool Coprocessor::load_next_frame() {
    std::lock_guard lock(m_mutex);
    if (m_outbox.empty()) {
        return false;
    }
    Outgoing& next = m_outbox.front();
    if (next.raw) {
        std::copy(next.bytes.begin(), next.bytes.end(), m_tx.begin());
        m_outbox.pop_front();
    } else {
        const size_t chunk = std::min(kFramePayloadMax, next.bytes.size() - next.offset);
        frame_build(m_tx.data(), next.channel, next.bytes.data() + next.offset, chunk);
        next.offset += chunk;
        if (next.offset == next.bytes.size()) {
            m_outbox.pop_front();
        }
    }
    m_tx_offset = 0;
    m_tx_active = true;
    return true;
}

// ---- The board's instance -------------------------------------------------------------------------------

namespace {
std::mutex g_instance_mutex;
std::unique_ptr<Coprocessor> g_instance;
} // namespace

// Created on first use, under the mutex, so concurrent first calls build only one.
Coprocessor& coprocessor() {
    std::lock_guard lock(g_instance_mutex);
    if (!g_instance) {
        g_instance = std::make_unique<Coprocessor>(make_in_process_transport());
    }
    return *g_instance;
}

Coprocessor& coprocessor_restart() {
    std::lock_guard lock(g_instance_mutex);
    // The old model lets go of the wires before the new one takes them.
    g_instance.reset();
    g_instance = std::make_unique<Coprocessor>(make_in_process_transport());
    // Callers holding a reference to the old instance must not use it after this.
    return *g_instance;
}

// A later coprocessor() call creates a fresh instance.
void coprocessor_shutdown() {
    std::lock_guard lock(g_instance_mutex);
    g_instance.reset();
}

} // namespace coproc
