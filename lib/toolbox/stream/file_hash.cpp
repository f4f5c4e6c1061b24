// SPDX-License-Identifier: Apache-2.0
#include "file_hash.h"

#include "crc32.h"
#include "storage.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <openssl/evp.h>

namespace {

// Read sizes per checksum; each call holds one heap buffer of this size while it reads.
constexpr size_t kCrc32Piece = 512;
constexpr size_t kMd5Piece = 4096;
constexpr size_t kSha256Piece = 32768;

// Opens `path`, feeds it through the digest in `piece`-byte reads and closes it again.
bool digest_file(File* file, const char* path, const EVP_MD* type, size_t piece, uint8_t* output,
                 FS_Error* file_error) {
    kivo_check(file && path && output);
    FS_Error error = FSE_OK;
    bool result = false;
    if (storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        auto* buffer = static_cast<uint8_t*>(kivo_malloc(piece));
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        kivo_check(context && EVP_DigestInit_ex(context, type, nullptr) == 1, "digest unavailable");
        while (true) {
            const size_t read = storage_file_read(file, buffer, piece);
            // The error is taken after every read, before the bytes are hashed, so a failed read
            // ends the digest with false and no output.
            error = storage_file_get_error(file);
            if (error != FSE_OK) {
                break;
            }
            kivo_check(EVP_DigestUpdate(context, buffer, read) == 1);
            // A short read without an error is the end of the file.
            if (read < piece) {
                unsigned int size = 0;
                // EVP_DigestFinal_ex writes the whole digest, 16 bytes for MD5 and 32 for SHA-256,
                // which the output arrays are sized for.
                kivo_check(EVP_DigestFinal_ex(context, output, &size) == 1);
                result = true;
                break;
            }
        }
        EVP_MD_CTX_free(context);
        kivo_free(buffer);
    } else {
        error = storage_file_get_error(file);
    }
    // The handle is closed (or released after a failed open) in every case; its error is taken first.
    (void)storage_file_close(file);
    if (file_error != nullptr) {
        *file_error = error;
    }
    return result;
}

void hex_digest(const uint8_t* digest, size_t size, KivoString* output) {
    // Reset first, then two lowercase hex digits per byte are appended, so 16 bytes give 32
    // characters.
    kivo_string_reset(output);
    for (size_t i = 0; i < size; ++i) {
        kivo_string_cat_printf(output, "%02x", digest[i]);
    }
}

} // namespace

uint32_t crc32_calc_file(File* file, FileCrc32Callback progress_cb, void* context) {
    kivo_check(file);
    const uint64_t size = storage_file_size(file);
    // The CRC always covers the file from its start, whatever the handle's position was; a failed
    // seek gives 0.
    if (!storage_file_seek(file, 0, true)) {
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(kivo_malloc(kCrc32Piece));
    uint32_t crc = 0;
    uint64_t done = 0;
    while (true) {
        const size_t read = storage_file_read(file, buffer, kCrc32Piece);
        if (read == 0) {
            break;
        }
        // Each piece is chained onto the CRC of the pieces before it, starting from 0.
        crc = crc32_calc_buffer(crc, buffer, read);
        done += read;
        if (progress_cb != nullptr) {
            // Percent of the size taken before reading: size 1000 after 512 bytes gives 51. A size
            // of 0 is guarded against division, and reading past the size is held at 100.
            const uint64_t percent = size == 0 || done >= size ? 100 : done * 100 / size;
            progress_cb(static_cast<uint8_t>(percent), context);
        }
        // A short read ends the loop without checking the error, which stays in the handle.
        if (read < kCrc32Piece) {
            break;
        }
    }
    kivo_free(buffer);
    return crc;
}

bool md5_calc_file(File* file, const char* path, uint8_t output[MD5_DIGEST_SIZE], FS_Error* file_error) {
    // MD5 and SHA-256 differ only in the digest type and read size handed to the shared reader.
    return digest_file(file, path, EVP_md5(), kMd5Piece, output, file_error);
}

bool sha256_calc_file(File* file, const char* path, uint8_t output[SHA256_DIGEST_SIZE],
                      FS_Error* file_error) {
    return digest_file(file, path, EVP_sha256(), kSha256Piece, output, file_error);
}

bool md5_string_calc_file(File* file, const char* path, KivoString* output, FS_Error* file_error) {
    kivo_check(output);
    uint8_t digest[MD5_DIGEST_SIZE];
    if (!md5_calc_file(file, path, digest, file_error)) {
        return false;
    }
    // The hex form is written only after a successful digest, so `output` is untouched on failure.
    hex_digest(digest, sizeof(digest), output);
    return true;
}

bool sha256_string_calc_file(File* file, const char* path, KivoString* output, FS_Error* file_error) {
    kivo_check(output);
    uint8_t digest[SHA256_DIGEST_SIZE];
    if (!sha256_calc_file(file, path, digest, file_error)) {
        return false;
    }
    hex_digest(digest, sizeof(digest), output);
    return true;
}
