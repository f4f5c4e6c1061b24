// SPDX-License-Identifier: Apache-2.0
#pragma once

// The driver of the front display's LED drivers (one static instance): the encoded stream, the tables, the
// register set-up and the frame transfers in step with the scan. Called from the front display service's
// thread; the *_isr functions run in the scan's and the DMA's interrupts.

#include <stdint.h>

// Called in interrupt context after each completed frame transfer once the display runs.
typedef void (*FrontDisplayLoadDoneCallback)(void* context);

// Clears the driver, builds the index and gamma tables (the initial brightness, 0 … 100), sets up the serial
// link and its DMA and writes the configuration of the three chips, then switches their outputs on.
void front_display_driver_init(uint8_t initial_brightness);
// Stops the DMA and the serial link, pins back to inputs. Also when not set up.
void front_display_driver_deinit(void);
void front_display_driver_set_load_done_callback(FrontDisplayLoadDoneCallback callback, void* context);
// Sends black frames until the chips are in step (ten with a VSYNC, then one more whose completion switches
// the scan output on); returns once the last has completed. The scan must run.
void front_display_driver_start(void);
// Encodes `frame` (3456 bytes) and arms its transfer for the next scan pass. The previous transfer must have
// completed.
void front_display_driver_send_frame(const uint8_t* frame);
// Rebuilds the gamma table for a brightness of 0 … 100 (more counts as 100); the next frame sent uses it.
void front_display_driver_set_brightness(uint8_t brightness);

// The scan's interrupts.
void front_display_driver_scan_pass_isr(void);
void front_display_driver_scan_sync_isr(void);
