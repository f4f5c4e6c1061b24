// SPDX-License-Identifier: Apache-2.0
#include "power_usb_pd.h"
#include "power_i.h"

#include "kivo_hal_ucpd.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/mutex.h"
#include "core/semaphore.h"
#include "core/timer.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr const char* kTag = "UsbPD";
constexpr uint32_t kQueueSize = 16;
constexpr uint32_t kCcPollInterval = 500;
constexpr uint32_t kPpsKeepAliveInterval = 10000;
constexpr uint32_t kDefaultVoltage = 5000;
// A transmission that the interface neither reports sent nor discarded frees the transmitter after this
// long, so the service thread never waits for good.
constexpr uint32_t kTxIdleTimeout = 100;

constexpr uint16_t kControlGoodCrc = 1;
constexpr uint16_t kControlAccept = 3;
constexpr uint16_t kControlReject = 4;
constexpr uint16_t kControlPsRdy = 6;
constexpr uint16_t kControlGetSinkCap = 8;
constexpr uint16_t kControlNotSupported = 16;
constexpr uint16_t kDataSourceCapabilities = 1;
constexpr uint16_t kDataRequest = 2;
constexpr uint16_t kDataSinkCapabilities = 4;

uint16_t header_type(uint16_t header) {
    return header & 0x1F;
}
uint8_t header_count(uint16_t header) {
    return (header >> 12) & 0x7;
}
uint8_t header_id(uint16_t header) {
    return (header >> 9) & 0x7;
}
// True only when both bit 8 and bit 5 are set, the mirror of the sink roles that make_header
// writes as clear.
bool header_from_source_dfp(uint16_t header) {
    return (header & (1u << 8)) != 0 && (header & (1u << 5)) != 0;
}

} // namespace

// Shared by the interrupt and the service thread: fields marked interrupt only are touched by
// ucpd_irq alone, src_rev_id is atomic, and caps is guarded by cap_mutex because
// power_usb_pd_get_capabilities may run on any thread.
struct PowerUsbPd {
    Power* power;
    KivoMessageQueue* message_queue;
    KivoTimer* cc_poll_timer;
    KivoTimer* pps_keep_alive_timer;
    KivoSemaphore* tx_idle_sem;
    KivoMutex* cap_mutex;
    PowerUsbPdCapability caps;
    // Object position of the last request, copied into caps.cap_id_current only when the source
    // answers Accept.
    uint8_t req_cap_id;
    // Last requested contract, reported on PS_RDY and resent by the PPS keep-alive.
    uint32_t req_voltage;
    uint32_t req_current;
    // 0 for detached, else 1 or 2, the only CC pin that has a non-zero level.
    uint8_t cc_line;
    uint8_t cc_line_level;
    uint8_t cc_irq_last; // interrupt only
    PdMessage rx_msg;    // interrupt only (its data is the receive DMA's buffer)
    // Ordered set of the message now arriving, latched when it starts and read when it ends.
    uint8_t rx_irq_ord_set;
    uint8_t tx_buf[POWER_USB_PD_RX_SIZE];
    size_t tx_len;
    // Message ID for the next send, wrapping from 7 to 0; it advances only when the source's
    // GoodCRC arrives.
    uint8_t tx_msg_id;
    // Written by the interrupt's acknowledgement rule, read by the thread's headers.
    std::atomic<uint8_t> src_rev_id;
    // Hard resets since the last CC change or fallback; the third one drops to passive mode.
    uint8_t hrst_count;
    bool started;
    // Set while a keep-alive repeat is out, so that its PS_RDY is not reported again as a new
    // contract.
    bool pps_keep_alive;
};

namespace {

// Never waits; when the queue is full the message is dropped without a log.
void post_from_isr(PowerUsbPd* pd, const PdMessage* message) {
    (void)kivo_message_queue_put(pd->message_queue, message, 0);
}

void post_event(PowerUsbPd* pd, PdEventId event) {
    PdMessage message = {};
    message.event = event;
    // Timer thread or service thread: the queue is served by the service thread, so never wait for room.
    if (kivo_message_queue_put(pd->message_queue, &message, 0) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Queue full, event %u dropped",
                              static_cast<unsigned>(event));
    }
}

