// SPDX-License-Identifier: Apache-2.0
#pragma once

// Byte streams: a small interface over something that can be read, written and positioned (a file on the
// card, see file_stream.h), with copying between streams and in-place editing.
//
// Misuse is fatal: a null stream crashes with a check. A stream belongs to one thread at a time; the calls
// block on whatever the implementation waits for (the storage service for a file), so never call them
// from an interrupt handler.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;

// Origin of a seek.
typedef enum {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

// Writes the inserted bytes of stream_delete_and_insert into `stream` (a scratch stream, not the edited
// one). Returns false to abandon the edit.
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

// Frees the stream and whatever it holds open.
void stream_free(Stream* stream);

// True when the position is at the end.
bool stream_eof(Stream* stream);

// Empties the stream: afterwards its size and position are 0.
void stream_clean(Stream* stream);

// Moves the position to `offset` from the origin. A negative target fails and keeps the position; a target
// beyond the end moves to the end and fails. True when the position is exactly the target.
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);

// Position and size in bytes.
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);

// Moves up to `size` bytes at the position; returns the count moved (short on the end or an error).
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);

// Edits the stream at its position: removes up to `delete_size` bytes there (fewer if the stream ends
// first) and puts the bytes that `write_callback` writes in their place; `write_callback` may be null to
// only delete. Afterwards the position is just after the inserted bytes. False when any step fails; the
// content is then unchanged unless the final write-back failed (see the implementation's notes).
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                              const void* context);

// Seeks to 0 from the start.
bool stream_rewind(Stream* stream);

// Copies `size` bytes from the position of `from` to the position of `to` in 512-byte pieces. Stops at the
// first short read or short write; returns the count copied.
size_t stream_copy(Stream* from, Stream* to, size_t size);

// Rewinds both streams and copies the whole of `from` into `to`; returns the count copied. Bytes of `to`
// beyond the copied ones are left as they were.
size_t stream_copy_full(Stream* from, Stream* to);

#ifdef __cplusplus
}
#endif
