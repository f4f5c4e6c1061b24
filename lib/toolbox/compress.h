// SPDX-License-Identifier: Apache-2.0
#pragma once

// Compressed streams: the header of a compressed tar file and a pull decoder over a read callback.

#include <assert.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Compressed tar file header, 7 bytes at offset 0, little-endian, followed by the compressed stream.
#define HEATSHRINK_STREAM_MAGIC 0x53445348u // the bytes "HSDS"

typedef struct __attribute__((packed)) {
    uint32_t magic;        // HEATSHRINK_STREAM_MAGIC
    uint8_t version;       // not checked
    uint8_t window_sz2;    // window size as a power of two
    uint8_t lookahead_sz2; // lookahead size as a power of two
} HeatshrinkStreamHeader;

static_assert(sizeof(HeatshrinkStreamHeader) == 7, "the header is 7 bytes in the file");

// Reads a header from the first 7 of `size` bytes into *header. Returns false when there are fewer
// than 7 bytes, the magic is not "HSDS" or the window or lookahead is out of range.
bool heatshrink_stream_header_parse(const uint8_t* data, size_t size, HeatshrinkStreamHeader* header);

typedef enum {
    CompressTypeHeatshrink = 0,
} CompressType;

typedef struct {
    uint8_t window_sz2;       // 4..15
    uint8_t lookahead_sz2;    // 3..window_sz2 - 1
    uint16_t input_buffer_sz; // bytes of compressed input read per refill; the system uses 16384
} CompressConfigHeatshrink;

// Reads up to size bytes of compressed input into buffer: the number read, 0 at the end, negative on error.
typedef int32_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

typedef struct CompressStreamDecoder CompressStreamDecoder;

// A decoder pulling its input through read_cb, or null when the type or the configuration is out of
// range (config values come from files, so they are refused, not checked).
CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type,
                                                     const CompressConfigHeatshrink* config,
                                                     CompressIoCallback read_cb, void* context);
void compress_stream_decoder_free(CompressStreamDecoder* decoder);

// Decodes exactly size bytes into out. False when the input ends first, the read callback fails or the
// data is corrupt; the bytes that were produced still count for compress_stream_decoder_tell.
bool compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size);

// Moves forward to the decompressed position by decoding and discarding. False for a position behind the
// current one, or when the stream cannot reach it.
bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position);

// Decompressed bytes delivered so far.
size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder);

// Restarts decoding from position 0; the caller has already rewound the source of read_cb.
void compress_stream_decoder_rewind(CompressStreamDecoder* decoder);

#ifdef __cplusplus
}
#endif
