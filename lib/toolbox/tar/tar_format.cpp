// SPDX-License-Identifier: Apache-2.0
// The tar format through libarchive's callback interfaces. libarchive keeps its own state on the host heap;
// everything it reads or writes passes through the caller's callbacks.
#include "tar_format.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <archive.h>
#include <archive_entry.h>

#include <errno.h>

struct TarFormat {
    struct archive* archive;
    bool writer;
    bool finalized;
    TarFormatReadCallback read_cb;
    TarFormatSkipCallback skip_cb;
    TarFormatWriteCallback write_cb;
    void* context;
    uint8_t* read_buffer; // what the last read callback handed to libarchive
};

namespace {

// Bytes asked of the read callback at a time: one refill of the card reads or of the decoder.
constexpr size_t kReadChunk = 16384;

constexpr mode_t kFilePermissions = 0644;
constexpr mode_t kDirPermissions = 0755;

la_ssize_t read_callback(struct archive* archive, void* client_data, const void** buffer) {
    auto* tar = static_cast<TarFormat*>(client_data);
    const int32_t got = tar->read_cb(tar->context, tar->read_buffer, kReadChunk);
    if (got < 0 || static_cast<size_t>(got) > kReadChunk) {
        archive_set_error(archive, EIO, "archive read failed");
        return ARCHIVE_FATAL;
    }
    *buffer = tar->read_buffer;
    return got;
}

la_int64_t skip_callback(struct archive* archive, void* client_data, la_int64_t request) {
    auto* tar = static_cast<TarFormat*>(client_data);
    if (request <= 0) {
        return 0;
    }
    const int64_t skipped = tar->skip_cb(tar->context, static_cast<uint64_t>(request));
    if (skipped < 0 || skipped > request) {
        archive_set_error(archive, EIO, "archive seek failed");
        return ARCHIVE_FATAL;
    }
    return skipped;
}

la_ssize_t write_callback(struct archive* archive, void* client_data, const void* buffer, size_t length) {
    auto* tar = static_cast<TarFormat*>(client_data);
    if (!tar->write_cb(tar->context, static_cast<const uint8_t*>(buffer), length)) {
        archive_set_error(archive, EIO, "archive write failed");
        return ARCHIVE_FATAL;
    }
    return static_cast<la_ssize_t>(length);
}

TarFormat* tar_format_new(bool writer, void* context) {
    auto* tar = static_cast<TarFormat*>(kivo_malloc(sizeof(TarFormat)));
    tar->writer = writer;
    tar->context = context;
    tar->archive = writer ? archive_write_new() : archive_read_new();
    kivo_check(tar->archive, "libarchive out of memory");
    return tar;
}

// Writing into a finalized archive is refused here, before libarchive's own state checks see it.
bool writable(TarFormat* tar) {
    kivo_check(tar && tar->writer);
    if (tar->finalized) {
        archive_set_error(tar->archive, EINVAL, "the archive is already finalized");
        return false;
    }
    return true;
}

bool write_header(TarFormat* tar, const char* name, mode_t type, mode_t permissions, uint64_t size) {
    kivo_check(name);
    if (!writable(tar)) {
        return false;
    }
    struct archive_entry* entry = archive_entry_new();
    kivo_check(entry, "libarchive out of memory");
    archive_entry_set_pathname(entry, name);
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, permissions);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    // The card keeps no per-file times worth recording; a fixed time keeps archives reproducible.
    archive_entry_set_mtime(entry, 0, 0);
    const bool written = archive_write_header(tar->archive, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    return written;
}

} // namespace

TarFormat* tar_format_open_read(TarFormatReadCallback read_cb, TarFormatSkipCallback skip_cb, void* context) {
    kivo_check(read_cb);
    TarFormat* tar = tar_format_new(false, context);
    tar->read_cb = read_cb;
    tar->skip_cb = skip_cb;
    tar->read_buffer = static_cast<uint8_t*>(kivo_malloc(kReadChunk));
    // Plain tar only (ustar, GNU and pax variants); compressed input is decoded by the caller.
    archive_read_support_format_tar(tar->archive);
    archive_read_set_callback_data(tar->archive, tar);
    archive_read_set_read_callback(tar->archive, read_callback);
    if (skip_cb != nullptr) {
        archive_read_set_skip_callback(tar->archive, skip_callback);
    }
    if (archive_read_open1(tar->archive) != ARCHIVE_OK) {
        tar_format_close(tar);
        return nullptr;
    }
    return tar;
}

