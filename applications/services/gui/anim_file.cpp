// SPDX-License-Identifier: Apache-2.0
#include "anim_file.h"

#include "core/log.h"

#include <stddef.h>

// The tag matches the one the player logs under.
#define TAG "AnimImage"

namespace {

// The value is assembled from the least significant byte up. For example, the bytes 01 02 00 00
// give 513.
uint32_t read_u32_le(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The fields are 32-bit on the wire and printed as the device's 32-bit long does.
long as_long(uint32_t value) {
    // Bits are reinterpreted as signed 32-bit and then widened. So 0xFFFFFFFF prints as -1 even
    // where long is 64 bits.
    return static_cast<long>(static_cast<int32_t>(value));
}

} // namespace

// The seven fields sit at offsets 0, 4, … 24, which fills the 28 header bytes. Nothing is checked
// here.
void anim_file_header_decode(const uint8_t bytes[ANIM_FILE_HEADER_SIZE], AnimFileHeader* out) {
    out->magic = read_u32_le(bytes + 0);
    out->format_version = read_u32_le(bytes + 4);
    out->fps = read_u32_le(bytes + 8);
    out->bytes_per_pixel = read_u32_le(bytes + 12);
    out->width = read_u32_le(bytes + 16);
    out->height = read_u32_le(bytes + 20);
    out->frame_count = read_u32_le(bytes + 24);
}

uint64_t anim_file_frame_size(const AnimFileHeader* header) {
    // Three 32-bit factors can exceed 64 bits; such a header saturates (and fails the dimension check).
    const unsigned __int128 size =
        static_cast<unsigned __int128>(static_cast<uint64_t>(header->width) * header->height) *
        header->bytes_per_pixel;
    return size > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(size);
}

uint64_t anim_file_expected_size(const AnimFileHeader* header) {
    // The frame count times a frame size that may be saturated can pass 64 bits, so the sum is
    // formed in 128 bits and clamped. For example, ten frames of 72 × 16 × 3 = 3456 bytes give 28
    // + 34560 = 34588.
    const unsigned __int128 size =
        ANIM_FILE_HEADER_SIZE +
        static_cast<unsigned __int128>(header->frame_count) * anim_file_frame_size(header);
    return size > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(size);
}

uint64_t anim_file_frame_offset(uint32_t frame_size, uint32_t index) {
    // The product is taken in 64 bits, so any 32-bit index and frame size give an exact offset.
    return ANIM_FILE_HEADER_SIZE + static_cast<uint64_t>(index) * frame_size;
}

bool anim_file_header_validate(const AnimFileHeader* header, uint64_t file_size) {
    // Checks run in a fixed order and return at the first failure, so only that failure is logged.
    if (header->magic != ANIM_FILE_MAGIC) {
        KIVO_LOG_E(TAG, "Invalid magic num: %ld", as_long(header->magic));
        return false;
    }
    if (header->format_version != ANIM_FILE_FORMAT_VERSION) {
        KIVO_LOG_E(TAG, "Invalid  format version: %ld", as_long(header->format_version));
        return false;
    }
    if (header->fps > ANIM_FILE_MAX_FPS) {
        KIVO_LOG_E(TAG, "Unsupported fps: %ld. Must be less than %d", as_long(header->fps),
                   static_cast<int>(ANIM_FILE_MAX_FPS));
        return false;
    }
    // Only 3 and 1 pass.
    if (header->bytes_per_pixel != 3 && header->bytes_per_pixel != 1) {
        KIVO_LOG_E(TAG, "Unsupported bytes per pixel: %lu. Must be 3 (RGB888) or 1 (L8)",
                   static_cast<unsigned long>(header->bytes_per_pixel));
        return false;
    }
    // A zero side or zero frame count fails here. A frame size saturated at UINT64_MAX fails the
    // size bound too.
    if (header->width == 0 || header->height == 0 || header->frame_count == 0 ||
        header->width > ANIM_FILE_MAX_DIMENSION || header->height > ANIM_FILE_MAX_DIMENSION ||
        anim_file_frame_size(header) > ANIM_FILE_MAX_FRAME_SIZE) {
        KIVO_LOG_E(TAG, "Unsupported dimensions: %lux%lu, %lu frames",
                   static_cast<unsigned long>(header->width), static_cast<unsigned long>(header->height),
                   static_cast<unsigned long>(header->frame_count));
        return false;
    }
    const uint64_t expected = anim_file_expected_size(header);
    // The file must be exactly as long as the header promises. Trailing bytes fail just as missing
    // ones do.
    if (file_size != expected) {
        KIVO_LOG_E(TAG, "Frames: %ld, BPP: %ld, Width: %ld, Height: %ld", as_long(header->frame_count),
                   as_long(header->bytes_per_pixel), as_long(header->width), as_long(header->height));
        KIVO_LOG_E(TAG, "Incorrect file size: %zu. Expected size: %zu", static_cast<size_t>(file_size),
                   static_cast<size_t>(expected));
        return false;
    }
    return true;
}
