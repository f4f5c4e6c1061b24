// SPDX-License-Identifier: Apache-2.0
// The front panel model behind the LED drivers' serial link and the scan: how it reads the two-line stream,
// what it counts as a protocol error, and how it paces the interrupts on the kernel clock.

#include "kivo_hal_display_power.h"
#include "kivo_hal_led_scan.h"
#include "kivo_hal_led_serial.h"

#include "front_panel.h"

#include "core/kernel.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using Error = host::FrontPanel::ProtocolError;

std::atomic<uint32_t> g_completed_at{0};
std::atomic<uint32_t> g_pass_at{0};
std::atomic<uint32_t> g_sync_at{0};

void on_complete(void*) {
    g_completed_at = kivo_get_tick();
}

// The words, most significant bit first, with LE high during the last `le_clocks` clocks and, when asked,
// during clocks 2-15 of the first word (Preactive).
std::vector<uint8_t> stream(const std::vector<uint16_t>& words, uint32_t le_clocks,
                            bool preactive_first = false) {
    std::vector<uint8_t> out(words.size() * 4, 0);
    const size_t clocks = words.size() * 16;
    for (size_t clock = 0; clock < clocks; ++clock) {
        const bool sdi = ((words[clock / 16] >> (15 - clock % 16)) & 1) != 0;
        const bool le = clock >= clocks - le_clocks || (preactive_first && clock >= 2 && clock < 16);
        const int shift = 2 * (3 - static_cast<int>(clock % 4));
        out[clock / 4] |= static_cast<uint8_t>((sdi ? 1 : 0) << shift | (le ? 1 : 0) << (shift + 1));
    }
    return out;
}

// Sends one stream by DMA and waits for its completion.
void send(const std::vector<uint8_t>& bytes) {
    g_completed_at = 0;
    kivo_hal_led_serial_dma_arm(bytes.data(), bytes.size());
    kivo_hal_led_serial_dma_start();
    while (g_completed_at == 0) {
        kivo_delay_tick(1);
    }
}

void run_panel(const std::function<void(host::FrontPanel&)>& body) {
    host::front_panel().power_on();
    host_test::run_device([&] {
        kivo_hal_display_power_init();
        kivo_hal_led_serial_init(7, on_complete, nullptr);
        body(host::front_panel());
        kivo_hal_led_serial_deinit();
    });
}

const std::vector<uint16_t> kNineWords = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555,
                                          0x6666, 0x7777, 0x8888, 0x9999};

TEST(FrontPanelModel, RegisterWrite_AfterPreactive_StoresEachChipsParts) {
    run_panel([](host::FrontPanel& panel) {
        std::vector<uint16_t> words = {0};
        words.insert(words.end(), kNineWords.begin(), kNineWords.end());
        send(stream(words, 6, true)); // WriteCfg2
        // The first three words went to the farthest chip, each chip's as parts 3, 2, 1.
        EXPECT_EQ(panel.chip_register(2, 2, 3), 0x1111);
        EXPECT_EQ(panel.chip_register(2, 2, 1), 0x3333);
        EXPECT_EQ(panel.chip_register(1, 2, 2), 0x5555);
        EXPECT_EQ(panel.chip_register(0, 2, 1), 0x9999);
        EXPECT_EQ(panel.protocol_errors_total(), 0U);
    });
}

TEST(FrontPanelModel, ProtocolErrors_AreCountedByKind_AndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Error kind;
    };
    std::vector<uint16_t> eight_after_preactive = {0};
    eight_after_preactive.insert(eight_after_preactive.end(), kNineWords.begin(), kNineWords.end() - 1);
    std::vector<uint8_t> short_latch = stream(kNineWords, 1);
    short_latch.erase(short_latch.begin(), short_latch.begin() + 3); // 132 clocks: not whole words
    const Case cases[] = {
        {"register write without Preactive", stream(kNineWords, 4), Error::MissingPreactive},
        {"data latch after a short word", short_latch, Error::ShortWord},
        {"register write of eight words", stream(eight_after_preactive, 4, true), Error::WrongWordCount},
        {"a read command", stream(kNineWords, 5), Error::UnknownCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_panel([&](host::FrontPanel& panel) {
            send(c.bytes);
            EXPECT_EQ(panel.protocol_errors(c.kind), 1U);
            EXPECT_EQ(panel.protocol_errors_total(), 1U);
            EXPECT_EQ(panel.chip_register(0, 1, 1), 0);
            EXPECT_TRUE(panel.transfers().empty());
        });
    }
}

// GIVEN the scan running from a tick THEN its first pass (24 columns of 18 µs) ends within the next tick, the
// compare-1 interrupt enabled there follows in the same tick, and a frame transfer (13824 bytes at 20 MHz,
// 2.76 ms) started there completes three ticks later; nothing is raised more often than it is asked for.
TEST(FrontPanelModel, Interrupts_ComeAtTheTickOfTheirMoment) {
    run_panel([](host::FrontPanel&) {
        static const uint8_t table[24] = {};
        static std::vector<uint8_t> frame(13824, 0);
        const KivoHalLedScanConfig config = {15, 179, 170, 176, 9, 1, 137, 1};
        const KivoHalLedScanCallbacks callbacks = {[](void*) {
                                                       g_pass_at = kivo_get_tick();
                                                       kivo_hal_led_scan_pass_irq_disarm();
                                                       kivo_hal_led_scan_sync_irq_enable();
                                                   },
                                                   [](void*) {
                                                       g_sync_at = kivo_get_tick();
                                                       kivo_hal_led_scan_sync_irq_disable();
                                                       kivo_hal_led_serial_dma_start();
                                                   },
                                                   nullptr};
        kivo_hal_led_scan_init(&config, table, sizeof(table), &callbacks);
        kivo_delay_tick(3);
        const uint32_t start = kivo_get_tick();
        kivo_hal_led_scan_start();
        g_completed_at = 0;
        kivo_hal_led_serial_dma_arm(frame.data(), frame.size());
        kivo_hal_led_scan_pass_irq_arm();
        kivo_delay_tick(10);
        EXPECT_EQ(g_pass_at, start + 1);
        EXPECT_EQ(g_sync_at, start + 1);
        EXPECT_EQ(g_completed_at, start + 4);
        kivo_hal_led_scan_deinit();
    });
}

} // namespace
