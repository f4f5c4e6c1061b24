// SPDX-License-Identifier: Apache-2.0
#pragma once

// The network co-processor as the device sees it through the intercom link: its link layer, with the
// channel services (coproc_channel.h) behind it. What it does on the wires:
//
// - It echoes the sync leaders 0x55 and 0xAA while it waits for a synchronisation. It waits for one after
//   a reset, when the device pulses the request line, and after it asked for one itself.
// - Once it has echoed 0xAA it counts 1024-byte frames from the device: a valid frame goes to the service
//   of its channel; an invalid one, or one for a channel without a service, is logged and dropped.
// - After a short quiet time it sends only whole 1024-byte frames with the link's check value: payloads
//   queued by the services (cut into 1019-byte pieces in order) and frames injected by tests.
// - It asks for a re-synchronisation by pulsing the request line low, and only while the link has been
//   idle for kIdleBeforeRequestMs: kBootMs after a reset into its firmware, or when a test asks.
// - A reset into the boot loader only records the mode for now: the link layer is off (bytes from the
//   device are read and dropped) until the next reset into the firmware.
//
// The model runs one host thread of its own; services' on_frame() and on_sync() run on it. Everything else
// may be called from any thread.

#include "coproc_channel.h"
#include "transport.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace coproc {

enum class Mode : uint8_t { Firmware, BootLoader };

// How the model answers the sync leaders (a test hook).
enum class SyncReply : uint8_t {
    Echo,      // as it should
    Silent,    // no answer
    WrongByte, // 0x00 for every leader
};

struct Stats {
    uint32_t syncs = 0;                // synchronisations completed (0xAA echoed)
    uint32_t device_sync_requests = 0; // request pulses from the device
    uint32_t own_sync_requests = 0;    // request pulses of the model
    uint32_t resets = 0;
    uint32_t frames_received = 0; // valid frames from the device
    uint32_t invalid_frames = 0;
    uint32_t unrouted_frames = 0; // valid, but no service on the channel
    uint32_t frames_sent = 0;
};

class Coprocessor {
  public:
    static constexpr uint32_t kBootMs = 20;
    static constexpr uint32_t kQuietAfterSyncMs = 10;
    static constexpr uint32_t kIdleBeforeRequestMs = 5;
    static constexpr size_t kLogLines = 256;

    // Starts the model's thread over `transport`.
    explicit Coprocessor(std::unique_ptr<Transport> transport);
    ~Coprocessor();
    Coprocessor(const Coprocessor&) = delete;
    Coprocessor& operator=(const Coprocessor&) = delete;

    // One service per channel; a later one on the same channel replaces the earlier. The first form does
    // not take ownership: the service must outlive the model.
    void add_service(ChannelService* service);
    void add_service(std::unique_ptr<ChannelService> service);

    // Queues a payload for the device (what ChannelService::send() calls). false when the link is not in
    // sync, the channel is 16 or more, or the payload is empty.
    bool send(uint8_t channel, const uint8_t* data, size_t size);
    SendFn send_fn();

    bool in_sync();
    Mode mode();
    Stats stats();
    // Ticks of the request pulses the device made (the last 64).
    std::vector<uint64_t> device_sync_request_ticks();
    // The model's own log (the last kLogLines lines); also on stderr when VORN_COPROC_LOG=1.
    std::vector<std::string> log();

    // ---- Test hooks
    // -----------------------------------------------------------------------------------------

    // false: the co-processor has died: it no longer reads, answers or sends (its flow control then holds
    // the device's transfers back). true: it carries on where it stopped.
    void set_responsive(bool responsive);
    void set_sync_reply(SyncReply reply);
    // Asks the device for a re-synchronisation (once the link is idle).
    void request_sync();
    // Queues 1024 raw bytes to go out as the next frame, valid or not. false when not in sync.
    bool inject_frame(const std::array<uint8_t, 1024>& frame);

  private:
    enum class LinkState : uint8_t { WaitSync, InSync, Off };

    struct Outgoing {
        bool raw = false;
        uint8_t channel = 0;
        std::vector<uint8_t> bytes;
        size_t offset = 0;
    };

    void run();
    bool step();
    void restart(bool boot_loader, uint64_t now);
    void enter_wait_sync();
    void pulse_sync_line();
    void on_bytes(const uint8_t* data, size_t size, uint64_t now);
    void on_sync_byte(uint8_t byte, uint64_t now);
    void on_frame_complete();
    bool pump_output(uint64_t now);
    bool load_next_frame();
    void add_log(std::string line);

    std::unique_ptr<Transport> m_transport;

    // Shared with other threads.
    std::mutex m_mutex;
    std::array<ChannelService*, 16> m_services{};
    std::vector<std::unique_ptr<ChannelService>> m_owned;
    std::deque<Outgoing> m_outbox;
    bool m_in_sync = false;
    Mode m_mode = Mode::Firmware;
    bool m_responsive = true;
    SyncReply m_sync_reply = SyncReply::Echo;
    bool m_request_asked = false;
    Stats m_stats;
    std::deque<uint64_t> m_device_request_ticks;
    std::deque<std::string> m_log;
    const bool m_log_to_stderr;

    // The model's thread only.
    LinkState m_state = LinkState::WaitSync;
    std::array<uint8_t, 1024> m_rx{};
    size_t m_rx_count = 0;
    std::array<uint8_t, 1024> m_tx{};
    size_t m_tx_offset = 0;
    bool m_tx_active = false;
    std::vector<uint8_t> m_echo;
    uint64_t m_tx_allowed_at = 0;
    uint64_t m_boot_deadline = 0; // 0: none
    bool m_request_pending = false;
    uint64_t m_last_rx_tick = 0;

    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// The co-processor on the simulated board's wires, created and started on first use. Not for use while
// coprocessor_restart() or coprocessor_shutdown() runs.
Coprocessor& coprocessor();
// Replaces it by a fresh one (tests: one per device run, made inside the run) and returns that.
Coprocessor& coprocessor_restart();
// Stops and destroys it (tests: before the device run ends, so no interrupt reaches a stopped device).
void coprocessor_shutdown();

} // namespace coproc
