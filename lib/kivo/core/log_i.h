// SPDX-License-Identifier: Apache-2.0
#pragma once

// From now on raw output reaches the handlers even while a thread holds the log mutex: a crash report
// must get out, and the holder will never run again.
void kivo_log_enter_crash_mode(void);