// Runs in the timer's context, so it only posts; the detectors are re-enabled by the service
// thread.
void cc_poll_callback(void* context) {
    post_event(static_cast<PowerUsbPd*>(context), PdEventIdCCPoll);
}

void pps_keep_alive_callback(void* context) {
    post_event(static_cast<PowerUsbPd*>(context), PdEventIdPpsKeepAlive);
}

// Example: Accept (3) with revision 2 and ID 5, no objects, gives 3 | 2 << 6 | 5 << 9 = 0x0A83.
uint16_t make_header(PowerUsbPd* pd, uint16_t type, uint8_t count, uint8_t id) {
    // Data role UFP (bit 5 clear), power role Sink (bit 8 clear).
    return static_cast<uint16_t>(type | (pd->src_rev_id.load(std::memory_order_relaxed) & 0x3) << 6 |
                                 (id & 0x7) << 9 | (count & 0x7) << 12);
}

// The acknowledgement rule of a received SOP message; updates the source's revision as a side effect.
bool needs_good_crc(PowerUsbPd* pd, uint8_t ord_set, const uint8_t* data) {
    // Only SOP messages are acknowledged here; other ordered sets are still queued but get no
    // GoodCRC.
    if (ord_set != KivoHalUcpdOrderedSetSop) {
        return false;
    }
    const auto header = static_cast<uint16_t>(data[0] | data[1] << 8);
    if (!header_from_source_dfp(header)) {
        return false;
    }
    // The revision is taken from every source SOP header, before the type test, so the GoodCRC and
    // later sends echo it.
    pd->src_rev_id.store(static_cast<uint8_t>((header >> 6) & 0x3), std::memory_order_relaxed);
    const uint16_t type = header_type(header);
    // Control messages of types 2 to 24 are acknowledged; GoodCRC itself (type 1) is not.
    if (header_count(header) == 0) {
        return type >= 2 && type <= 24;
    }
    // Data messages of types 1 to 12 or 15 are acknowledged; other data types get none.
    return (type >= 1 && type <= 12) || type == 15;
}

// Uses the received message's ID rather than tx_msg_id, and does not advance tx_msg_id.
void send_good_crc_from_isr(PowerUsbPd* pd, uint8_t id) {
    const uint16_t header = make_header(pd, kControlGoodCrc, 0, id);
    const uint8_t bytes[2] = {static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)};
    (void)kivo_semaphore_acquire(pd->tx_idle_sem, 0); // taken only if free; sent in any case
    kivo_hal_ucpd_transmit(bytes, sizeof(bytes));
}

