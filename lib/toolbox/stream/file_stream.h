// SPDX-License-Identifier: Apache-2.0
#pragma once

// A stream over one file on the card, through the storage service's client calls. The stream_* functions
// of stream.h work on it; the calls below are its own.
//
// Misuse is fatal: a null stream or one that is not a file stream crashes with a check. Any thread except
// an interrupt handler.

#include "stream.h"

#include "filesystem_api_defines.h"

#ifdef __cplusplus
extern "C" {
#endif

// A new closed file stream; free it with stream_free, which also closes its file.
Stream* file_stream_alloc(Storage* storage);

// Opens the file at `path` (closing the one the stream had open, if any). On failure the handle keeps its
// error for file_stream_get_error and its path stays reserved at the service until the stream is closed or
// freed.
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);

// Closes the file; true when the service closed it.
bool file_stream_close(Stream* stream);

// The result of the last operation on the file.
FS_Error file_stream_get_error(Stream* stream);

// stream_delete_and_insert for a file: the new content is built in a scratch file on /ext (the first free
// name of ".scratch<N>.pad") and copied back over the file, which is then cut to its new size. The file
// must be open for reading and writing. Steps that fail before the copy-back leave the file and its
// position unchanged. If the copy-back itself fails the file may hold a mix of old and new bytes; the
// scratch file is then kept, holding the whole new content, and its path is logged as an error.
bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                                   const void* context);

#ifdef __cplusplus
}
#endif
