// SPDX-License-Identifier: Apache-2.0
#pragma once

// The ".anim" frame animation file: a 28-byte little-endian header followed by the frames, each frame
// width × height × bytes_per_pixel bytes, row by row, top row first, without padding. RGB888 pixels are
// bytes blue, green, red; L8 pixels one luminance byte. Frame i starts at 28 + i × frame size.
//
// Files come from users: every header field is checked before anything is allocated or read, and all size
// arithmetic is 64-bit.

#include <stdbool.h>
#include <stdint.h>

#define ANIM_FILE_HEADER_SIZE 28u
#define ANIM_FILE_MAGIC 105u
#define ANIM_FILE_FORMAT_VERSION 0u
#define ANIM_FILE_MAX_FPS 100u
// Bounds that keep one frame buffer affordable and every frame offset inside 32 bits.
#define ANIM_FILE_MAX_DIMENSION 1024u
#define ANIM_FILE_MAX_FRAME_SIZE 65536u

struct AnimFileHeader {
    uint32_t magic;
    uint32_t format_version;
    uint32_t fps;             // frames per second, 0 to 100
    uint32_t bytes_per_pixel; // 3 (RGB888) or 1 (L8)
    uint32_t width;           // pixels
    uint32_t height;          // pixels
    uint32_t frame_count;
};

// Reads the seven little-endian fields.
void anim_file_header_decode(const uint8_t bytes[ANIM_FILE_HEADER_SIZE], AnimFileHeader* out);

// Checks the header against the file's size and logs the first failure at error level with the tag
// "AnimImage": magic, format version, fps, bytes per pixel, dimensions (width, height and frame count not 0,
// width and height at most ANIM_FILE_MAX_DIMENSION, a frame at most ANIM_FILE_MAX_FRAME_SIZE bytes), then
// the exact file size (the field values and the two sizes). "Corrupt or invalid file" is the caller's line.
bool anim_file_header_validate(const AnimFileHeader* header, uint64_t file_size);

// Bytes of one frame (64-bit, no overflow for any header).
uint64_t anim_file_frame_size(const AnimFileHeader* header);
// The file size the header promises: 28 + frame_count × frame size.
uint64_t anim_file_expected_size(const AnimFileHeader* header);
// Byte offset of frame `index`: 28 + index × frame_size.
uint64_t anim_file_frame_offset(uint32_t frame_size, uint32_t index);
