// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace host {

// Size of the heap region the board hands to the heap (the device's 2,275,344 bytes by default). Takes
// effect at the next memmgr_reset(); the region is then zero-filled again.
void heap_region_set_size(size_t size);
inline constexpr size_t kDeviceHeapSize = 2275344;

} // namespace host
