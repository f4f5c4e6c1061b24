// SPDX-License-Identifier: Apache-2.0
#pragma once

// Stream buffer: bytes from one writer to one reader, with a trigger level that wakes the reader.

#include "core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoStreamBuffer KivoStreamBuffer;

// Exactly `size` bytes fit; the reader wakes once `trigger_level` bytes are available.
KivoStreamBuffer* kivo_stream_buffer_alloc(size_t size, size_t trigger_level);
void kivo_stream_buffer_free(KivoStreamBuffer* buffer);
// Bytes written, possibly fewer than length (the timeout is ignored in an interrupt).
size_t kivo_stream_buffer_send(KivoStreamBuffer* buffer, const void* data, size_t length, uint32_t timeout);
// Bytes read; waits while empty, until the trigger level is reached or the timeout passes.
size_t kivo_stream_buffer_receive(KivoStreamBuffer* buffer, void* data, size_t length, uint32_t timeout);
size_t kivo_stream_buffer_bytes_available(KivoStreamBuffer* buffer);
size_t kivo_stream_buffer_spaces_available(KivoStreamBuffer* buffer);

#ifdef __cplusplus
}
#endif
