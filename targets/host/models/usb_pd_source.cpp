// SPDX-License-Identifier: Apache-2.0
#include "usb_pd_source.h"

#include "kivo_hal_ucpd.h"

#include <kern/kern.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// All of this model's alarms are raised on this interrupt number.
constexpr uint32_t kUcpdIrq = 41;
// Message types as they appear in the header's low five bits. A message with no data objects is a
// control message.
constexpr uint16_t kControlGoodCrc = 1;
constexpr uint16_t kControlAccept = 3;
constexpr uint16_t kControlPsRdy = 6;
constexpr uint16_t kDataSourceCapabilities = 1;
constexpr uint16_t kDataRequest = 2;
// These are times in ticks. The capabilities follow a Hard Reset after 35 ticks and repeat every
// 150 ticks, for at most 5 attempts. After an attach, the attempts go out at ticks 100, 250, 400,
// 550 and 700.
constexpr uint32_t kCapsDelay = 35;
constexpr uint32_t kCapsRetry = 150;
constexpr uint32_t kCapsAttempts = 5;
// PS_RDY follows the Accept by this many ticks, so it comes 22 ticks after the request.
constexpr uint32_t kPsRdyDelay = 20;

// A fixed supply uses 50 mV units at bit 10 and 10 mA units in the low bits, capped at 1023.
// Example: 5000 mV and 3000 mA give 100 << 10 | 300. PPS uses 100 mV units and 50 mA units, capped
// at 127.
uint32_t pdo_word(const UsbPdSource::Pdo& pdo) {
    if (pdo.battery) {
        return 1u << 30 | (pdo.max_mv / 50) << 20 | (pdo.min_mv / 50) << 10 | 100; // 25 W
    }
    if (pdo.pps) {
        return 3u << 30 | (pdo.max_mv / 100) << 17 | (pdo.min_mv / 100) << 8 |
               std::min<uint32_t>(pdo.max_ma / 50, 127);
    }
    return (pdo.max_mv / 50) << 10 | std::min<uint32_t>(pdo.max_ma / 10, 1023);
}

} // namespace

// m_next_action is not reset, so an alarm id from before the reset can never match a new action.
// The generation bump voids lambdas that check it.
void UsbPdSource::reset() {
    std::lock_guard lock(m_mutex);
    m_irq = nullptr;
    m_irq_context = nullptr;
    m_cc[0] = m_cc[1] = 0;
    m_cc_reported[0] = m_cc_reported[1] = 0;
    m_detectors = false;
    m_selected_cc = 0;
    m_rx_enabled = false;
    m_rx_buffer = nullptr;
    m_rx_size = 0;
    m_offer.clear();
    m_revision = 2;
    m_msg_id = 0;
    ++m_generation;
    m_caps_acked = false;
    drop_contract_locked();
    m_requests.clear();
    m_sink_hard_resets = 0;
    m_sink_messages.clear();
    m_goodcrc_id_errors = 0;
    m_actions.clear(); // the alarms died with the previous kernel
}

// Attach, detach and Hard Resets end the contract and any exchange in progress.
void UsbPdSource::drop_contract_locked() {
    m_contract_mv = 0;
    m_pending_mv = 0;
    // An awaited ID of -1 means no GoodCRC is expected, so any GoodCRC that arrives then counts as
    // an ID error.
    m_awaited_id = -1;
    m_awaited_type = 0;
}

// The alarm carries only the action's id, while the action itself waits in m_actions until the
// alarm fires.
void UsbPdSource::after(uint32_t ticks, std::function<void()> action) {
    uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_next_action++;
        m_actions.emplace(id, std::move(action));
    }
    (void)kern::alarm_at(kern::tick_count64() + ticks, kUcpdIrq, "UCPD", run_alarm,
                         reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
}