// Handles the flags of one call in this order: CC, ordered set, message end, hard reset, transmit
// done; the ordered set is latched before the end flag of the same call reads it.
void ucpd_irq(uint32_t irq, uint8_t rx_ordered_set, void* context) {
    auto* pd = static_cast<PowerUsbPd*>(context);
    if ((irq & KivoHalUcpdIrqTypeCEvent) != 0) {
        // The detectors stay off until the next CC poll event, so CC changes are seen at most
        // about once per poll period.
        kivo_hal_ucpd_typec_detectors_enable(false);
        uint8_t cc1 = 0;
        uint8_t cc2 = 0;
        kivo_hal_ucpd_get_cc_state(&cc1, &cc2);
        // Packs both levels into one byte for the change test; with levels 0 to 3 each pair is
        // unique, e.g. cc1 = 2 and cc2 = 0 give 8.
        const auto packed = static_cast<uint8_t>(cc1 * 4 + cc2);
        if (packed != pd->cc_irq_last) {
            pd->cc_irq_last = packed;
            PdMessage message = {};
            message.event = PdEventIdCCState;
            message.cc_state.cc1 = cc1;
            message.cc_state.cc2 = cc2;
            post_from_isr(pd, &message);
        }
    }
    if ((irq & KivoHalUcpdIrqRxOrderedSet) != 0) {
        pd->rx_irq_ord_set = rx_ordered_set & 0x7;
    }
    if ((irq & KivoHalUcpdIrqRxMessageEnd) != 0) {
        // Reception is stopped before the buffer is queued and checked, and rearmed only
        // afterwards, so the DMA is not writing into it meanwhile.
        kivo_hal_ucpd_rx_dma_stop();
        if ((irq & KivoHalUcpdIrqRxError) != 0) {
            PdMessage message = {};
            message.event = PdEventIdRxError;
            post_from_isr(pd, &message);
        } else {
            pd->rx_msg.event = PdEventIdRxDone;
            pd->rx_msg.rx_done.ord_set_type = pd->rx_irq_ord_set;
            // The GoodCRC goes out only for a message that was queued, so a message dropped by a
            // full queue is left unacknowledged.
            if (kivo_message_queue_put(pd->message_queue, &pd->rx_msg, 0) == KivoStatusOk &&
                needs_good_crc(pd, pd->rx_irq_ord_set, pd->rx_msg.rx_done.data)) {
                send_good_crc_from_isr(pd, header_id(static_cast<uint16_t>(pd->rx_msg.rx_done.data[0] |
                                                                           pd->rx_msg.rx_done.data[1] << 8)));
            }
        }
        // Rearmed after an error too, into the same buffer, ready for the next message.
        kivo_hal_ucpd_rx_dma_arm(pd->rx_msg.rx_done.data, POWER_USB_PD_RX_SIZE);
    }
    if ((irq & KivoHalUcpdIrqRxHardReset) != 0) {
        PdMessage message = {};
        message.event = PdEventIdHrst;
        post_from_isr(pd, &message);
    }
    // A discarded transmission frees the transmitter too: nothing else would.
    if ((irq & (KivoHalUcpdIrqTxMessageSent | KivoHalUcpdIrqTxMessageDiscarded)) != 0) {
        (void)kivo_semaphore_release(pd->tx_idle_sem);
    }
}

void send(PowerUsbPd* pd, uint16_t type, const uint32_t* objects, uint8_t count) {
    // On timeout the transmitter is taken as free and the message is sent anyway; the next Sent or
    // Discarded interrupt then releases the semaphore.
    if (kivo_semaphore_acquire(pd->tx_idle_sem, kTxIdleTimeout) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Tx timeout");
    }
    // tx_msg_id is not advanced here; handle_rx does that when the source's GoodCRC arrives.
    const uint16_t header = make_header(pd, type, count, pd->tx_msg_id);
    pd->tx_buf[0] = static_cast<uint8_t>(header & 0xFF);
    pd->tx_buf[1] = static_cast<uint8_t>(header >> 8);
    pd->tx_len = 2;
    // Objects go out little-endian, four bytes each after the two header bytes; two objects make
    // 10 bytes.
    for (uint8_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            pd->tx_buf[pd->tx_len++] = static_cast<uint8_t>(objects[i] >> (8 * b));
        }
    }
    kivo_hal_ucpd_transmit(pd->tx_buf, pd->tx_len);
}

void send_not_supported(PowerUsbPd* pd) {
    // A revision field of 2 gets Not_Supported; any other value gets Reject.
    send(pd, pd->src_rev_id.load(std::memory_order_relaxed) == 2 ? kControlNotSupported : kControlReject,
         nullptr, 0);
}

void report(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    power_on_usb_pd_update(pd->power, voltage_mv, current_ma);
}

// Empties the offered table and the accepted position, then reports 5 V at the given current; the
// mutex is released before the report.
void set_passive(PowerUsbPd* pd, uint32_t passive_current) {
    kivo_check(kivo_mutex_acquire(pd->cap_mutex, KivoWaitForever) == KivoStatusOk);
    pd->caps.cc_line = pd->cc_line;
    pd->caps.passive_mode_current = passive_current;
    pd->caps.cap_number = 0;
    pd->caps.cap_id_current = 0;
    kivo_check(kivo_mutex_release(pd->cap_mutex) == KivoStatusOk);
    report(pd, kDefaultVoltage, passive_current);
}

void receiver_off() {
    kivo_hal_ucpd_rx_enable(false);
    kivo_hal_ucpd_rx_dma_stop();
}

