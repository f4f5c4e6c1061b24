// SPDX-License-Identifier: Apache-2.0
#pragma once

// For stream implementations: the operation table that every Stream starts with.

#include "stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void (*const free)(Stream* stream);
    bool (*const eof)(Stream* stream);
    void (*const clean)(Stream* stream);
    bool (*const seek)(Stream* stream, int32_t offset, StreamOffset offset_type);
    size_t (*const tell)(Stream* stream);
    size_t (*const size)(Stream* stream);
    size_t (*const write)(Stream* stream, const uint8_t* data, size_t size);
    size_t (*const read)(Stream* stream, uint8_t* data, size_t size);
    bool (*const delete_and_insert)(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                                    const void* context);
} StreamVTable;

// The header of every stream; an implementation puts it first in its own record.
struct Stream {
    const StreamVTable* vtable;
};

#ifdef __cplusplus
}
#endif