// The action runs on the usb_pd_source() singleton. It is moved out and erased under the lock,
// then run outside it, so it can take the lock itself and call after(). An id removed by reset()
// runs nothing.
void UsbPdSource::run_alarm(void* arg) {
    UsbPdSource& self = usb_pd_source();
    std::function<void()> action;
    {
        std::lock_guard lock(self.m_mutex);
        const auto it = self.m_actions.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
        if (it == self.m_actions.end()) {
            return;
        }
        action = std::move(it->second);
        self.m_actions.erase(it);
    }
    action();
}

// Runs the device's handler (the caller already runs as the interface's interrupt), outside our lock: the
// handler calls back into the device side.
void UsbPdSource::raise(uint32_t irq, uint8_t ordered_set, std::unique_lock<std::mutex>& lock) {
    // The callback and context are read under the lock. The lock is then released for the call, so
    // a caller must not assume that state is unchanged after raise returns.
    IrqCallback callback = m_irq;
    void* context = m_irq_context;
    if (callback == nullptr) {
        return;
    }
    lock.unlock();
    callback(irq, ordered_set, context);
    lock.lock();
}

// The lock is released because after() takes the same mutex. An event is raised only while the
// detectors are on and only when the lines differ from the last reported state, so several changes
// before the alarm fires produce one event.
void UsbPdSource::cc_changed_locked(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    after(1, [this] {
        std::unique_lock inner(m_mutex);
        if (!m_detectors || (m_cc[0] == m_cc_reported[0] && m_cc[1] == m_cc_reported[1])) {
            return;
        }
        m_cc_reported[0] = m_cc[0];
        m_cc_reported[1] = m_cc[1];
        raise(KivoHalUcpdIrqTypeCEvent, 0, inner);
    });
    lock.lock();
}

// Only `line` 1 or 2 carries `level`; the other line reads 0. Message IDs restart at 0.
void UsbPdSource::attach(uint8_t level, std::vector<Pdo> offer, uint8_t line) {
    std::unique_lock lock(m_mutex);
    m_offer = std::move(offer);
    m_cc[0] = line == 1 ? level : 0;
    m_cc[1] = line == 2 ? level : 0;
    m_msg_id = 0;
    m_caps_acked = false;
    drop_contract_locked();
    // The capabilities due 100 ticks later are dropped if a detach, a reset or a Hard Reset
    // changes the generation in between.
    const uint32_t generation = ++m_generation;
    cc_changed_locked(lock);
    lock.unlock();
    after(100, [this, generation] { send_capabilities(0, generation); });
}

// The generation bump voids pending capabilities, Accept, Reject, PS_RDY and GoodCRC replies.
void UsbPdSource::detach() {
    std::unique_lock lock(m_mutex);
    m_offer.clear();
    m_cc[0] = m_cc[1] = 0;
    drop_contract_locked();
    ++m_generation;
    cc_changed_locked(lock);
}

// The Hard Reset arrives a tick later. The device sees it only while reception is enabled, but the
// contract and the message IDs reset either way.
void UsbPdSource::send_hard_reset() {
    after(1, [this] {
        std::unique_lock lock(m_mutex);
        const uint32_t generation = ++m_generation;
        m_msg_id = 0;
        m_caps_acked = false;
        drop_contract_locked();
        if (m_rx_enabled) {
            raise(KivoHalUcpdIrqRxHardReset, 0, lock);
        }
        lock.unlock();
        after(kCapsDelay, [this, generation] { send_capabilities(0, generation); });
    });
}

// The message goes out a tick later with no generation check. Bit 15 marks it as extended.
void UsbPdSource::send(uint16_t type, std::vector<uint32_t> objects, bool extended) {
    after(1, [this, type, objects = std::move(objects), extended] {
        std::unique_lock lock(m_mutex);
        send_message(static_cast<uint16_t>(type | (extended ? 0x8000u : 0u)), objects, lock);
    });
}

void UsbPdSource::set_revision(uint8_t revision) {
    std::lock_guard lock(m_mutex);
    m_revision = revision & 3;
}