void line_change(PowerUsbPd* pd) {
    // Detached: 500 mA at 5 V.
    uint32_t passive = 500;
    if (pd->cc_line != 0) {
        kivo_hal_ucpd_select_cc(pd->cc_line);
        // A new attachment restarts the message IDs and assumes revision 2 until the first source
        // header says otherwise.
        pd->tx_msg_id = 0;
        pd->src_rev_id.store(2, std::memory_order_relaxed);
        // The buffer is armed before the receiver is enabled, so the first message has somewhere
        // to land.
        kivo_hal_ucpd_rx_dma_arm(pd->rx_msg.rx_done.data, POWER_USB_PD_RX_SIZE);
        kivo_hal_ucpd_rx_enable(true);
        passive = power_usb_pd_level_current(pd->cc_line_level);
    } else {
        receiver_off();
    }
    set_passive(pd, passive);
}

void apply_cc_state(PowerUsbPd* pd, uint8_t cc1, uint8_t cc2) {
    uint8_t line = 0;
    uint8_t level = 0;
    if (cc1 == 0 && cc2 != 0) {
        line = 2;
        level = cc2;
    } else if (cc1 != 0 && cc2 == 0) {
        line = 1;
        level = cc1;
    }
    // Only a change of line is applied; a new level on the same line returns here.
    if (line == pd->cc_line) {
        return;
    }
    pd->cc_line = line;
    pd->cc_line_level = level;
    kivo_log_print_format(KivoLogLevelDebug, kTag, "CC change line:%u level:%u", static_cast<unsigned>(line),
                          static_cast<unsigned>(level));
    // A line change drops the keep-alive mark, the hard-reset count and the request before
    // line_change reports the passive current.
    pd->pps_keep_alive = false;
    pd->hrst_count = 0;
    pd->req_voltage = kDefaultVoltage;
    pd->req_current = 0;
    line_change(pd);
}

void parse_source_capabilities(PowerUsbPd* pd, const uint8_t* data, uint8_t count) {
    kivo_check(kivo_mutex_acquire(pd->cap_mutex, KivoWaitForever) == KivoStatusOk);
    size_t stored = 0;
    // Stops after POWER_PD_CAPABILITIES_MAX usable objects; objects are read from byte 2 on, after
    // the header.
    for (uint8_t i = 0; i < count && stored < POWER_PD_CAPABILITIES_MAX; ++i) {
        const uint8_t* p = &data[2 + 4 * i];
        const auto object =
            static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        PowerPdCapabilityInfo& cap = pd->caps.cap[stored];
        // Fixed supply: voltage in bits 10 to 19 in 50 mV steps, current in bits 0 to 9 in 10 mA
        // steps; 100 and 300 give 5000 mV and 3000 mA, and any current above 300 is capped at 3000
        // mA.
        if ((object >> 30) == 0) {
            cap.is_fixed = true;
            cap.voltage_min = cap.voltage_max = ((object >> 10) & 0x3FF) * 50;
            const uint32_t current = object & 0x3FF;
            cap.current_max = current > 300 ? 3000 : current * 10;
        } else if ((object >> 30) == 3 && ((object >> 28) & 0x3) == 0) {
            cap.is_fixed = false;
            cap.voltage_min = ((object >> 8) & 0xFF) * 100;
            cap.voltage_max = ((object >> 17) & 0xFF) * 100;
            const uint32_t current = object & 0x7F;
            cap.current_max = current > 60 ? 3000 : current * 50;
        } else {
            // Other object kinds are skipped and take no slot.
            continue;
        }
        // Position in the source's list counting from 1, so after a skipped object it differs from
        // the table index plus one.
        cap.pdo_id = static_cast<uint8_t>(i + 1);
        ++stored;
    }
    pd->caps.cap_number = stored;
    kivo_check(kivo_mutex_release(pd->cap_mutex) == KivoStatusOk);
}

