// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status bar service "StatusBarSrv" (record "status_bar"): a column of indicators at the right edge of
// the back display, on the GUI's System layer above every application: Bluetooth LE, Wi-Fi, sound, USB and
// the battery. It only listens to the power, audio and Wi-Fi services; it has no calls of its own.

#define RECORD_STATUS_BAR "status_bar"
