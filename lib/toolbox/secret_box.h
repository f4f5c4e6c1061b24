// SPDX-License-Identifier: Apache-2.0
#pragma once

// Protection of secrets kept on the card (the API access key, the Wi-Fi password, the cloud token): a secret
// is sealed with the device key (kivo_hal_device_key.h), which never leaves the device, so a copy of the card
// alone does not reveal it.
//
// The sealed form is a text safe inside JSON and settings files: "enc1:" followed by the base64 form of
// nonce (12 bytes) | ciphertext | tag (16 bytes), AES-256-GCM under a key derived from the device key. A
// fresh random nonce is used for each seal, so sealing the same secret twice gives two different texts.
//
// Any thread; not from an interrupt (heap). Null arguments are fatal.

#include "core/kivo_string.h"

#include <stdbool.h>

#define SECRET_BOX_PREFIX "enc1:"

// Seals the zero-terminated `plain` into `out`. False (out emptied) when the device key is not available.
bool secret_box_seal(const char* plain, KivoString* out);

// Opens a stored value into `out`.
// - A sealed value ("enc1:..."): true with the secret when it was sealed on this device and is intact;
//   false (out emptied) when it was altered, cut, sealed by another device or the device key is missing.
// - Any other text is a value stored before protection existed: true with the value itself and
//   *was_clear set, so that the caller stores it sealed at its next write.
// *was_clear is false for a sealed value.
bool secret_box_open(const char* stored, KivoString* out, bool* was_clear);

// True when the text has the sealed form's prefix.
bool secret_box_is_sealed(const char* stored);