void request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    kivo_check(kivo_mutex_acquire(pd->cap_mutex, KivoWaitForever) == KivoStatusOk);
    const PowerPdCapabilityInfo* chosen = nullptr;
    // Exact fixed voltage with enough current; a later match overwrites an earlier one, so the
    // last in the table wins.
    for (size_t i = 0; i < pd->caps.cap_number; ++i) {
        const PowerPdCapabilityInfo& cap = pd->caps.cap[i];
        if (cap.is_fixed && cap.voltage_max == voltage_mv && cap.current_max >= current_ma) {
            chosen = &cap;
        }
    }
    if (chosen == nullptr) {
        // Only when no fixed object fits: a programmable range holding the voltage with enough
        // current, again the last match winning.
        for (size_t i = 0; i < pd->caps.cap_number; ++i) {
            const PowerPdCapabilityInfo& cap = pd->caps.cap[i];
            if (!cap.is_fixed && cap.voltage_min <= voltage_mv && voltage_mv <= cap.voltage_max &&
                cap.current_max >= current_ma) {
                chosen = &cap;
            }
        }
    }
    // The choice is copied while the mutex is held, because a new source list may rewrite the
    // table once it is released.
    PowerPdCapabilityInfo cap = {};
    if (chosen != nullptr) {
        cap = *chosen;
    }
    kivo_check(kivo_mutex_release(pd->cap_mutex) == KivoStatusOk);
    if (chosen == nullptr) {
        // No matching object: nothing is sent and the previous request stays in place.
        return;
    }
    // Current 0 asks for the chosen capability's own maximum (its object position may differ from its
    // place in the table when the source lists objects the sink skips).
    if (current_ma == 0) {
        current_ma = cap.current_max;
    }
    pd->req_voltage = voltage_mv;
    pd->req_current = current_ma;
    pd->req_cap_id = cap.pdo_id;
    // Object position in the top four bits, plus flag bits 24 and 25.
    uint32_t object = static_cast<uint32_t>(cap.pdo_id & 0xF) << 28 | 1u << 25 | 1u << 24;
    if (cap.is_fixed) {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Request fixed cap %u",
                              static_cast<unsigned>(cap.pdo_id));
        // Fixed: the 10 mA units go into both current fields, so 3000 mA puts 300 in bits 10 to 19
        // and in bits 0 to 9.
        object |= ((current_ma / 10) & 0x3FF) << 10 | ((current_ma / 10) & 0x3FF);
        (void)kivo_timer_stop(pd->pps_keep_alive_timer);
        pd->pps_keep_alive = false;
    } else {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Request PPS cap %u",
                              static_cast<unsigned>(cap.pdo_id));
        // Programmable: 20 mV units from bit 9 and 50 mA units in bits 0 to 6; 9000 mV and 2000 mA
        // give 450 and 40.
        object |= ((voltage_mv / 20) & 0xFFF) << 9 | ((current_ma / 50) & 0x7F);
        // Each programmable request restarts the one-shot keep-alive, so a repeat follows every
        // kPpsKeepAliveInterval while the contract lasts.
        kivo_check(kivo_timer_start(pd->pps_keep_alive_timer, kPpsKeepAliveInterval) == KivoStatusOk);
    }
    send(pd, kDataRequest, &object, 1);
}

