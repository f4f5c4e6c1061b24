// SPDX-License-Identifier: Apache-2.0
#pragma once

// The USB-C socket with the device's UCPD interface on one side and a USB Power Delivery source on the
// other, modelled at message level.
//
// The source pulls one CC line up to a Type-C level (500, 1500 or 3000 mA) and, when it offers PD, sends
// Source_Capabilities 35 ms after every Hard Reset (repeated every 150 ms, at most 5 times, until the sink
// acknowledges them with GoodCRC). It acknowledges each message of the sink with GoodCRC, answers a valid
// Request with Accept and, 20 ms later, PS_RDY (an invalid one with Reject), drives VBUS at the accepted
// voltage from its PS_RDY on, and records what the sink asked for and answered. A GoodCRC of the sink
// acknowledges only the message whose ID it carries; any other ID is counted as an error. Every step runs
// as an interrupt at its tick of the kernel clock (a kernel alarm), so the exchange is exact in virtual
// time. A message reaches the device only while its receiver is on and a receive is armed; otherwise it is
// lost, as on the wire.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace host {

class UsbPdSource {
  public:
    // One power data object of the source.
    struct Pdo {
        bool pps = false;     // programmable supply; otherwise fixed
        bool battery = false; // a battery supply (min_mv to max_mv, max_ma as power in 10 mW units here)
        uint32_t min_mv = 0;  // fixed: the voltage
        uint32_t max_mv = 0;  // fixed: the voltage
        uint32_t max_ma = 0;
    };
    static Pdo fixed(uint32_t mv, uint32_t ma) { return {false, false, mv, mv, ma}; }
    static Pdo programmable(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
        return {true, false, min_mv, max_mv, ma};
    }
    static Pdo battery_supply(uint32_t min_mv, uint32_t max_mv) { return {false, true, min_mv, max_mv, 0}; }

    // A Request of the sink as the source decoded it.
    struct Request {
        uint8_t position = 0;
        bool pps = false;
        uint32_t mv = 0; // fixed: the object's voltage
        uint32_t ma = 0;
        bool accepted = false;
        uint64_t tick = 0;
    };

    // A message of the sink other than GoodCRC and Request, as the source decoded it.
    struct SinkMessage {
        uint16_t type = 0;
        bool data = false;    // a data message: `objects` follow the header
        uint8_t revision = 0; // header bits 7:6 (1: PD 2.0, 2: PD 3.0)
        std::vector<uint32_t> objects;
        uint64_t tick = 0;
    };

    // Message types the source can send of its own (send()).
    static constexpr uint16_t kControlReject = 4;
    static constexpr uint16_t kControlGetSourceCap = 7;
    static constexpr uint16_t kControlGetSinkCap = 8;
    static constexpr uint16_t kDataBist = 3;
    static constexpr uint16_t kDataVendorDefined = 15;
    // What the sink answers with.
    static constexpr uint16_t kControlNotSupported = 16;
    static constexpr uint16_t kDataSinkCapabilities = 4;

    using IrqCallback = void (*)(uint32_t irq, uint8_t ordered_set, void* context);

    // Nothing attached, nothing pending, nothing recorded. Before each device run.
    void reset();

    // Source side (tests, simulator). `level` is the Type-C level (1: 500 mA, 2: 1500 mA, 3: 3000 mA) on
    // CC `line`; an empty offer is a Type-C-only source.
    void attach(uint8_t level, std::vector<Pdo> offer, uint8_t line = 1);
    void detach();
    // The source sends a Hard Reset, then its capabilities again.
    void send_hard_reset();
    // The source sends one message of its own (a control message without objects, else a data message);
    // `extended` sets the header's extended bit.
    void send(uint16_t type, std::vector<uint32_t> objects = {}, bool extended = false);
    // The specification revision in the source's headers (bits 7:6): 1 PD 2.0, 2 PD 3.0 (the default).
    void set_revision(uint8_t revision);

    std::vector<Request> requests() const;
    uint32_t hard_resets_from_sink() const;
    std::vector<SinkMessage> sink_messages() const;
    // GoodCRCs of the sink whose ID was not that of the source's message awaiting acknowledgement.
    uint32_t goodcrc_id_errors() const;
    // The voltage of the explicit contract in force, from the PS_RDY that began it until a Hard Reset or
    // detach ends it; 0 while there is none (VBUS at its default 5 V).
    uint32_t contract_mv() const;

    // Device side (the hardware layer).
    void device_init(IrqCallback callback, void* context);
    void device_get_cc(uint8_t* cc1, uint8_t* cc2);
    void device_detectors(bool enable);
    void device_select_cc(uint8_t line);
    void device_rx_enable(bool enable);
    void device_rx_arm(uint8_t* buffer, size_t size);
    void device_rx_stop();
    void device_transmit(const uint8_t* data, size_t size);
    void device_hard_reset();

  private:
    void after(uint32_t ticks, std::function<void()> action);
    static void run_alarm(void* arg);
    void raise(uint32_t irq, uint8_t ordered_set, std::unique_lock<std::mutex>& lock);
    void cc_changed_locked(std::unique_lock<std::mutex>& lock);
    void send_capabilities(uint32_t attempt, uint32_t generation);
    void send_message(uint16_t type, const std::vector<uint32_t>& objects,
                      std::unique_lock<std::mutex>& lock);
    void sink_message(std::vector<uint8_t> message);
    void handle_request(uint32_t object, uint8_t id);
    void drop_contract_locked();

    mutable std::mutex m_mutex;
    IrqCallback m_irq = nullptr;
    void* m_irq_context = nullptr;
    uint8_t m_cc[2] = {0, 0};
    uint8_t m_cc_reported[2] = {0, 0};
    bool m_detectors = false;
    uint8_t m_selected_cc = 0;
    bool m_rx_enabled = false;
    uint8_t* m_rx_buffer = nullptr;
    size_t m_rx_size = 0;
    std::vector<Pdo> m_offer;
    uint8_t m_revision = 2;
    uint8_t m_msg_id = 0;
    uint32_t m_generation = 0; // bumped by attach, detach and hard resets: stale steps do nothing
    bool m_caps_acked = false;
    int m_awaited_id = -1;       // ID of the source's last message until the sink acknowledges it
    uint16_t m_awaited_type = 0; // its type (data: 0x100 + type)
    uint32_t m_contract_mv = 0;  // the voltage of the contract in force, 0 for none (5 V)
    uint32_t m_pending_mv = 0;   // the voltage of the accepted request, in force at its PS_RDY
    std::vector<Request> m_requests;
    uint32_t m_sink_hard_resets = 0;
    std::vector<SinkMessage> m_sink_messages;
    uint32_t m_goodcrc_id_errors = 0;
    uint64_t m_next_action = 1;
    std::map<uint64_t, std::function<void()>> m_actions;
};

UsbPdSource& usb_pd_source();

} // namespace host
