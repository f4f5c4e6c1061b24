// SPDX-License-Identifier: Apache-2.0
#include "file_stream.h"
#include "stream_i.h"

#include "storage.h"

#include "core/check.h"
#include "core/kivo_string.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <stdint.h>

// Log tag for this file's messages; only the failed write-back message in
// file_stream_delete_and_insert uses it.
#define TAG "FileStream"

namespace {

// storage_get_next_filename fills the scratch path with a name that is free on /ext, built from
// this base and extension; the full path is then assembled from the /ext prefix, that name and the
// extension.
constexpr const char* kScratchName = ".scratch";
constexpr const char* kScratchExtension = ".pad";
// Length limit handed to storage_get_next_filename for the generated name.
constexpr uint8_t kScratchNameMaxLength = 255;

// stream_base must stay the first member so that the Stream* handed out by file_stream_alloc can
// be cast back to the whole record; storage is kept so that file_stream_delete_and_insert can
// allocate and remove its scratch file.
struct FileStream {
    Stream stream_base; // first, so that a Stream* is a FileStream*
    Storage* storage;   // not owned
    File* file;         // owned
};

void file_stream_free(Stream* stream);
bool file_stream_eof(Stream* stream);
void file_stream_clean(Stream* stream);
bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t file_stream_tell(Stream* stream);
size_t file_stream_size(Stream* stream);
size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t file_stream_read(Stream* stream, uint8_t* data, size_t size);

// The address of this table identifies a file stream, and file_stream_of relies on it.
const StreamVTable file_stream_vtable = {
    .free = file_stream_free,
    .eof = file_stream_eof,
    .clean = file_stream_clean,
    .seek = file_stream_seek,
    .tell = file_stream_tell,
    .size = file_stream_size,
    .write = file_stream_write,
    .read = file_stream_read,
    .delete_and_insert = file_stream_delete_and_insert,
};

// Crashes unless the stream uses this file's table; only then is the cast to FileStream valid.
FileStream* file_stream_of(Stream* stream) {
    kivo_check(stream && stream->vtable == &file_stream_vtable, "not a file stream");
    return reinterpret_cast<FileStream*>(stream);
}

File* file_of(Stream* stream) {
    return file_stream_of(stream)->file;
}

// Releases the file handle and the record; the Storage is not owned, so it is not released.
void file_stream_free(Stream* stream) {
    FileStream* file_stream = file_stream_of(stream);
    storage_file_free(file_stream->file); // closes it when open
    kivo_free(file_stream);
}

bool file_stream_eof(Stream* stream) {
    return storage_file_eof(file_of(stream));
}

// Truncating at position 0 leaves size 0; if the seek fails, nothing is truncated.
void file_stream_clean(Stream* stream) {
    File* file = file_of(stream);
    if (storage_file_seek(file, 0, true)) {
        (void)storage_file_truncate(file); // the handle keeps the error for file_stream_get_error
    }
}

// The target is computed in int64_t so that an int32_t offset added to a size_t origin cannot
// wrap. Example: size 100, position 40, offset -50 from current gives -10, so it fails and the
// position stays 40; offset 80 gives 120, so it moves to 100 and fails.
bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    File* file = file_of(stream);
    const int64_t size = static_cast<int64_t>(storage_file_size(file));
    int64_t origin = 0;
    switch (offset_type) {
    case StreamOffsetFromStart:
        origin = 0;
        break;
    case StreamOffsetFromCurrent:
        origin = static_cast<int64_t>(storage_file_tell(file));
        break;
    case StreamOffsetFromEnd:
        origin = size;
        break;
    default:
        kivo_crash("invalid stream offset type");
    }
    const int64_t target = origin + offset;
    if (target < 0) {
        return false;
    }
    // Never ask the service for a position past the end: a writable file would grow to reach it.
    if (target > size) {
        // storage_file_seek takes a uint32_t, so the move to the end is only tried when the size
        // fits.
        if (size <= UINT32_MAX) {
            (void)storage_file_seek(file, static_cast<uint32_t>(size), true);
        }
        return false;
    }
    // Inside the file but beyond what a uint32_t seek can reach: fail without moving.
    if (target > UINT32_MAX) {
        return false;
    }
    return storage_file_seek(file, static_cast<uint32_t>(target), true);
}

size_t file_stream_tell(Stream* stream) {
    return static_cast<size_t>(storage_file_tell(file_of(stream)));
}

size_t file_stream_size(Stream* stream) {
    return static_cast<size_t>(storage_file_size(file_of(stream)));
}

size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(file_of(stream), data, size);
}

size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(file_of(stream), data, size);
}

} // namespace

// The file handle is allocated here but not opened; file_stream_open must succeed before any read
// or write.
Stream* file_stream_alloc(Storage* storage) {
    kivo_check(storage);
    auto* file_stream = static_cast<FileStream*>(kivo_malloc(sizeof(FileStream)));
    file_stream->stream_base.vtable = &file_stream_vtable;
    file_stream->storage = storage;
    file_stream->file = storage_file_alloc(storage);
    return &file_stream->stream_base;
}

