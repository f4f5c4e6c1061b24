// SPDX-License-Identifier: Apache-2.0
#pragma once

// Limits of the heatshrink (LZSS) bitstream parameters shared by our encoder and decoder.
//
// The stream is a sequence of tokens, most significant bit first, bytes filled from their top bit:
//   1, then 8 bits                 a literal byte
//   0, then window_sz2 bits of (offset - 1), then lookahead_sz2 bits of (count - 1)
//                                  copy `count` bytes starting `offset` bytes back in the output
// The last byte is padded with zero bits.

#include <stdbool.h>
#include <stdint.h>

#define HEATSHRINK_WINDOW_SZ2_MIN 4
#define HEATSHRINK_WINDOW_SZ2_MAX 15
#define HEATSHRINK_LOOKAHEAD_SZ2_MIN 3

// True when the window is 4..15 bits and the lookahead 3..window_sz2 - 1 bits.
static inline bool heatshrink_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2) {
    return window_sz2 >= HEATSHRINK_WINDOW_SZ2_MIN && window_sz2 <= HEATSHRINK_WINDOW_SZ2_MAX &&
           lookahead_sz2 >= HEATSHRINK_LOOKAHEAD_SZ2_MIN && lookahead_sz2 < window_sz2;
}
