// SPDX-License-Identifier: Apache-2.0
#pragma once

// One-shot heatshrink encoder: greedy longest match over the window, the format of heatshrink_params.h.

#include "heatshrink_params.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The largest encoded size of `size` input bytes (every byte a 9-bit literal, plus padding).
size_t heatshrink_encode_bound(size_t size);

// Encodes input into out. Returns false, with *out_size 0, when the parameters are out of range or the
// output does not fit in out_capacity bytes (heatshrink_encode_bound always fits).
bool heatshrink_encode(uint8_t window_sz2, uint8_t lookahead_sz2, const uint8_t* input, size_t size,
                       uint8_t* out, size_t out_capacity, size_t* out_size);

#ifdef __cplusplus
}
#endif
