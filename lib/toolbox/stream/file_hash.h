// SPDX-License-Identifier: Apache-2.0
#pragma once

// Checksums of files on the card: CRC-32 of an open file, MD5 and SHA-256 of a file given by its path.
//
// Misuse is fatal: a null file, path or output crashes with a check. Any thread except an interrupt
// handler; every call blocks on the storage service.

#include "filesystem_api_defines.h"

#include "core/kivo_string.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_DIGEST_SIZE 16
#define SHA256_DIGEST_SIZE 32

// Told how far a checksum has come: `progress` is the percentage of the file read so far (0 to 100).
typedef void (*FileCrc32Callback)(uint8_t progress, void* context);

// The standard CRC-32 (see crc32.h) of the whole of the open file `file`: it is read from its start in
// 512-byte pieces and `progress_cb` (may be null) is called after each piece. Reading stops at the first
// short read; a read error is left in the handle (storage_file_get_error), so check it when it matters.
uint32_t crc32_calc_file(File* file, FileCrc32Callback progress_cb, void* context);

// The digest of the file at `path`. `file` is a closed handle: it is opened for reading, read in pieces
// and closed again. False when the open or a read fails; `file_error` (may be null) then holds the file's
// error, FSE_OK on success.
bool md5_calc_file(File* file, const char* path, uint8_t output[MD5_DIGEST_SIZE], FS_Error* file_error);
bool sha256_calc_file(File* file, const char* path, uint8_t output[SHA256_DIGEST_SIZE], FS_Error* file_error);

// As above, with the digest written into `output` as lowercase hexadecimal digits (32 for MD5, 64 for
// SHA-256). On failure `output` is left unchanged.
bool md5_string_calc_file(File* file, const char* path, KivoString* output, FS_Error* file_error);
bool sha256_string_calc_file(File* file, const char* path, KivoString* output, FS_Error* file_error);

#ifdef __cplusplus
}
#endif
