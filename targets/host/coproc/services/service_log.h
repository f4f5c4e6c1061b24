// SPDX-License-Identifier: Apache-2.0
#pragma once

// Diagnostics of the co-processor's services. The co-processor is another chip: its messages never enter
// the device's log. Each service takes a sink (the model's own log, a test's capture); the default one
// writes to the host's standard error with the prefix "917: " when VORN_COPROC_LOG=1, like the model's
// link layer, and drops the line otherwise.

#include <functional>
#include <string>

namespace coproc {

using LogFn = std::function<void(const std::string& line)>;

// The default sink: one line on standard error when VORN_COPROC_LOG=1.
void log_to_stderr(const std::string& line);

} // namespace coproc