TarFormat* tar_format_open_write(TarFormatWriteCallback write_cb, void* context) {
    kivo_check(write_cb);
    TarFormat* tar = tar_format_new(true, context);
    tar->write_cb = write_cb;
    archive_write_set_format_ustar(tar->archive);
    archive_write_add_filter_none(tar->archive);
    // The archive ends right after its end-of-archive marker instead of being padded to a whole record.
    archive_write_set_bytes_in_last_block(tar->archive, 1);
    if (archive_write_open(tar->archive, tar, nullptr, write_callback, nullptr) != ARCHIVE_OK) {
        tar_format_close(tar);
        return nullptr;
    }
    return tar;
}

void tar_format_close(TarFormat* tar) {
    kivo_check(tar);
    if (tar->writer) {
        if (!tar->finalized) {
            (void)archive_write_fail(tar->archive); // so that freeing does not close the archive cleanly
        }
        archive_write_free(tar->archive);
    } else {
        archive_read_free(tar->archive);
    }
    kivo_free(tar->read_buffer);
    kivo_free(tar);
}

TarFormatResult tar_format_next_header(TarFormat* tar, TarEntry* entry) {
    kivo_check(tar && !tar->writer);
    kivo_check(entry);
    struct archive_entry* header = nullptr;
    const int result = archive_read_next_header(tar->archive, &header);
    if (result == ARCHIVE_EOF) {
        return TarFormatEnd;
    }
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        return TarFormatError;
    }
    entry->name = archive_entry_pathname(header);
    if (entry->name == nullptr) {
        archive_set_error(tar->archive, EINVAL, "entry without a name");
        return TarFormatError;
    }
    const mode_t type = archive_entry_filetype(header);
    if (type == AE_IFDIR) {
        entry->type = TarEntryTypeDirectory;
    } else if (type == AE_IFREG && archive_entry_hardlink(header) == nullptr) {
        entry->type = TarEntryTypeFile;
    } else {
        // A hard link is reported as a regular file that carries a link target and no data.
        entry->type = TarEntryTypeOther;
    }
    const la_int64_t size = archive_entry_size(header);
    entry->size = entry->type == TarEntryTypeFile && size > 0 ? static_cast<uint64_t>(size) : 0;
    return TarFormatOk;
}

int32_t tar_format_read_data(TarFormat* tar, uint8_t* buffer, size_t size) {
    kivo_check(tar && !tar->writer);
    kivo_check(buffer && size <= INT32_MAX);
    const la_ssize_t got = archive_read_data(tar->archive, buffer, size);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

bool tar_format_write_file_header(TarFormat* tar, const char* name, uint64_t size) {
    return write_header(tar, name, AE_IFREG, kFilePermissions, size);
}

bool tar_format_write_dir_header(TarFormat* tar, const char* name) {
    return write_header(tar, name, AE_IFDIR, kDirPermissions, 0);
}

bool tar_format_write_data(TarFormat* tar, const uint8_t* data, size_t size) {
    kivo_check(data || size == 0);
    if (!writable(tar)) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    // The ustar writer cuts data beyond the size of the header and reports the shorter count.
    const la_ssize_t written = archive_write_data(tar->archive, data, size);
    if (written >= 0 && written < static_cast<la_ssize_t>(size)) {
        archive_set_error(tar->archive, EINVAL, "more data than the header announced");
    }
    return written == static_cast<la_ssize_t>(size);
}

bool tar_format_finish_entry(TarFormat* tar) {
    return writable(tar) && archive_write_finish_entry(tar->archive) == ARCHIVE_OK;
}

bool tar_format_finalize(TarFormat* tar) {
    if (!writable(tar)) {
        return false;
    }
    tar->finalized = true;
    return archive_write_close(tar->archive) == ARCHIVE_OK;
}

const char* tar_format_error_text(TarFormat* tar) {
    kivo_check(tar);
    const char* text = archive_error_string(tar->archive);
    return text ? text : "no details";
}
