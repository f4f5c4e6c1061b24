// SPDX-License-Identifier: Apache-2.0
// The device key over the internal-storage model.

#include "kivo_hal_device_key.h"

#include "core/check.h"
#include "device_key_store.h"

#include <cstring>

// The copy below takes KIVO_HAL_DEVICE_KEY_SIZE bytes out of the stored key's data, so both sizes
// must agree.
static_assert(KIVO_HAL_DEVICE_KEY_SIZE == host::DeviceKeyStore::kSize);

bool kivo_hal_device_key_read(uint8_t* key) {
    kivo_check(key != nullptr);
    // Cleared first, so a false return leaves no earlier buffer contents behind.
    std::memset(key, 0, KIVO_HAL_DEVICE_KEY_SIZE);
    const auto stored = host::device_key_store().read();
    if (!stored.has_value()) {
        return false;
    }
    std::memcpy(key, stored->data(), KIVO_HAL_DEVICE_KEY_SIZE);
    return true;
}
