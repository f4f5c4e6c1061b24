// SPDX-License-Identifier: Apache-2.0
#include "http_api_access.h"

#include "core/check.h"
#include "core/kernel.h"

#include <cstring>

namespace {

struct AccessState {
    ApiAccessMode mode;
    uint8_t key_length; // 0 when no valid key is set
    char key[HTTP_API_ACCESS_KEY_MAX];
};

// Zero: mode disabled, no key. A copy is taken in a critical section, so readers never see half an update.
AccessState s_state;

AccessState snapshot() {
    KIVO_CRITICAL_ENTER();
    const AccessState state = s_state;
    KIVO_CRITICAL_EXIT();
    return state;
}

} // namespace

ApiAccessMode http_api_access_get_mode(void) {
    return snapshot().mode;
}

bool http_api_access_key_matches(const char* key, size_t length) {
    kivo_check(key != nullptr || length == 0);
    const AccessState state = snapshot();
    uint8_t diff = length != state.key_length ? 1 : 0;
    for (size_t i = 0; i < state.key_length; ++i) {
        const uint8_t presented = i < length ? static_cast<uint8_t>(key[i]) : 0;
        diff |= static_cast<uint8_t>(static_cast<uint8_t>(state.key[i]) ^ presented);
    }
    return diff == 0 && state.key_length > 0;
}

void http_api_access_publish(ApiAccessMode mode, const char* key) {
    kivo_check(key);
    AccessState state = {};
    state.mode = mode;
    const size_t length = std::strlen(key);
    if (length >= HTTP_API_ACCESS_KEY_MIN && length <= HTTP_API_ACCESS_KEY_MAX) {
        state.key_length = static_cast<uint8_t>(length);
        std::memcpy(state.key, key, length);
    }
    KIVO_CRITICAL_ENTER();
    s_state = state;
    KIVO_CRITICAL_EXIT();
}
