// SPDX-License-Identifier: Apache-2.0
#include "graphics/fs.h"
#include "graphics/image_dsc.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

// Loads images from the file system in a binary format: a fixed-size header followed by the pixel
// data. gfx_bin_header_parse checks the header fields against the format's rules and against the
// file size. gfx_bin_load opens the file, measures it, reads and parses the header, allocates one
// block for the data, reads the data into it and fills a descriptor pointing into that block,
// which the caller then owns. Every failure logs the path and a reason and returns false with no
// block left allocated.
#define TAG "GfxImage"

namespace {

uint16_t read_u16(const uint8_t* p) {
    // Header fields are little-endian: byte 0 is the low byte.
    return static_cast<uint16_t>(p[0] | (p[1] << 8u));
}

bool fail(const char** reason, const char* text) {
    // Records the reason only when the caller asked for it, and returns false so callers can
    // return it directly.
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

// Formats whose pixels carry alpha (a premultiplied flag means something for them).
bool has_alpha(GfxColorFormat cf) {
    switch (cf) {
    case GfxColorFormatI1:
    case GfxColorFormatI2:
    case GfxColorFormatI4:
    case GfxColorFormatI8:
    case GfxColorFormatArgb8888:
    case GfxColorFormatArgb8565:
    case GfxColorFormatRgb565A8:
    case GfxColorFormatAl88:
        return true;
    default:
        return false;
    }
}

// Headroom the heap keeps after an image was loaded, so a large picture cannot starve the rest of the
// system (a failed allocation is fatal).
constexpr uint64_t kHeapReserve = 4096;

} // namespace

bool gfx_bin_header_parse(const uint8_t header[12], uint64_t file_size, GfxBinHeader* out,
                          const char** reason) {
    kivo_check(header != nullptr && out != nullptr);
    // The size is checked first so a short file is reported as such before its bytes are read as
    // fields.
    if (file_size < GFX_BIN_HEADER_SIZE) {
        return fail(reason, "file shorter than the header");
    }
    if (header[0] != GFX_BIN_MAGIC) {
        return fail(reason, "bad magic");
    }
    const GfxColorFormat cf = static_cast<GfxColorFormat>(header[1]);
    if (gfx_color_format_bpp(cf) == 0) {
        return fail(reason, "unsupported colour format");
    }
    const uint16_t flags = read_u16(header + 2);
    const uint16_t w = read_u16(header + 4);
    const uint16_t h = read_u16(header + 6);
    const uint16_t stride = read_u16(header + 8);
    if ((flags & GFX_BIN_FLAG_COMPRESSED) != 0) {
        return fail(reason, "compressed images are not supported");
    }
    // Among formats with alpha only ARGB8888 accepts the premultiplied flag; for formats without
    // alpha the flag passes and is ignored.
    if ((flags & GFX_BIN_FLAG_PREMULTIPLIED) != 0 && has_alpha(cf) && cf != GfxColorFormatArgb8888) {
        return fail(reason, "premultiplied alpha is supported with ARGB8888 only");
    }
    if (w == 0 || h == 0) {
        return fail(reason, "zero width or height");
    }
    if (w > GFX_BIN_MAX_DIMENSION || h > GFX_BIN_MAX_DIMENSION) {
        return fail(reason, "width or height too large");
    }
    // Each row must hold w pixels: at 4 bits a pixel and w 5, at least 3 bytes.
    if (stride < gfx_color_format_min_stride(cf, w)) {
        return fail(reason, "stride smaller than a row");
    }
    // In 64 bits so a large stride times height cannot wrap; the header promises the palette plus
    // h full rows, e.g. for I4 64 palette bytes plus stride × h.
    const uint64_t needed = GFX_BIN_HEADER_SIZE + gfx_color_format_data_size(cf, h, stride);
    if (needed > file_size) {
        return fail(reason, "file shorter than its header promises");
    }
    *out = {cf, flags, w, h, stride};
    return true;
}

bool gfx_bin_load(const char* path, GfxImageDsc* dsc, void** block) {
    kivo_check(path != nullptr && dsc != nullptr && block != nullptr);
    GfxFsFile file = {};
    // Any open failure ends the load at once; there is nothing to close yet.
    if (gfx_fs_open(&file, path, GfxFsModeRead) != GfxFsOk) {
        kivo_log_print_format(KivoLogLevelWarn, TAG, "Cannot open %s", path);
        return false;
    }

    const char* reason = nullptr;
    uint32_t file_size = 0;
    uint8_t header_bytes[GFX_BIN_HEADER_SIZE] = {};
    uint32_t got = 0;
    GfxBinHeader header = {};
    uint8_t* data = nullptr;
    uint32_t data_size = 0;
    bool header_refused = false;
    // The chain stops at the first failing step, leaving reason set and data null; the file is
    // closed below on every path.
    if (gfx_fs_size(&file, &file_size) != GfxFsOk) {
        reason = "cannot read the file size";
    } else if (gfx_fs_read(&file, header_bytes, sizeof(header_bytes), &got) != GfxFsOk ||
               got != sizeof(header_bytes)) {
        reason = "file shorter than the header";
    } else if (!gfx_bin_header_parse(header_bytes, file_size, &header, &reason)) {
        header_refused = true;
    } else {
        // The parse bounds this by the file size, which fits in 32 bits.
        data_size = static_cast<uint32_t>(gfx_color_format_data_size(header.cf, header.h, header.stride));
        // Refused when the data plus the 4096-byte reserve does not fit the largest free block, so
        // the allocation below is not attempted.
        if (static_cast<uint64_t>(data_size) + kHeapReserve > memmgr_heap_get_max_free_block()) {
            reason = "not enough memory";
        } else {
            data = static_cast<uint8_t*>(kivo_malloc(data_size));
            // Reading fewer bytes than the header promised frees the block, so no partial image is
            // returned.
            if (gfx_fs_read(&file, data, data_size, &got) != GfxFsOk || got != data_size) {
                reason = "short read";
                kivo_free(data);
                data = nullptr;
            }
        }
    }
    (void)gfx_fs_close(&file); // read-only: nothing to lose on a failed close

    // data is null exactly when a step failed; header_refused picks the message that also shows
    // the format byte.
    if (data == nullptr) {
        if (header_refused) {
            // The format byte helps whoever made the file.
            kivo_log_print_format(KivoLogLevelWarn, TAG, "Invalid image %s: %s (colour format 0x%02X)", path,
                                  reason, header_bytes[1]);
        } else {
            kivo_log_print_format(KivoLogLevelWarn, TAG, "Invalid image %s: %s", path, reason);
        }
        return false;
    }
    GfxColorFormat cf = header.cf;
    // The premultiplied flag becomes its own colour format so pixel reads know to undo it; for any
    // other format the flag is dropped.
    if (cf == GfxColorFormatArgb8888 && (header.flags & GFX_BIN_FLAG_PREMULTIPLIED) != 0) {
        cf = GfxColorFormatArgb8888Premultiplied;
    }
    *dsc = {cf, header.w, header.h, header.stride, data, data_size};
    *block = data;
    return true;
}
