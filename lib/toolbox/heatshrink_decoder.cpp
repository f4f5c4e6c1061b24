// SPDX-License-Identifier: Apache-2.0
#include "heatshrink_decoder.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <string.h>

namespace {

// Each field is read bit by bit into an accumulator, so a token may be split across any number of sinks.
enum class DecoderState : uint8_t {
    Tag,
    Literal,
    Offset,
    Count,
    Copy,
};

constexpr uint8_t kNoBits = 0;

} // namespace

struct HeatshrinkDecoder {
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
    uint8_t* window;      // the last 2^window_sz2 output bytes, circular
    uint32_t window_head; // where the next output byte goes (modulo the window size)
    uint32_t history;     // output bytes in the window, up to its size: how far back a reference may go

    uint8_t* input; // input_capacity bytes; [input_index, input_size) not yet read
    size_t input_capacity;
    size_t input_size;
    size_t input_index;
    uint8_t current_byte;
    uint8_t bit_mask; // the next bit of current_byte; kNoBits when a new byte is needed

    DecoderState state;
    bool failed;
    uint32_t accumulator;
    uint8_t bits_needed; // still to read for the current field
    uint8_t token_bits;  // read so far for the current token, to tell padding from truncation
    uint32_t copy_offset;
    uint32_t copy_remaining;
};

namespace {

void begin_field(HeatshrinkDecoder* d, DecoderState state, uint8_t bits) {
    d->state = state;
    d->accumulator = 0;
    d->bits_needed = bits;
}

void begin_token(HeatshrinkDecoder* d) {
    begin_field(d, DecoderState::Tag, 1);
    d->token_bits = 0;
}

// False when the input ran out first; the bits read so far stay in the accumulator.
bool read_field(HeatshrinkDecoder* d) {
    while (d->bits_needed > 0) {
        if (d->bit_mask == kNoBits) {
            if (d->input_index == d->input_size) {
                return false;
            }
            d->current_byte = d->input[d->input_index++];
            d->bit_mask = 0x80;
        }
        d->accumulator = (d->accumulator << 1) | ((d->current_byte & d->bit_mask) != 0 ? 1u : 0u);
        d->bit_mask >>= 1;
        d->bits_needed--;
        d->token_bits++;
    }
    return true;
}

void emit(HeatshrinkDecoder* d, uint8_t byte, uint8_t* out, size_t* produced) {
    const uint32_t window_size = 1u << d->window_sz2;
    out[(*produced)++] = byte;
    d->window[d->window_head] = byte;
    d->window_head = (d->window_head + 1) & (window_size - 1);
    if (d->history < window_size) {
        d->history++;
    }
}

} // namespace

extern "C" {

HeatshrinkDecoder* heatshrink_decoder_alloc(uint8_t window_sz2, uint8_t lookahead_sz2,
                                            size_t input_buffer_size) {
    if (!heatshrink_params_valid(window_sz2, lookahead_sz2) || input_buffer_size == 0) {
        return nullptr;
    }
    auto* d = static_cast<HeatshrinkDecoder*>(kivo_malloc(sizeof(HeatshrinkDecoder)));
    d->window_sz2 = window_sz2;
    d->lookahead_sz2 = lookahead_sz2;
    d->window = static_cast<uint8_t*>(kivo_malloc(size_t{1} << window_sz2));
    d->input = static_cast<uint8_t*>(kivo_malloc(input_buffer_size));
    d->input_capacity = input_buffer_size;
    heatshrink_decoder_reset(d);
    return d;
}

void heatshrink_decoder_free(HeatshrinkDecoder* decoder) {
    kivo_check(decoder);
    kivo_free(decoder->input);
    kivo_free(decoder->window);
    kivo_free(decoder);
}

void heatshrink_decoder_reset(HeatshrinkDecoder* decoder) {
    kivo_check(decoder);
    decoder->window_head = 0;
    decoder->history = 0;
    decoder->input_size = 0;
    decoder->input_index = 0;
    decoder->current_byte = 0;
    decoder->bit_mask = kNoBits;
    decoder->failed = false;
    decoder->copy_offset = 0;
    decoder->copy_remaining = 0;
    begin_token(decoder);
}

size_t heatshrink_decoder_sink(HeatshrinkDecoder* decoder, const uint8_t* data, size_t size) {
    kivo_check(decoder);
    kivo_check(data || size == 0);
    if (decoder->input_index > 0) {
        const size_t unread = decoder->input_size - decoder->input_index;
        memmove(decoder->input, decoder->input + decoder->input_index, unread);
        decoder->input_size = unread;
        decoder->input_index = 0;
    }
    const size_t room = decoder->input_capacity - decoder->input_size;
    const size_t taken = size < room ? size : room;
    if (taken > 0) {
        memcpy(decoder->input + decoder->input_size, data, taken);
        decoder->input_size += taken;
    }
    return taken;
}

HeatshrinkPollResult heatshrink_decoder_poll(HeatshrinkDecoder* decoder, uint8_t* out, size_t size,
                                             size_t* produced) {
    kivo_check(decoder);
    kivo_check(out || size == 0);
    kivo_check(produced);
    *produced = 0;
    HeatshrinkDecoder* d = decoder;
    const uint32_t mask = (1u << d->window_sz2) - 1;
    while (!d->failed) {
        switch (d->state) {
        case DecoderState::Tag:
            // Checked before any bit is read, so a poll into a full output never consumes input.
            if (*produced == size) {
                return HeatshrinkPollMore;
            }
            if (!read_field(d)) {
                return HeatshrinkPollEmpty;
            }
            if (d->accumulator == 1) {
                begin_field(d, DecoderState::Literal, 8);
            } else {
                begin_field(d, DecoderState::Offset, d->window_sz2);
            }
            break;
        case DecoderState::Literal:
            if (*produced == size) {
                return HeatshrinkPollMore;
            }
            if (!read_field(d)) {
                return HeatshrinkPollEmpty;
            }
            emit(d, static_cast<uint8_t>(d->accumulator), out, produced);
            begin_token(d);
            break;
        case DecoderState::Offset:
            if (!read_field(d)) {
                return HeatshrinkPollEmpty;
            }
            d->copy_offset = d->accumulator + 1;
            begin_field(d, DecoderState::Count, d->lookahead_sz2);
            break;
        case DecoderState::Count:
            if (!read_field(d)) {
                return HeatshrinkPollEmpty;
            }
            // The window is not pre-filled: a reference to bytes never produced is corrupt data.
            if (d->copy_offset > d->history) {
                d->failed = true;
                break;
            }
            d->copy_remaining = d->accumulator + 1;
            d->state = DecoderState::Copy;
            break;
        case DecoderState::Copy:
            while (d->copy_remaining > 0) {
                if (*produced == size) {
                    return HeatshrinkPollMore;
                }
                emit(d, d->window[(d->window_head - d->copy_offset) & mask], out, produced);
                d->copy_remaining--;
            }
            begin_token(d);
            break;
        }
    }
    return HeatshrinkPollErrorData;
}

HeatshrinkFinishResult heatshrink_decoder_finish(HeatshrinkDecoder* decoder) {
    kivo_check(decoder);
    if (decoder->failed) {
        return HeatshrinkFinishErrorData;
    }
    if (decoder->state == DecoderState::Copy || decoder->input_index < decoder->input_size) {
        return HeatshrinkFinishMore;
    }
    // The encoder pads the last byte with fewer than 8 zero bits; a longer unfinished token lost its end.
    if (decoder->token_bits >= 8) {
        return HeatshrinkFinishErrorData;
    }
    return HeatshrinkFinishDone;
}

} // extern "C"