void handle_rx(PowerUsbPd* pd, const PdMessage* message) {
    // Messages still queued from before a detach are dropped.
    if (pd->cc_line == 0) {
        return;
    }
    if (message->rx_done.ord_set_type != KivoHalUcpdOrderedSetSop) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Unknown Ordered Set type %u",
                              static_cast<unsigned>(message->rx_done.ord_set_type));
        return;
    }
    const uint8_t* data = message->rx_done.data;
    const auto header = static_cast<uint16_t>(data[0] | data[1] << 8);
    if (!header_from_source_dfp(header)) {
        return;
    }
    const uint16_t type = header_type(header);
    const uint8_t count = header_count(header);
    // Bit 15 marks an extended message, answered as unsupported whatever its type.
    if ((header & 0x8000) != 0) {
        send_not_supported(pd);
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Unsupported ext msg %u", static_cast<unsigned>(type));
        return;
    }
    if (count > 0) {
        if (type == kDataSourceCapabilities) {
            parse_source_capabilities(pd, data, count);
            // The 5 V request at the chosen object's own maximum goes through the queue, so
            // request_power runs in a later process call.
            if (pd->caps.cap_number > 0) {
                PdMessage request = {};
                request.event = PdEventIdRequest;
                request.request_power.voltage_mv = kDefaultVoltage;
                request.request_power.current_ma = 0;
                if (kivo_message_queue_put(pd->message_queue, &request, 0) != KivoStatusOk) {
                    kivo_log_print_format(KivoLogLevelWarn, kTag, "Queue full, request dropped");
                }
            }
        } else {
            send_not_supported(pd);
            kivo_log_print_format(KivoLogLevelWarn, kTag, "Unsupported data msg %u",
                                  static_cast<unsigned>(type));
        }
        return;
    }
    switch (type) {
    case kControlGoodCrc:
        // The source's GoodCRC confirms the last send; IDs run 0 to 7, so 7 becomes 0.
        pd->tx_msg_id = static_cast<uint8_t>((pd->tx_msg_id + 1) % 8);
        break;
    case kControlAccept:
        kivo_check(kivo_mutex_acquire(pd->cap_mutex, KivoWaitForever) == KivoStatusOk);
        pd->caps.cap_id_current = pd->req_cap_id;
        kivo_check(kivo_mutex_release(pd->cap_mutex) == KivoStatusOk);
        break;
    case kControlPsRdy:
        // A PS_RDY after a keep-alive repeat only clears the mark; any other reports the requested
        // contract to the service.
        if (pd->pps_keep_alive) {
            pd->pps_keep_alive = false;
        } else {
            report(pd, pd->req_voltage, pd->req_current);
        }
        break;
    case kControlGetSinkCap: {
        const uint32_t objects[2] = {0x0401912C, 0x0402D12C};
        send(pd, kDataSinkCapabilities, objects, 2);
        break;
    }
    default:
        send_not_supported(pd);
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Unsupported control msg %u",
                              static_cast<unsigned>(type));
        break;
    }
}

// Returns to the 5 V default without reporting it, unless this is the third hard reset since the
// count was cleared.
void handle_hard_reset(PowerUsbPd* pd) {
    pd->req_voltage = kDefaultVoltage;
    pd->req_current = 0;
    pd->pps_keep_alive = false;
    (void)kivo_timer_stop(pd->pps_keep_alive_timer);
    kivo_check(kivo_mutex_acquire(pd->cap_mutex, KivoWaitForever) == KivoStatusOk);
    pd->caps.cap_id_current = 0;
    kivo_check(kivo_mutex_release(pd->cap_mutex) == KivoStatusOk);
    kivo_log_print_format(KivoLogLevelWarn, kTag, "HRST");
    ++pd->hrst_count;
    // Counts 1 and 2 keep PD listening; the third turns the receiver off, reports the passive
    // current and starts the count again.
    if (pd->hrst_count > 2) {
        pd->hrst_count = 0;
        receiver_off();
        set_passive(pd, power_usb_pd_level_current(pd->cc_line_level));
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Fallback to passive mode");
    }
}

// Runs in the service thread from the queued start event; the poll timer starts here, so CC
// polling begins only once started.
void start(PowerUsbPd* pd) {
    kivo_check(!pd->started, "USB PD sink started twice");
    kivo_hal_ucpd_init(ucpd_irq, pd);
    uint8_t cc1 = 0;
    uint8_t cc2 = 0;
    kivo_hal_ucpd_get_cc_state(&cc1, &cc2);
    // The interrupt compares with the pair applied here; left at zero, an unplug right after a start with
    // a source attached would look like no change and go unseen.
    pd->cc_irq_last = static_cast<uint8_t>(cc1 * 4 + cc2);
    apply_cc_state(pd, cc1, cc2);
    if (pd->cc_line != 0) {
        // The source starts its negotiation afresh.
        kivo_hal_ucpd_send_hard_reset();
        kivo_hal_ucpd_rx_enable(true);
    }
    // The detectors start off; the first poll event turns them on.
    kivo_hal_ucpd_typec_detectors_enable(false);
    kivo_check(kivo_timer_start(pd->cc_poll_timer, kCcPollInterval) == KivoStatusOk);
    pd->req_voltage = kDefaultVoltage;
    pd->req_current = 0;
    pd->started = true;
}

} // namespace