// One handle is reused for every open, so any file it already holds is closed first and the result
// of that close is ignored.
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    kivo_check(path);
    File* file = file_of(stream);
    if (storage_file_is_open(file)) {
        (void)storage_file_close(file); // the handle is closed whatever the service answers
    }
    return storage_file_open(file, path, access_mode, open_mode);
}

// Answers false for a stream that is not open, without asking the service.
bool file_stream_close(Stream* stream) {
    File* file = file_of(stream);
    if (!storage_file_is_open(file)) {
        return false;
    }
    return storage_file_close(file);
}

FS_Error file_stream_get_error(Stream* stream) {
    return storage_file_get_error(file_of(stream));
}

bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                                   const void* context) {
    FileStream* file_stream = file_stream_of(stream);
    Storage* storage = file_stream->storage;
    File* file = file_stream->file;

    // Every seek below takes a uint32_t, so sizes that do not fit, and a position beyond the end,
    // are rejected before anything is created.
    const size_t position = file_stream_tell(stream);
    const size_t size = file_stream_size(stream);
    if (position > size || size > UINT32_MAX) {
        return false;
    }

    KivoString* scratch_path = kivo_string_alloc();
    storage_get_next_filename(storage, STORAGE_EXT_PATH_PREFIX, kScratchName, kScratchExtension, scratch_path,
                              kScratchNameMaxLength);
    kivo_string_printf(scratch_path, "%s/%s%s", STORAGE_EXT_PATH_PREFIX, kivo_string_get_cstr(scratch_path),
                       kScratchExtension);

    Stream* scratch = file_stream_alloc(storage);
    bool scratch_created = false;
    bool writing_back = false; // the edited file is being overwritten
    bool result = false;
    do {
        // FSOM_CREATE_NEW fails when the name already exists; scratch_created then stays false and
        // the cleanup removes nothing.
        scratch_created =
            file_stream_open(scratch, kivo_string_get_cstr(scratch_path), FSAM_READ_WRITE, FSOM_CREATE_NEW);
        if (!scratch_created) {
            break;
        }
        // Copies bytes [0, position) into the scratch file. Example: "abcdefgh" at position 3
        // leaves "abc" in the scratch file.
        if (!storage_file_seek(file, 0, true) || stream_copy(stream, scratch, position) != position) {
            break;
        }
        // The callback appends the inserted bytes; with "1234" the scratch file holds "abc1234".
        if (write_callback != nullptr && !write_callback(scratch, context)) {
            break;
        }
        // Position right after the inserted bytes (7 in the example); the edited file is moved
        // there at the end.
        const size_t new_position = file_stream_tell(scratch);
        const size_t after = size - position;
        // Deletion is clamped to what follows the position. Example: 8 bytes, position 3, delete 2
        // gives after 5 and skip 2; position 6 with delete 100 gives after 2 and skip 2.
        const size_t skip = delete_size < after ? delete_size : after;
        // Jumps over the deleted bytes; the tail "fgh" is then copied, giving "abc1234fgh".
        if (!storage_file_seek(file, static_cast<uint32_t>(position + skip), true)) {
            break;
        }
        if (stream_copy(stream, scratch, after - skip) != after - skip) {
            break;
        }

        // Both files are rewound before the copy-back because stream_copy works from each stream's
        // current position.
        const size_t new_size = file_stream_size(scratch);
        if (new_size > UINT32_MAX || !storage_file_seek(file_of(scratch), 0, true) ||
            !storage_file_seek(file, 0, true)) {
            break;
        }
        // Set before the copy-back so that a failure from here on keeps the scratch file rather
        // than removing it.
        writing_back = true;
        // After the copy the position equals new_size, so truncating there cuts off old bytes when
        // the content shrank.
        if (stream_copy(scratch, stream, new_size) != new_size || !storage_file_truncate(file)) {
            break;
        }
        writing_back = false;
        result = storage_file_seek(file, static_cast<uint32_t>(new_position), true);
    } while (false);

    // Until the write-back starts the edited file is untouched; give it back its position too.
    if (!result && !writing_back) {
        (void)storage_file_seek(file, static_cast<uint32_t>(position), true);
    }

    // The scratch file is closed before it is removed or named in the log.
    stream_free(scratch);
    if (writing_back) {
        // The edited file may now hold a mix of old and new bytes: the scratch file is the only whole copy.
        kivo_log_print_format(KivoLogLevelError, TAG, "Write-back failed, new content kept in %s",
                              kivo_string_get_cstr(scratch_path));
    } else if (scratch_created) {
        (void)storage_common_remove(storage, kivo_string_get_cstr(scratch_path));
    }
    // scratch_path is freed only after its last use by the log or remove call.
    kivo_string_free(scratch_path);
    return result;
}
