// SPDX-License-Identifier: Apache-2.0
#pragma once

// Tar archives on the card: plain ustar archives to read or write, and compressed ones (".ths": a 7-byte
// HeatshrinkStreamHeader, then the heatshrink-compressed tar stream) to read. All file access goes through
// the storage service, so an archive is used from a thread, never from an interrupt, and by one thread at a
// time.
//
// Archive contents are outside input: damaged archives and unsafe entry names give false and a log line.
// Misuse (a null archive or path, opening an open archive) is fatal.

#include "core/kivo_string.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

struct Storage;

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarArchive TarArchive;

typedef enum {
    TarOpenModeRead = 'r',
    TarOpenModeWrite = 'w',
    TarOpenModeReadHeatshrink = 'h',
} TarOpenMode;

// Decides whether an entry is unpacked: true to unpack it, false to skip it. `name` is the entry's name in
// the archive.
typedef bool (*TarArchiveNameFilterCb)(const char* name, bool is_directory, void* context);

// Rewrites the name (relative to the destination) under which a file entry is extracted.
typedef void (*TarArchiveNameConverter)(KivoString* name);

TarArchive* tar_archive_alloc(struct Storage* storage);
// Closes the archive if it is open. A write archive that was not finalized is left incomplete.
void tar_archive_free(TarArchive* archive);

// Opens the file at path. Read: an existing archive. Write: created, or truncated when it exists.
// ReadHeatshrink: an existing compressed archive, whose header must carry the magic "HSDS" and a window and
// lookahead the decoder supports. False (with the file closed again) when the file cannot be opened or its
// header is refused.
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);

// TarOpenModeReadHeatshrink for a path with the extension ".ths", TarOpenModeRead for any other.
TarOpenMode tar_archive_get_mode_for_path(const char* path);

// Sets (or with null clears) the filter that tar_archive_unpack_to asks about every entry.
void tar_archive_set_file_callback(TarArchive* archive, TarArchiveNameFilterCb callback, void* context);

// Extracts every entry under the directory `destination`, which must exist. Directory entries are created
// (existing ones are kept); file entries are written with create-always after `converter` (may be null) has
// rewritten their names; other entry types are skipped with a warning. An entry whose name is absolute or
// has a ".." component stops the unpacking, as do damaged archives and failing file operations: the
// result is then false, and what was extracted before stays.
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter);

// Adds the contents of the directory `fs_full_path`, recursively, under `path_prefix` inside the archive
// (an empty prefix puts the entries at the archive's top). False at the first failure.
bool tar_archive_add_dir(TarArchive* archive, const char* fs_full_path, const char* path_prefix);

// Adds the file `fs_file_path` as `archive_fname`; exactly `file_size` bytes of it are stored.
bool tar_archive_add_file(TarArchive* archive, const char* fs_file_path, const char* archive_fname,
                          uint64_t file_size);

// The pieces of the two calls above, for callers that produce entries themselves: a directory header; or a
// file header, its data in any number of blocks (at most data_len bytes in all) and the end of its data.
bool tar_archive_dir_add_element(TarArchive* archive, const char* dirpath);
bool tar_archive_file_add_header(TarArchive* archive, const char* path, uint64_t data_len);
bool tar_archive_file_add_data_block(TarArchive* archive, const uint8_t* data_block, size_t block_len);
bool tar_archive_file_finalize(TarArchive* archive);

// Writes the end of the archive. Nothing can be added afterwards.
bool tar_archive_finalize(TarArchive* archive);

// The calls that add to an archive give false (and log why) unless it was opened with TarOpenModeWrite:
// a compressed archive can only be read. Likewise tar_archive_unpack_to needs a read mode.

#ifdef __cplusplus
}
#endif
