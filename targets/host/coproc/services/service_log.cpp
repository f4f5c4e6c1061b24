// SPDX-License-Identifier: Apache-2.0
#include "service_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace coproc {

void log_to_stderr(const std::string& line) {
    // The variable is read once, on the first call, and kept; setting VORN_COPROC_LOG later in the
    // process changes nothing.
    static const bool enabled = [] {
        const char* value = std::getenv("VORN_COPROC_LOG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    if (enabled) {
        std::fprintf(stderr, "917: %s\n", line.c_str());
    }
}

} // namespace coproc
