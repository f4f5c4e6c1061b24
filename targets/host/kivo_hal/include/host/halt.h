// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace host {

// Exit status of a simulated device that halted after a crash report (tests catch it as a death test).
inline constexpr int kCrashExitStatus = 86;

// Whether the halt also writes the crash report to the host's standard error (on by default: tests and
// tools read it there; the simulator turns it off because its console already shows the report).
void set_crash_report_to_stderr(bool enabled);

// Called at the halt before the process ends (the simulator flushes its console, for instance).
void add_halt_hook(void (*hook)());

} // namespace host