// Each attempt takes a new message ID from send_message. The retry is always scheduled, and it
// stops on its next run once the capabilities are acknowledged.
void UsbPdSource::send_capabilities(uint32_t attempt, uint32_t generation) {
    std::unique_lock lock(m_mutex);
    if (generation != m_generation || m_offer.empty() || m_caps_acked || attempt >= kCapsAttempts) {
        return;
    }
    std::vector<uint32_t> objects;
    for (const Pdo& pdo : m_offer) {
        objects.push_back(pdo_word(pdo));
    }
    send_message(kDataSourceCapabilities, objects, lock);
    lock.unlock();
    after(kCapsRetry, [this, attempt, generation] { send_capabilities(attempt + 1, generation); });
}

// `type` may carry the extended bit (15).
void UsbPdSource::send_message(uint16_t type, const std::vector<uint32_t>& objects,
                               std::unique_lock<std::mutex>& lock) {
    // Source, DFP, the source's revision.
    const uint8_t id = m_msg_id;
    // Message IDs wrap from 7 back to 0.
    m_msg_id = static_cast<uint8_t>((m_msg_id + 1) & 7);
    // The type sits in bits 0 to 4 with the extended bit at 15. Bit 5 and bit 8 are set, the
    // revision is in bits 6 to 7, the ID in bits 9 to 11 and the object count in bits 12 to 14.
    const auto header = static_cast<uint16_t>(type | 1u << 5 | (m_revision & 3u) << 6 | 1u << 8 | id << 9 |
                                              (objects.size() & 7) << 12);
    const auto bare_type = static_cast<uint16_t>(type & 0x1F);
    // Every message except a GoodCRC waits for the sink's GoodCRC. Data messages are stored with
    // 0x100 added, so Source_Capabilities is awaited as 0x101 and a control message with the same
    // number cannot match it.
    if (!objects.empty() || bare_type != kControlGoodCrc) {
        m_awaited_id = id;
        m_awaited_type = static_cast<uint16_t>(objects.empty() ? bare_type : 0x100u + bare_type);
    }
    // PS_RDY commits the voltage that the accepted request left pending.
    if (objects.empty() && bare_type == kControlPsRdy) {
        m_contract_mv = m_pending_mv; // the supply has reached the new voltage
    }
    std::vector<uint8_t> bytes{static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)};
    for (uint32_t object : objects) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(object >> (8 * i)));
        }
    }
    // The message is lost, but its ID is still used up and awaited, so a repeat goes out with the
    // next ID.
    if (!m_rx_enabled || m_rx_buffer == nullptr) {
        return; // nobody listens: lost
    }
    // The message is truncated to the armed size, and the buffer must be armed again before
    // another message is received.
    std::memcpy(m_rx_buffer, bytes.data(), std::min(bytes.size(), m_rx_size));
    m_rx_buffer = nullptr; // the DMA transfer is complete
    raise(KivoHalUcpdIrqRxOrderedSet | KivoHalUcpdIrqRxMessageEnd, KivoHalUcpdOrderedSetSop, lock);
}

