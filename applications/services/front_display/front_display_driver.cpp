// SPDX-License-Identifier: Apache-2.0
// A frame transfer starts only at a scan-column boundary so that it never tears a scan pass:
//   send_frame:        encode, arm the data DMA, arm the interrupt of the next scan pass
//   scan pass complete: disarm it, enable the scan timer's compare-1 interrupt
//   compare 1:         VSYNC (the first ten transfers only), start the data DMA, disable compare 1
//   DMA complete:      count the first ten; the eleventh switches the scan output on; every later one calls
//                      the load-done callback
#include "front_display_driver.h"

#include "front_display_scan.h"
#include "led_encoder.h"

#include "kivo_hal_led_scan.h"
#include "kivo_hal_led_serial.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/semaphore.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint8_t kClockPrescaler = 7; // DCLK = controller clock / 8
constexpr uint8_t kCountedTransfers = 10;
constexpr uint32_t kStartWaitMs = 5;
// A transfer takes under 3 ms; these bound the waits for one that never completes (a broken board).
constexpr uint32_t kTransferTimeoutTicks = 100;
constexpr uint32_t kStartExtraWaitLimitMs = 100;

struct FrontDisplayDriver {
    uint8_t spi_buf[LED_DRIVER_FRAME_BYTES]; // one encoded frame or register write, ready for DMA
    uint16_t gamma_lut[256];
    uint16_t index_lut[LED_DRIVER_STREAM_POSITIONS];
    uint8_t refresh_count; // completed frame transfers since start, up to 11
    uint8_t vsync_count;   // VSYNC commands since start, up to 10
    FrontDisplayLoadDoneCallback load_done_callback;
    void* callback_context;
    // A register write waits for its transfer on this; null outside a register write.
    KivoSemaphore* register_done;
};

FrontDisplayDriver s_driver;

// refresh_count and vsync_count move in the interrupts and are read by the service thread.
std::atomic_ref<uint8_t> refresh_count() {
    return std::atomic_ref<uint8_t>(s_driver.refresh_count);
}

std::atomic_ref<uint8_t> vsync_count() {
    return std::atomic_ref<uint8_t>(s_driver.vsync_count);
}

std::atomic_ref<KivoSemaphore*> register_done() {
    return std::atomic_ref<KivoSemaphore*>(s_driver.register_done);
}

void on_data_dma_complete(void*) {
    KivoSemaphore* waiting = register_done().load();
    if (waiting != nullptr) {
        (void)kivo_semaphore_release(waiting);
        return;
    }
    const uint8_t done = refresh_count().load();
    if (done < kCountedTransfers) {
        refresh_count().store(done + 1);
    } else if (done == kCountedTransfers) {
        front_display_scan_enable_output();
        refresh_count().store(done + 1);
    } else if (s_driver.load_done_callback != nullptr) {
        s_driver.load_done_callback(s_driver.callback_context);
    }
}

// Sends a register write to all three chips and waits for its transfer.
void led_driver_write_reg(FrontDisplayDriver* driver, LedDriverCommand cmd, const LedDriverRegValue& value) {
    led_driver_encode_reg(driver->spi_buf, cmd, &value);
    KivoSemaphore* done = kivo_semaphore_alloc(1, 0);
    register_done().store(done);
    kivo_hal_led_serial_dma_arm(driver->spi_buf, LED_DRIVER_REG_BYTES);
    kivo_hal_led_serial_dma_start();
    kivo_check(kivo_semaphore_acquire(done, kTransferTimeoutTicks) == KivoStatusOk,
               "FrontDisplay: LED driver register write did not complete");
    register_done().store(nullptr);
    kivo_semaphore_free(done);
}

