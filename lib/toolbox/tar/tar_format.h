// SPDX-License-Identifier: Apache-2.0
#pragma once

// The tar format over byte callbacks: the one place that knows the tar library. It reads and writes ustar
// headers and entry data and never touches files itself; the caller moves the bytes (through the storage
// service, possibly through a decoder).
//
// One TarFormat is used by one thread at a time. Misuse (a null handle, a write call on a reader) is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Reads up to size bytes into buffer: the number read, 0 at the end of the input, negative on error.
typedef int32_t (*TarFormatReadCallback)(void* context, uint8_t* buffer, size_t size);
// Moves the input forward by up to size bytes without reading them: the number skipped (0 to have them read
// and discarded instead), negative on error.
typedef int64_t (*TarFormatSkipCallback)(void* context, uint64_t size);
// Writes all size bytes: true when they were all written.
typedef bool (*TarFormatWriteCallback)(void* context, const uint8_t* data, size_t size);

typedef struct TarFormat TarFormat;

typedef enum {
    TarEntryTypeFile,
    TarEntryTypeDirectory,
    TarEntryTypeOther, // links, devices, FIFOs: nothing we extract
} TarEntryType;

typedef struct {
    const char* name; // as stored in the archive; valid until the next tar_format call
    TarEntryType type;
    uint64_t size; // bytes of data that follow a file header
} TarEntry;

typedef enum {
    TarFormatOk,
    TarFormatEnd,   // the end-of-archive marker was reached
    TarFormatError, // damaged or truncated archive, or the callback failed
} TarFormatResult;

// A reader pulling the archive through read_cb, which is first called here (to look at the start of the
// input). skip_cb may be null: data that is not wanted is then read and discarded. Null when the first read
// fails.
TarFormat* tar_format_open_read(TarFormatReadCallback read_cb, TarFormatSkipCallback skip_cb, void* context);
// A ustar writer pushing the archive through write_cb (in blocks of up to 10240 bytes).
TarFormat* tar_format_open_write(TarFormatWriteCallback write_cb, void* context);
// Frees the handle. A writer that was not finalized is abandoned: buffered bytes and the end-of-archive
// marker are not written, so the file does not look like a complete archive.
void tar_format_close(TarFormat* tar);

// The next entry's header; its data, if any, is skipped unless read before the next call.
TarFormatResult tar_format_next_header(TarFormat* tar, TarEntry* entry);
// Up to size bytes of the current entry's data: the number read, 0 at the entry's end, negative on error.
int32_t tar_format_read_data(TarFormat* tar, uint8_t* buffer, size_t size);

// Headers of a regular file (mode 0644) and a directory (mode 0755). False when the name does not fit the
// ustar fields (longer than 255 characters, or no split between prefix and name) or writing failed.
bool tar_format_write_file_header(TarFormat* tar, const char* name, uint64_t size);
bool tar_format_write_dir_header(TarFormat* tar, const char* name);
// File data; false when it overruns the size of the header or writing failed.
bool tar_format_write_data(TarFormat* tar, const uint8_t* data, size_t size);
// Pads the current file's data to the block size (zero bytes for data never written).
bool tar_format_finish_entry(TarFormat* tar);
// Writes the end-of-archive marker and flushes; nothing may be written afterwards.
bool tar_format_finalize(TarFormat* tar);

// The library's text for the last failure, for logs (never null).
const char* tar_format_error_text(TarFormat* tar);
