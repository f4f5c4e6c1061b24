// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the simulated board is wired up for one run: set by the simulator's entry (or a test) before the
// firmware starts.

#include "core/log.h"

#include <optional>

namespace host {

struct BoardConfig {
    // Log level forced after the early bring-up (the simulator's --log-level); none: what the firmware sets.
    std::optional<KivoLogLevel> log_level;
    // What a device reset does on this host (the simulator restarts its process). Must not return.
    void (*reset)() = nullptr;
};

BoardConfig& board();

} // namespace host