void write_configuration() {
    LedDriverCfg1 cfg1 = {};
    cfg1.data_mapping_en = 3;
    cfg1.scan_line = 23; // 24 scan lines
    const uint16_t word1 = led_driver_cfg_word(cfg1);
    led_driver_write_reg(&s_driver, LedDriverCmdWriteCfg1, {word1, word1, word1});

    // Blanking per colour section: part 1 (red) 31, part 2 (green) 28, part 3 (blue) 23.
    LedDriverCfg2 cfg2 = {};
    cfg2.text_ghost_opt_dis = 1;
    cfg2.igain = 255;
    cfg2.i_div4n = 1;
    LedDriverRegValue value2 = {};
    cfg2.blanking = 31;
    value2.part1 = led_driver_cfg_word(cfg2);
    cfg2.blanking = 28;
    value2.part2 = led_driver_cfg_word(cfg2);
    cfg2.blanking = 23;
    value2.part3 = led_driver_cfg_word(cfg2);
    led_driver_write_reg(&s_driver, LedDriverCmdWriteCfg2, value2);

    LedDriverCfg3 cfg3 = {};
    cfg3.test_cfg = 3;
    cfg3.up_sel = 1;
    cfg3.pwm_add = 15;
    cfg3.reg_en = 1;
    cfg3.test_12_14 = 4;
    const uint16_t word3 = led_driver_cfg_word(cfg3);
    led_driver_write_reg(&s_driver, LedDriverCmdWriteCfg3, {word3, word3, word3});

    LedDriverCfg4 cfg4 = {};
    cfg4.mapping_en = 1;
    cfg4.pwm_add_en = 1;
    const uint16_t word4 = led_driver_cfg_word(cfg4);
    led_driver_write_reg(&s_driver, LedDriverCmdWriteCfg4, {word4, word4, word4});

    led_driver_write_reg(&s_driver, LedDriverCmdEnOp, {0, 0, 0});
}

// Arms the transfer of spi_buf for the next scan pass.
void send_buffer() {
    kivo_hal_led_serial_dma_arm(s_driver.spi_buf, LED_DRIVER_FRAME_BYTES);
    front_display_scan_arm_sync();
}

// The transfers are timed to finish within the waits; a late one (a busy host) gets a little longer.
void wait_for_completions(uint8_t count) {
    for (uint32_t waited = 0; refresh_count().load() < count; ++waited) {
        kivo_check(waited < kStartExtraWaitLimitMs, "FrontDisplay: LED driver transfer did not complete");
        kivo_delay_ms(1);
    }
}

} // namespace

void front_display_driver_init(uint8_t initial_brightness) {
    std::memset(&s_driver, 0, sizeof(s_driver));
    front_display_index_lut_generate(s_driver.index_lut);
    front_display_gamma_lut_generate(s_driver.gamma_lut, FRONT_DISPLAY_GAMMA, initial_brightness);
    kivo_hal_led_serial_init(kClockPrescaler, on_data_dma_complete, nullptr);
    write_configuration();
}

void front_display_driver_deinit(void) {
    kivo_hal_led_serial_deinit();
}

void front_display_driver_set_load_done_callback(FrontDisplayLoadDoneCallback callback, void* context) {
    KIVO_CRITICAL_ENTER();
    s_driver.load_done_callback = callback;
    s_driver.callback_context = context;
    KIVO_CRITICAL_EXIT();
}

void front_display_driver_start(void) {
    led_driver_encode_empty_buffer(s_driver.spi_buf);
    uint8_t sent = 0;
    while (refresh_count().load() < kCountedTransfers) {
        kivo_delay_ms(kStartWaitMs);
        wait_for_completions(sent);
        send_buffer();
        ++sent;
    }
    wait_for_completions(kCountedTransfers + 1);
}

void front_display_driver_send_frame(const uint8_t* frame) {
    kivo_check(frame != nullptr);
    led_driver_encode_buffer(s_driver.spi_buf, frame, s_driver.index_lut, s_driver.gamma_lut);
    send_buffer();
}

void front_display_driver_set_brightness(uint8_t brightness) {
    front_display_gamma_lut_generate(s_driver.gamma_lut, FRONT_DISPLAY_GAMMA, brightness);
}

void front_display_driver_scan_pass_isr(void) {
    kivo_hal_led_scan_pass_irq_disarm();
    kivo_hal_led_scan_sync_irq_enable();
}

void front_display_driver_scan_sync_isr(void) {
    const uint8_t vsyncs = vsync_count().load();
    if (vsyncs < kCountedTransfers) {
        kivo_hal_led_serial_write_byte(LED_DRIVER_VSYNC_BYTE);
        vsync_count().store(vsyncs + 1);
    }
    kivo_hal_led_serial_dma_start();
    kivo_hal_led_scan_sync_irq_disable();
}
