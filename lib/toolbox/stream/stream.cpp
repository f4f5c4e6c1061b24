// SPDX-License-Identifier: Apache-2.0
#include "stream.h"
#include "stream_i.h"

#include "core/check.h"
#include "core/memmgr.h"

namespace {

// Size of the single buffer that stream_copy allocates for each call.
constexpr size_t kCopyPiece = 512;

// Crashes on a null stream or table; every public call goes through here.
const StreamVTable* vtable_of(Stream* stream) {
    kivo_check(stream && stream->vtable);
    return stream->vtable;
}

} // namespace

void stream_free(Stream* stream) {
    vtable_of(stream)->free(stream);
}

bool stream_eof(Stream* stream) {
    return vtable_of(stream)->eof(stream);
}

void stream_clean(Stream* stream) {
    vtable_of(stream)->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    return vtable_of(stream)->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    return vtable_of(stream)->tell(stream);
}

size_t stream_size(Stream* stream) {
    return vtable_of(stream)->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    // A null buffer is allowed only for a zero-length transfer.
    kivo_check(data || size == 0);
    return vtable_of(stream)->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    kivo_check(data || size == 0);
    return vtable_of(stream)->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                              const void* context) {
    return vtable_of(stream)->delete_and_insert(stream, delete_size, write_callback, context);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

// Moves pieces of at most 512 bytes. Example: size 1300 gives 512, 512 and 276. Stops on the first
// short read or short write; copied counts bytes written, so it can be lower than the bytes read.
size_t stream_copy(Stream* from, Stream* to, size_t size) {
    kivo_check(from && to);
    // On the heap: some callers run on small thread stacks.
    auto* piece = static_cast<uint8_t*>(kivo_malloc(kCopyPiece));
    size_t copied = 0;
    while (copied < size) {
        const size_t want = size - copied < kCopyPiece ? size - copied : kCopyPiece;
        const size_t got = stream_read(from, piece, want);
        const size_t put = stream_write(to, piece, got);
        copied += put;
        if (got != want || put != got) {
            break;
        }
    }
    kivo_free(piece);
    return copied;
}

size_t stream_copy_full(Stream* from, Stream* to) {
    // If either rewind fails nothing is copied and 0 is returned; bytes of `to` beyond the copied
    // count are kept.
    if (!stream_rewind(from) || !stream_rewind(to)) {
        return 0;
    }
    return stream_copy(from, to, stream_size(from));
}
