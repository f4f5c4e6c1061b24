// SPDX-License-Identifier: Apache-2.0
// SAI block A with its DMA channel and the NS4168 amplifier of the host board, over the board's sound path
// model (targets/host/models/audio_output.h).

#include "kivo_hal_sai.h"

#include "audio_output.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"

namespace {

constexpr const char* TAG = "KivoHalSAI";

constexpr uint32_t kSaiClockHz = 48000000; // the SAI kernel clock of this board
constexpr uint32_t kFrameRate = 44100;
constexpr uint32_t kFrameBits = 32; // two 16-bit slots, the sample in both

constexpr uint32_t kAmpStartLowUs = 120;
constexpr uint32_t kAmpPulseUs = 5;
constexpr uint32_t kAmpSettleMs = 10;

KivoHalSaiCallback s_callback = nullptr;
void* s_context = nullptr;

host::SaiModel& sai() {
    return host::audio_output().sai;
}

host::AmplifierPin& amp_pin() {
    return host::audio_output().amplifier_pin;
}

void on_dma_interrupt(host::SaiModel::Event event, void*) {
    if (s_callback != nullptr) {
        s_callback(event == host::SaiModel::Event::HalfTransfer ? KivoHalSaiEventHalfTransfer
                                                                : KivoHalSaiEventTransferComplete,
                   s_context);
    }
}

// Disables the block and stops the DMA; false when they are still running after the bounded wait.
bool sai_disable() {
    sai().device_stop();
    return !sai().device_running();
}

// The amplifier counts the rising edges after a long low: one for the first, one for each short low pulse.
// The whole train runs with interrupts masked so that no pulse stretches.
void amp_power_up(Ns4168Hpf filter) {
    const uint32_t pulses = static_cast<uint32_t>(filter);
    host::AmplifierPin& pin = amp_pin();
    {
        KIVO_CRITICAL_ENTER();
        pin.device_write(false);
        pin.device_delay_us(kAmpStartLowUs);
        pin.device_write(true);
        for (uint32_t i = 1; i < pulses; ++i) {
            pin.device_delay_us(kAmpPulseUs);
            pin.device_write(false);
            pin.device_delay_us(kAmpPulseUs);
            pin.device_write(true);
        }
        KIVO_CRITICAL_EXIT();
    }
    kivo_delay_ms(kAmpSettleMs);
}

void amp_power_down() {
    amp_pin().device_write(false);
}

} // namespace

void kivo_hal_sai_init(void) {
    amp_power_down();
    if (!sai_disable()) {
        kivo_log_print_format(KivoLogLevelError, TAG, "kivo_hal_sai_disable failed");
        return;
    }
    // Frame rate = SAI clock / (divider × frame length), the divider rounded to the nearest whole number.
    const uint32_t frame_clock = kFrameRate * kFrameBits;
    const uint32_t mckdiv = (kSaiClockHz + frame_clock / 2) / frame_clock;
    const uint32_t real_freq = kSaiClockHz / (mckdiv * kFrameBits);
    const double error = (static_cast<double>(real_freq) - kFrameRate) * 100.0 / kFrameRate;
    kivo_log_print_format(KivoLogLevelInfo, TAG, "mckdiv: %lu, real_freq: %lu",
                          static_cast<unsigned long>(mckdiv), static_cast<unsigned long>(real_freq));
    kivo_log_print_format(KivoLogLevelInfo, TAG, "error: %.2f%%", error);
    sai().device_configure(real_freq);
    kivo_log_print_format(KivoLogLevelInfo, TAG, "kivo_hal_sai_init done");
}

void kivo_hal_sai_set_buffer(int16_t* buffer, size_t depth) {
    kivo_check(buffer != nullptr && depth != 0 && depth % 2 == 0);
    kivo_check(!sai().device_running(), "SAI running");
    sai().device_set_buffer(buffer, depth);
}

void kivo_hal_sai_set_callback(KivoHalSaiCallback callback, void* context) {
    kivo_check(!sai().device_running(), "SAI running");
    s_callback = callback;
    s_context = context;
    sai().device_set_callback(on_dma_interrupt, nullptr);
}

void kivo_hal_sai_start(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(!sai().device_running(), "SAI running");
    amp_power_up(Ns4168Hpf65Hz);
    bool enabled;
    {
        KIVO_CRITICAL_ENTER();
        enabled = sai().device_start();
        KIVO_CRITICAL_EXIT();
    }
    kivo_check(enabled, "SAI enable failed");
}

void kivo_hal_sai_stop(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    bool disabled;
    {
        KIVO_CRITICAL_ENTER();
        disabled = sai_disable();
        KIVO_CRITICAL_EXIT();
    }
    kivo_check(disabled, "SAI disable failed");
    amp_power_down();
}