void UsbPdSource::sink_message(std::vector<uint8_t> message) {
    // Input too short to hold a header is ignored.
    if (message.size() < 2) {
        return;
    }
    const auto header = static_cast<uint16_t>(message[0] | message[1] << 8);
    const uint16_t type = header & 0x1F;
    const uint8_t count = (header >> 12) & 7;
    const auto id = static_cast<uint8_t>((header >> 9) & 7);
    std::unique_lock lock(m_mutex);
    const uint32_t generation = m_generation;
    if (count == 0 && type == kControlGoodCrc) {
        // On a mismatch, the awaited ID stays in place, so the capabilities keep repeating until
        // the right GoodCRC arrives.
        if (static_cast<int>(id) != m_awaited_id) {
            ++m_goodcrc_id_errors;
            return;
        }
        if (m_awaited_type == 0x100u + kDataSourceCapabilities) {
            m_caps_acked = true;
        }
        m_awaited_id = -1;
        return;
    }
    // The lock is released because after() takes the same mutex.
    lock.unlock();
    // The source's GoodCRC carries the sink's message ID.
    after(1, [this, id, generation] {
        std::unique_lock inner(m_mutex);
        if (generation != m_generation) {
            return;
        }
        // The source's own counter is swapped out for the sink's ID and then restored, so the
        // GoodCRC does not advance the source's numbering. A GoodCRC also sets no awaited ID.
        const uint8_t own = m_msg_id;
        m_msg_id = id;
        send_message(kControlGoodCrc, {}, inner);
        m_msg_id = own;
    });
    lock.lock();
    // A Request carrying one object is handled here and not recorded in the sink messages.
    if (count == 1 && type == kDataRequest && message.size() >= 6) {
        const auto object =
            static_cast<uint32_t>(message[2] | message[3] << 8 | message[4] << 16 | message[5] << 24);
        lock.unlock();
        handle_request(object, id);
        return;
    }
    SinkMessage recorded;
    recorded.type = type;
    recorded.data = count != 0;
    recorded.revision = static_cast<uint8_t>((header >> 6) & 3);
    // Objects are decoded little-endian, and decoding stops at the end of the input. Example: a
    // count of 2 with 8 bytes gives one object, since the second would need byte 9.
    for (size_t i = 0; i < count && 2 + 4 * i + 3 < message.size(); ++i) {
        const uint8_t* p = &message[2 + 4 * i];
        recorded.objects.push_back(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                                   static_cast<uint32_t>(p[3]) << 24);
    }
    recorded.tick = kern::tick_count64();
    m_sink_messages.push_back(std::move(recorded));
}

// The object position sits in the top four bits and indexes the offer from 1. An out-of-range
// position leaves the other fields at their Request defaults.
void UsbPdSource::handle_request(uint32_t object, uint8_t id) {
    (void)id;
    std::unique_lock lock(m_mutex);
    const uint32_t generation = m_generation;
    Request request;
    request.position = static_cast<uint8_t>(object >> 28);
    request.tick = kern::tick_count64();
    if (request.position >= 1 && request.position <= m_offer.size()) {
        const Pdo& pdo = m_offer[request.position - 1];
        request.pps = pdo.pps;
        if (pdo.pps) {
            // For PPS, the voltage is in bits 9 to 20 in 20 mV units and the current in bits 0 to
            // 6 in 50 mA units. Example: a voltage field of 250 gives 5000 mV.
            request.mv = ((object >> 9) & 0xFFF) * 20;
            request.ma = (object & 0x7F) * 50;
            request.accepted =
                request.mv >= pdo.min_mv && request.mv <= pdo.max_mv && request.ma <= pdo.max_ma;
        } else {
            // A fixed request takes the PDO's voltage, and its current is in bits 10 to 19 in 10
            // mA units, so 300 means 3000 mA.
            request.mv = pdo.max_mv;
            request.ma = ((object >> 10) & 0x3FF) * 10;
            request.accepted = request.ma <= pdo.max_ma;
        }
    }
    m_requests.push_back(request);
    const bool accepted = request.accepted;
    if (accepted) {
        m_pending_mv = request.mv;
    }
    lock.unlock();
    // The reply comes 2 ticks later and the PS_RDY 22 ticks later. Both are dropped if the
    // generation has changed.
    after(2, [this, generation, accepted] {
        std::unique_lock inner(m_mutex);
        if (generation == m_generation) {
            send_message(accepted ? kControlAccept : UsbPdSource::kControlReject, {}, inner);
        }
    });
    if (accepted) {
        after(2 + kPsRdyDelay, [this, generation] {
            std::unique_lock inner(m_mutex);
            if (generation == m_generation) {
                send_message(kControlPsRdy, {}, inner);
            }
        });
    }
}

