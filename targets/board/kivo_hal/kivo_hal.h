// SPDX-License-Identifier: Apache-2.0
#pragma once

// Bring-up of the hardware layer.

#ifdef __cplusplus
extern "C" {
#endif

// Before the scheduler: processor core, clocks, buses, DMA, pin resources, kernel tick support, SPI bus
// configurations, I2C, RTC, backup-register record (resets a bad record; debug flag: debug interface on and
// log level Debug, else debug interface off and log level Default).
void kivo_hal_init_early(void);

// In the Init thread: memory protection unit, clocks, backup-register record ("Init OK"), SD/MMC, random
// numbers, serial control (thread "SerialControlDriver"), RTC, interrupts, flash, SPI bus configurations,
// I2C, USB, audio interface.
void kivo_hal_init(void);

#ifdef __cplusplus
}
#endif
