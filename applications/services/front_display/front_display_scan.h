// SPDX-License-Identifier: Apache-2.0
#pragma once

// The column scan of the front display (one static instance): the scan timer, the greyscale clock and the
// shift register fed with one column-select pattern per column from the scan table.

// Clears the scan, fills the table with the all-off pattern and sets the timers, the SPI and its circular
// DMA up. The scan does not run until front_display_scan_start.
void front_display_scan_init(void);
void front_display_scan_start(void);
// Writes the all-off pattern, then stops the DMA, the SPI and the timers (pins back to inputs). Also when not
// set up.
void front_display_scan_deinit(void);
// The board's column-select patterns in scan order, or all off. Threads and interrupts.
void front_display_scan_enable_output(void);
void front_display_scan_disable_output(void);
// Arms the interrupt of the next completed scan pass, which goes to front_display_driver_scan_pass_isr.
// Threads and interrupts.
void front_display_scan_arm_sync(void);