// Test-side readers: each one copies its value under the lock, so the results are snapshots.
std::vector<UsbPdSource::Request> UsbPdSource::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

uint32_t UsbPdSource::hard_resets_from_sink() const {
    std::lock_guard lock(m_mutex);
    return m_sink_hard_resets;
}

std::vector<UsbPdSource::SinkMessage> UsbPdSource::sink_messages() const {
    std::lock_guard lock(m_mutex);
    return m_sink_messages;
}

uint32_t UsbPdSource::goodcrc_id_errors() const {
    std::lock_guard lock(m_mutex);
    return m_goodcrc_id_errors;
}

uint32_t UsbPdSource::contract_mv() const {
    std::lock_guard lock(m_mutex);
    return m_contract_mv;
}

// The reported lines are set to the current ones, so a source that is already attached raises no
// event just because of init.
void UsbPdSource::device_init(IrqCallback callback, void* context) {
    std::lock_guard lock(m_mutex);
    m_irq = callback;
    m_irq_context = context;
    m_detectors = true;
    m_cc_reported[0] = m_cc[0];
    m_cc_reported[1] = m_cc[1];
}

void UsbPdSource::device_get_cc(uint8_t* cc1, uint8_t* cc2) {
    std::lock_guard lock(m_mutex);
    *cc1 = m_cc[0];
    *cc2 = m_cc[1];
}

void UsbPdSource::device_detectors(bool enable) {
    std::unique_lock lock(m_mutex);
    m_detectors = enable;
    // The scheduled check reports any change that happened while the detectors were off.
    if (enable) {
        cc_changed_locked(lock);
    }
}

// A value of 0 means no line is selected, and device_transmit then delivers nothing to the source.
void UsbPdSource::device_select_cc(uint8_t line) {
    std::lock_guard lock(m_mutex);
    m_selected_cc = line;
}

void UsbPdSource::device_rx_enable(bool enable) {
    std::lock_guard lock(m_mutex);
    m_rx_enabled = enable;
}

// The buffer takes exactly one message, and send_message disarms it.
void UsbPdSource::device_rx_arm(uint8_t* buffer, size_t size) {
    std::lock_guard lock(m_mutex);
    m_rx_buffer = buffer;
    m_rx_size = size;
}

void UsbPdSource::device_rx_stop() {
    std::lock_guard lock(m_mutex);
    m_rx_buffer = nullptr;
}

// The bytes are copied now, so the caller can reuse its buffer. A tick later, the device sees
// TxMessageSent if reception is enabled, and the message reaches the source only if an offer
// exists and a line is selected.
void UsbPdSource::device_transmit(const uint8_t* data, size_t size) {
    std::vector<uint8_t> message(data, data + size);
    after(1, [this, message = std::move(message)]() mutable {
        {
            std::unique_lock lock(m_mutex);
            if (m_rx_enabled) {
                raise(KivoHalUcpdIrqTxMessageSent, 0, lock);
            }
            if (m_offer.empty() || m_selected_cc == 0) {
                return; // no PD source on the line
            }
        }
        // sink_message is called after the inner lock is released, because it takes the lock
        // itself.
        sink_message(std::move(message));
    });
}

// The device raises no interrupt here. The capabilities are resent after 35 ticks only while an
// offer exists.
void UsbPdSource::device_hard_reset() {
    std::unique_lock lock(m_mutex);
    ++m_sink_hard_resets;
    const uint32_t generation = ++m_generation;
    m_msg_id = 0;
    m_caps_acked = false;
    drop_contract_locked();
    const bool offers = !m_offer.empty();
    lock.unlock();
    if (offers) {
        after(kCapsDelay, [this, generation] { send_capabilities(0, generation); });
    }
}

// run_alarm always dispatches to this instance.
UsbPdSource& usb_pd_source() {
    static UsbPdSource model;
    return model;
}

} // namespace host
