// SPDX-License-Identifier: Apache-2.0
#pragma once

// Streaming heatshrink decoder: sink compressed bytes, poll decompressed bytes, finish at the end of the
// input. Input is untrusted: corrupt data gives HeatshrinkPollErrorData, never an access out of bounds.
// One decoder is used by one thread at a time.

#include "heatshrink_params.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HeatshrinkDecoder HeatshrinkDecoder;

typedef enum {
    HeatshrinkPollEmpty,     // all sunk input is used up; sink more (or finish)
    HeatshrinkPollMore,      // the output is full; poll again
    HeatshrinkPollErrorData, // a back-reference before the start of the output; sticky until reset
} HeatshrinkPollResult;

typedef enum {
    HeatshrinkFinishDone,      // every token is decoded and delivered
    HeatshrinkFinishMore,      // output is still pending; poll again
    HeatshrinkFinishErrorData, // the data was corrupt, or it stops in the middle of a token
} HeatshrinkFinishResult;

// A decoder with a window of 2^window_sz2 bytes and an input buffer of input_buffer_size bytes, or null
// when the parameters are out of range (see heatshrink_params_valid) or input_buffer_size is 0.
HeatshrinkDecoder* heatshrink_decoder_alloc(uint8_t window_sz2, uint8_t lookahead_sz2,
                                            size_t input_buffer_size);
void heatshrink_decoder_free(HeatshrinkDecoder* decoder);

// Back to the state after alloc: no input, no output history, no error.
void heatshrink_decoder_reset(HeatshrinkDecoder* decoder);

// Copies as much of data as the input buffer holds; returns the number of bytes taken (0 when it is full).
size_t heatshrink_decoder_sink(HeatshrinkDecoder* decoder, const uint8_t* data, size_t size);

// Decodes into out, up to size bytes; *produced is the number written.
HeatshrinkPollResult heatshrink_decoder_poll(HeatshrinkDecoder* decoder, uint8_t* out, size_t size,
                                             size_t* produced);

// Call when no more input will come.
HeatshrinkFinishResult heatshrink_decoder_finish(HeatshrinkDecoder* decoder);

#ifdef __cplusplus
}
#endif
