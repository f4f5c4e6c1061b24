// SPDX-License-Identifier: Apache-2.0
#pragma once

// The API's access state, for the services that admit peers of the Wi-Fi network on their own (the TCP
// shell): the access mode, and whether a key someone presents is the access key. The web server publishes
// the state whenever it reads or changes its access settings; before it has, the mode reads "disabled".
// Reading is open to any thread; only the web server publishes.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define HTTP_API_ACCESS_KEY_MIN 4
#define HTTP_API_ACCESS_KEY_MAX 10

enum ApiAccessMode : uint8_t {
    ApiAccessDisabled = 0,
    ApiAccessEnabled = 1,
    ApiAccessKeyRequired = 2,
};

ApiAccessMode http_api_access_get_mode(void);

// True when the `length` bytes at `key` (not necessarily zero-terminated) are exactly the access key. The
// comparison takes a time that depends on the stored key's length only. False while no valid key is set.
bool http_api_access_key_matches(const char* key, size_t length);

// Web server only: the state it now holds (`key` in clear text, possibly empty).
void http_api_access_publish(ApiAccessMode mode, const char* key);
