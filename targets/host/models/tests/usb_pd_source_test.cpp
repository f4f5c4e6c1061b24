// SPDX-License-Identifier: Apache-2.0
// The Power Delivery source model's own protocol checks, driven from the device side directly.

#include "usb_pd_source.h"

#include "kivo_hal_ucpd.h"

#include "core/kernel.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<uint8_t> g_received_ids; // message ID of every message the device received

uint8_t g_rx[32];

void on_irq(uint32_t irq, uint8_t, void*) {
    if ((irq & KivoHalUcpdIrqRxMessageEnd) != 0) {
        std::lock_guard lock(g_mutex);
        g_received_ids.push_back(static_cast<uint8_t>((g_rx[1] >> 1) & 7));
    }
}

std::vector<uint8_t> received_ids() {
    std::lock_guard lock(g_mutex);
    return g_received_ids;
}

// A GoodCRC of the sink (UFP, Sink, PD 3.0) carrying `id`.
void send_good_crc(uint8_t id) {
    const auto header = static_cast<uint16_t>(1u | 2u << 6 | id << 9);
    const uint8_t bytes[2] = {static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)};
    host::usb_pd_source().device_transmit(bytes, sizeof bytes);
}

TEST(UsbPdSource, GoodCrcWithAnotherId_IsCountedAndAcknowledgesNothing) {
    // GIVEN a sink listening on CC1 when a 5 V source attaches: its capabilities come at 100 ms and are
    // repeated every 150 ms until acknowledged
    host::UsbPdSource& source = host::usb_pd_source();
    source.reset();
    {
        std::lock_guard lock(g_mutex);
        g_received_ids.clear();
    }
    uint32_t errors_after_wrong = 0;
    host_test::run_device([&] {
        source.device_init(on_irq, nullptr);
        source.device_select_cc(1);
        source.device_rx_enable(true);
        source.device_rx_arm(g_rx, sizeof g_rx);
        source.attach(3, {host::UsbPdSource::fixed(5000, 3000)});
        kivo_delay_tick(101);
        send_good_crc(5); // not the ID of the capabilities
        source.device_rx_arm(g_rx, sizeof g_rx);
        kivo_delay_tick(150);
        errors_after_wrong = source.goodcrc_id_errors();
        send_good_crc(1); // the repeated capabilities' ID
        source.device_rx_arm(g_rx, sizeof g_rx);
        kivo_delay_tick(600);
    });
    EXPECT_EQ(errors_after_wrong, 1u);
    EXPECT_EQ(source.goodcrc_id_errors(), 1u);
    // The first copy went unacknowledged and came again with the next ID; the right GoodCRC ended it.
    EXPECT_EQ(received_ids(), (std::vector<uint8_t>{0, 1}));
}

} // namespace
