// SPDX-License-Identifier: Apache-2.0
#include "compress.h"

#include "heatshrink_decoder.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <string.h>

// Input passes through two stages: read_cb fills decode_buffer, whose bytes are sunk into the
// decoder's smaller input as it drains; source_ended stays true from read_cb's first 0 until
// rewind.
struct CompressStreamDecoder {
    HeatshrinkDecoder* decoder;
    size_t stream_position; // decompressed bytes delivered so far
    uint8_t* decode_buffer; // compressed bytes read but not yet sunk, from its start
    size_t decode_buffer_size;
    size_t decode_buffer_position; // bytes held in decode_buffer
    bool source_ended;
    CompressIoCallback read_cb;
    void* read_context;
};

namespace {

// Discarded bytes while seeking go through this much stack at a time.
constexpr size_t kSeekChunk = 256;
// The decoder's own input is refilled from decode_buffer, so it need not be as large.
constexpr size_t kDecoderInputSize = 512;

} // namespace

extern "C" {

// The magic is read little-endian from bytes 0 to 3; *header is written only when the whole header
// is accepted.
bool heatshrink_stream_header_parse(const uint8_t* data, size_t size, HeatshrinkStreamHeader* header) {
    kivo_check(data || size == 0);
    kivo_check(header);
    if (size < sizeof(HeatshrinkStreamHeader)) {
        return false;
    }
    const uint32_t magic =
        uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 24);
    if (magic != HEATSHRINK_STREAM_MAGIC || !heatshrink_params_valid(data[5], data[6])) {
        return false;
    }
    header->magic = magic;
    header->version = data[4];
    header->window_sz2 = data[5];
    header->lookahead_sz2 = data[6];
    return true;
}

// The decoder's own input is min(input_buffer_sz, 512), e.g. 16384 gives 512 and 100 gives 100;
// zero is refused first, so the decoder allocation cannot fail on its size.
CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type,
                                                     const CompressConfigHeatshrink* config,
                                                     CompressIoCallback read_cb, void* context) {
    kivo_check(config);
    kivo_check(read_cb);
    if (type != CompressTypeHeatshrink || config->input_buffer_sz == 0 ||
        !heatshrink_params_valid(config->window_sz2, config->lookahead_sz2)) {
        return nullptr;
    }
    auto* stream = static_cast<CompressStreamDecoder*>(kivo_malloc(sizeof(CompressStreamDecoder)));
    stream->decoder = heatshrink_decoder_alloc(
        config->window_sz2, config->lookahead_sz2,
        config->input_buffer_sz < kDecoderInputSize ? config->input_buffer_sz : kDecoderInputSize);
    kivo_check(stream->decoder);
    stream->decode_buffer = static_cast<uint8_t*>(kivo_malloc(config->input_buffer_sz));
    stream->decode_buffer_size = config->input_buffer_sz;
    stream->read_cb = read_cb;
    stream->read_context = context;
    return stream;
}

void compress_stream_decoder_free(CompressStreamDecoder* decoder) {
    kivo_check(decoder);
    heatshrink_decoder_free(decoder->decoder);
    kivo_free(decoder->decode_buffer);
    kivo_free(decoder);
}

// Polls until out is full, the data is corrupt or the source ends; produced is added to
// stream_position even when the call returns false.
bool compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    kivo_check(decoder);
    kivo_check(out || size == 0);
    size_t produced = 0;
    bool failed = false;
    while (produced < size) {
        size_t polled = 0;
        const HeatshrinkPollResult result =
            heatshrink_decoder_poll(decoder->decoder, out + produced, size - produced, &polled);
        produced += polled;
        if (result == HeatshrinkPollErrorData) {
            failed = true;
            break;
        }
        if (produced == size) {
            break;
        }
        // The decoder has used up its input: refill ours when empty, then sink what it can take.
        if (decoder->decode_buffer_position == 0) {
            // Once read_cb has ended the source, it is not called again until rewind.
            if (decoder->source_ended) {
                break;
            }
            const size_t room = decoder->decode_buffer_size;
            const int32_t got = decoder->read_cb(decoder->read_context, decoder->decode_buffer, room);
            // A count above room is treated as a failure, since decode_buffer holds no more than
            // room bytes.
            if (got < 0 || static_cast<size_t>(got) > room) {
                failed = true;
                break;
            }
            if (got == 0) {
                decoder->source_ended = true;
                break;
            }
            decoder->decode_buffer_position = static_cast<size_t>(got);
        }
        // The decoder may take fewer bytes than are held; e.g. 16384 held and 512 taken leaves
        // 15872, moved to the front for the next sink.
        const size_t sunk = heatshrink_decoder_sink(decoder->decoder, decoder->decode_buffer,
                                                    decoder->decode_buffer_position);
        memmove(decoder->decode_buffer, decoder->decode_buffer + sunk,
                decoder->decode_buffer_position - sunk);
        decoder->decode_buffer_position -= sunk;
    }
    decoder->stream_position += produced;
    return !failed && produced == size;
}

bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position) {
    kivo_check(decoder);
    if (position < decoder->stream_position) {
        return false;
    }
    // Forward only, 256 bytes at a time: from 0 to 600 reads 256, 256, then 88; on failure
    // stream_position stays wherever the last read left it.
    uint8_t discard[kSeekChunk];
    while (decoder->stream_position < position) {
        const size_t left = position - decoder->stream_position;
        if (!compress_stream_decoder_read(decoder, discard, left < kSeekChunk ? left : kSeekChunk)) {
            return false;
        }
    }
    return true;
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder) {
    kivo_check(decoder);
    return decoder->stream_position;
}

void compress_stream_decoder_rewind(CompressStreamDecoder* decoder) {
    kivo_check(decoder);
    // Bytes already in decode_buffer are discarded along with the decoder state; the buffers
    // themselves are kept.
    heatshrink_decoder_reset(decoder->decoder);
    decoder->stream_position = 0;
    decoder->decode_buffer_position = 0;
    decoder->source_ended = false;
}

} // extern "C"