// Level 1 and unknown levels get the same 500 mA as no level.
uint32_t power_usb_pd_level_current(uint8_t level) {
    switch (level) {
    case PdCClineLevel1500ma:
        return 1500;
    case PdCClineLevel3000ma:
        return 3000;
    default:
        return 500;
    }
}

PowerUsbPd* power_usb_pd_alloc(Power* power, KivoMessageQueue** pd_queue) {
    kivo_check(power != nullptr && pd_queue != nullptr);
    // Placement new on the module allocator value-initialises every field, so counters, flags and
    // cc_irq_last start at zero.
    auto* pd = new (kivo_malloc(sizeof(PowerUsbPd))) PowerUsbPd{};
    pd->power = power;
    pd->message_queue = kivo_message_queue_alloc(kQueueSize, sizeof(PdMessage));
    pd->cc_poll_timer = kivo_timer_alloc(cc_poll_callback, KivoTimerTypePeriodic, pd);
    pd->pps_keep_alive_timer = kivo_timer_alloc(pps_keep_alive_callback, KivoTimerTypeOnce, pd);
    // One count, starting free: one transmission in flight at a time.
    pd->tx_idle_sem = kivo_semaphore_alloc(1, 1);
    pd->cap_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    pd->src_rev_id.store(2, std::memory_order_relaxed);
    *pd_queue = pd->message_queue;
    return pd;
}

// Waits for room, unlike the other posts; the start itself runs when power_usb_pd_process takes
// it.
void power_usb_pd_start(PowerUsbPd* pd) {
    kivo_check(pd != nullptr);
    PdMessage message = {};
    message.event = PdEventIdStart;
    kivo_check(kivo_message_queue_put(pd->message_queue, &message, KivoWaitForever) == KivoStatusOk);
}

void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps) {
    kivo_check(pd != nullptr && caps != nullptr);
    kivo_check(kivo_mutex_acquire(pd->cap_mutex, KivoWaitForever) == KivoStatusOk);
    *caps = pd->caps;
    kivo_check(kivo_mutex_release(pd->cap_mutex) == KivoStatusOk);
}

void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    kivo_check(pd != nullptr);
    PdMessage message = {};
    message.event = PdEventIdRequest;
    message.request_power.voltage_mv = voltage_mv;
    message.request_power.current_ma = current_ma;
    // Called in the service thread, which alone empties the queue: never wait for room.
    if (kivo_message_queue_put(pd->message_queue, &message, 0) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Queue full, request dropped");
    }
}

// Takes at most one message and never blocks; an empty queue returns at once.
void power_usb_pd_process(PowerUsbPd* pd) {
    PdMessage message;
    if (kivo_message_queue_get(pd->message_queue, &message, 0) != KivoStatusOk) {
        return;
    }
    switch (message.event) {
    case PdEventIdCCState:
        apply_cc_state(pd, message.cc_state.cc1, message.cc_state.cc2);
        break;
    case PdEventIdRxDone:
        handle_rx(pd, &message);
        break;
    case PdEventIdRxError:
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Rx error");
        break;
    case PdEventIdHrst:
        handle_hard_reset(pd);
        break;
    case PdEventIdCCPoll:
        // Periodic poll: re-enables the detectors so the interrupt can see the next CC change.
        kivo_hal_ucpd_typec_detectors_enable(true);
        break;
    case PdEventIdStart:
        start(pd);
        break;
    case PdEventIdRequest:
        request_power(pd, message.request_power.voltage_mv, message.request_power.current_ma);
        break;
    case PdEventIdPpsKeepAlive:
        // Marked before the resend so the PS_RDY that follows is not reported again.
        pd->pps_keep_alive = true;
        request_power(pd, pd->req_voltage, pd->req_current);
        break;
    default:
        // Any other event id is fatal.
        kivo_crash("unknown PD event");
    }
}
