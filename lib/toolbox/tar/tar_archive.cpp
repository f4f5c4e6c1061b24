// SPDX-License-Identifier: Apache-2.0
#include "tar_archive.h"

#include "tar_format.h"

#include "compress.h"
#include "path.h"
#include "storage.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <string.h>

// Log tag for every message in this file.
#define TAG "TarArch"

// stream, tar and decoder are owned while open and released together by close_archive; storage is
// only borrowed and is never freed here.
struct TarArchive {
    Storage* storage;
    File* stream;   // the archive file while the archive is open
    TarFormat* tar; // the tar state while the archive is open
    // Set on each open and read by is_open_for; close_archive does not reset it, so is_open_for
    // checks tar before trusting it.
    TarOpenMode mode;
    CompressStreamDecoder* decoder; // between the file and the tar reader in TarOpenModeReadHeatshrink
    // Called once per entry by unpack_entry with the raw entry name; a false return skips the
    // entry without stopping the unpacking.
    TarArchiveNameFilterCb unpack_cb;
    void* unpack_cb_context;
};

namespace {

// File data moves through the card in pieces of this size, both ways.
constexpr size_t kFileBlockSize = 16384;
// The heatshrink decoder's input buffer size, passed in its config.
constexpr uint16_t kDecoderInputSize = 16384;
// A file may still be held by the service for a moment after its last user let go of it.
constexpr int kOpenTries = 10;
// With 10 tries, 25 ms apart, a busy path is given up after at most 9 waits, about 225 ms.
constexpr uint32_t kOpenRetryDelayMs = 25;
// A directory entry's name with its terminator.
constexpr uint16_t kNameBufferSize = 256;

// Returns the bytes read (0 at the end of the file), or -1 once the file reports an error, so a
// read error is told apart from the end.
int32_t file_read_callback(void* context, uint8_t* buffer, size_t size) {
    File* file = static_cast<File*>(context);
    const size_t got = storage_file_read(file, buffer, size);
    if (storage_file_get_error(file) != FSE_OK) {
        return -1;
    }
    return static_cast<int32_t>(got);
}

// Seeks forward by size, clamped to the end of the file, and returns how far it moved. For
// example, at position 100 with an end of 1000, a skip of 5000 seeks to 1000 and returns 900; at
// or past the end it returns 0.
int64_t file_skip_callback(void* context, uint64_t size) {
    File* file = static_cast<File*>(context);
    const uint64_t position = storage_file_tell(file);
    const uint64_t end = storage_file_size(file);
    if (position >= end) {
        return 0;
    }
    const uint64_t target = size < end - position ? position + size : end;
    if (target > UINT32_MAX) {
        return 0; // beyond what a seek can express: the reader reads through instead
    }
    if (!storage_file_seek(file, static_cast<uint32_t>(target), true)) {
        return -1;
    }
    return static_cast<int64_t>(target - position);
}

// A partial write counts as failure.
bool file_write_callback(void* context, const uint8_t* data, size_t size) {
    File* file = static_cast<File*>(context);
    return storage_file_write(file, data, size) == size;
}

// Returns size when the decoder filled the whole buffer, -1 on a file error, and otherwise the
// bytes produced before the stream ended. For example, if tell was 2000 before the call and reads
// 2300 after it, 300 bytes are returned for a 512-byte request.
int32_t decoded_read_callback(void* context, uint8_t* buffer, size_t size) {
    auto* archive = static_cast<TarArchive*>(context);
    const size_t before = compress_stream_decoder_tell(archive->decoder);
    if (compress_stream_decoder_read(archive->decoder, buffer, size)) {
        return static_cast<int32_t>(size);
    }
    if (storage_file_get_error(archive->stream) != FSE_OK) {
        return -1;
    }
    // The compressed stream has ended. Were it damaged instead, the tar reader finds the archive cut short.
    return static_cast<int32_t>(compress_stream_decoder_tell(archive->decoder) - before);
}

// Never the waiting open: the path may be held by a handle that only this thread would release (an entry
// naming the archive being read, the archive being written inside the folder being added), or by another
// thread for as long as it likes. A path still held after the last try fails the entry.
bool open_with_retries(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    int tries_left = kOpenTries;
    while (true) {
        if (storage_file_try_open(file, path, access_mode, open_mode)) {
            return true;
        }
        (void)storage_file_close(file); // a failed open still holds the service's entry for the handle
        --tries_left;
        // The count logged is the number of tries left, so the last failure logs 0.
        KIVO_LOG_W(TAG, "Failed to open '%s', reties: %d", path, tries_left);
        if (tries_left == 0) {
            return false;
        }
        // The delay comes only between tries, never after the last one.
        kivo_delay_ms(kOpenRetryDelayMs);
    }
}

// Releases the tar state first, then the decoder, then the file, the reverse of the order they
// feed one another. Each pointer is nulled, so a second call does nothing.
void close_archive(TarArchive* archive) {
    if (archive->tar != nullptr) {
        tar_format_close(archive->tar);
        archive->tar = nullptr;
    }
    if (archive->decoder != nullptr) {
        compress_stream_decoder_free(archive->decoder);
        archive->decoder = nullptr;
    }
    if (archive->stream != nullptr) {
        storage_file_free(archive->stream);
        archive->stream = nullptr;
    }
}

// Reads the stream header from the start of the file; a file shorter than the header passes its
// real byte count to the parser, which rejects it. The decoder then reads the rest of the file
// through file_read_callback.
bool open_compressed(TarArchive* archive, const char* path) {
    uint8_t bytes[sizeof(HeatshrinkStreamHeader)];
    const size_t got = storage_file_read(archive->stream, bytes, sizeof(bytes));
    HeatshrinkStreamHeader header;
    if (!heatshrink_stream_header_parse(bytes, got, &header)) {
        KIVO_LOG_E(TAG, "'%s' is not a compressed archive or uses unsupported parameters", path);
        return false;
    }
    // The window and lookahead come from the file's own header, so any archive whose parameters
    // the parser accepts can be decoded.
    const CompressConfigHeatshrink config = {header.window_sz2, header.lookahead_sz2, kDecoderInputSize};
    archive->decoder =
        compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, file_read_callback, archive->stream);
    return archive->decoder != nullptr;
}

// TarOpenModeWrite counts as writing and both read modes count as reading; with no tar state open,
// either request fails and is logged.
bool is_open_for(const TarArchive* archive, bool writing) {
    if (archive->tar != nullptr && (archive->mode == TarOpenModeWrite) == writing) {
        return true;
    }
    KIVO_LOG_E(TAG, writing ? "Archive is not open for writing" : "Archive is not open for reading");
    return false;
}

// out = directory without trailing "/" + "/" + name; the name is kept as it is (no trimming).
void join_path(KivoString* out, const char* directory, const char* name) {
    // For example, directory "/ext/dst/" and name "a/b" give "/ext/dst/a/b".
    kivo_string_set_str(out, directory);
    path_cleanup(out);
    kivo_string_push_back(out, '/');
    kivo_string_cat_str(out, name);
}

enum class EntryName {
    Safe,
    Empty,  // only "." components: the destination itself
    Unsafe, // absolute, or has a ".." component
};

// Writes the entry's name relative to the destination to out, without empty and "." components.
EntryName relative_entry_name(const char* name, KivoString* out) {
    kivo_string_reset(out);
    if (name[0] == '/') {
        return EntryName::Unsafe;
    }
    const char* component = name;
    while (*component != '\0') {
        const char* slash = strchr(component, '/');
        const size_t length = slash != nullptr ? static_cast<size_t>(slash - component) : strlen(component);
        // Only an exact ".." is refused; names such as "..." or "..x" are kept as ordinary
        // components.
        if (length == 2 && component[0] == '.' && component[1] == '.') {
            return EntryName::Unsafe;
        }
        if (length > 0 && !(length == 1 && component[0] == '.')) {
            if (!kivo_string_empty(out)) {
                kivo_string_push_back(out, '/');
            }
            // "%.*s" copies exactly length bytes, because the component is not terminated at its
            // slash.
            kivo_string_cat_printf(out, "%.*s", static_cast<int>(length), component);
        }
        component += length;
        if (*component == '/') {
            ++component;
        }
    }
    return kivo_string_empty(out) ? EntryName::Empty : EntryName::Safe;
}

// State of one unpacking.
struct Unpacker {
    TarArchive* archive;
    const char* destination;
    TarArchiveNameConverter converter;
    KivoString* name; // relative to the destination
    KivoString* path; // on the card
    uint8_t* buffer;  // kFileBlockSize bytes
};

// A directory that already exists counts as success; FSE_EXIST is kept, and logged, only when a
// stat shows a non-directory there or the stat itself fails.
bool make_directory(Unpacker& unpacker) {
    const char* path = kivo_string_get_cstr(unpacker.path);
    FS_Error error = storage_common_mkdir(unpacker.archive->storage, path);
    if (error == FSE_EXIST) {
        FileInfo info;
        error = storage_common_stat(unpacker.archive->storage, path, &info);
        if (error == FSE_OK && !file_info_is_dir(&info)) {
            error = FSE_EXIST;
        }
    }
    if (error != FSE_OK) {
        KIVO_LOG_E(TAG, "Failed to create directory '%s': %s", path, storage_error_get_desc(error));
        return false;
    }
    return true;
}

// FSOM_CREATE_ALWAYS replaces any existing file. Data is copied piece by piece until the tar
// reader returns 0; comparing the total with entry.size catches an archive that ends inside this
// entry's data. The handle is freed on every path, including when the open fails.
bool extract_file(Unpacker& unpacker, const TarEntry& entry) {
    const char* path = kivo_string_get_cstr(unpacker.path);
    File* file = storage_file_alloc(unpacker.archive->storage);
    bool result = open_with_retries(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS);
    uint64_t written = 0;
    while (result) {
        const int32_t got = tar_format_read_data(unpacker.archive->tar, unpacker.buffer, kFileBlockSize);
        if (got < 0) {
            KIVO_LOG_E(TAG, "Failed to read '%s' from the archive: %s", entry.name,
                       tar_format_error_text(unpacker.archive->tar));
            result = false;
        } else if (got == 0) {
            break;
        } else if (storage_file_write(file, unpacker.buffer, static_cast<size_t>(got)) !=
                   static_cast<size_t>(got)) {
            KIVO_LOG_E(TAG, "Failed to write '%s': %s", path, storage_file_get_error_desc(file));
            result = false;
        } else {
            written += static_cast<uint64_t>(got);
        }
    }
    // Checked only when nothing else failed, so each failure is logged once.
    if (result && written != entry.size) {
        KIVO_LOG_E(TAG, "'%s' is cut short in the archive", entry.name);
        result = false;
    }
    storage_file_free(file);
    return result;
}

// Returning true moves on to the next entry, and false stops the whole unpacking. The filter sees
// the name exactly as it appears in the archive, before any checking or conversion.
bool unpack_entry(Unpacker& unpacker, const TarEntry& entry) {
    TarArchive* archive = unpacker.archive;
    const bool is_directory = entry.type == TarEntryTypeDirectory;
    if (archive->unpack_cb != nullptr &&
        !archive->unpack_cb(entry.name, is_directory, archive->unpack_cb_context)) {
        KIVO_LOG_W(TAG, "filter: skipping entry \"%s\"", entry.name);
        return true;
    }
    if (entry.type == TarEntryTypeOther) {
        KIVO_LOG_W(TAG, "not extracting unsupported type \"%s\"", entry.name);
        return true;
    }
    // A directory named "/" would be judged Unsafe below and stop the unpacking; it names only the
    // archive's root, so it is skipped.
    if (is_directory && strcmp(entry.name, "/") == 0) {
        return true;
    }
    EntryName checked = relative_entry_name(entry.name, unpacker.name);
    // The converter is applied only to file entries whose names already passed the check;
    // directories keep their checked names.
    if (checked == EntryName::Safe && !is_directory) {
        KIVO_LOG_D(TAG, "Extracting %u bytes to '%s'", static_cast<unsigned>(entry.size), entry.name);
        if (unpacker.converter != nullptr) {
            unpacker.converter(unpacker.name);
            // The converted name gets the same scrutiny as the archive's.
            KivoString* converted = kivo_string_alloc_set(unpacker.name);
            checked = relative_entry_name(kivo_string_get_cstr(converted), unpacker.name);
            kivo_string_free(converted);
        }
    }
    if (checked == EntryName::Unsafe) {
        // Extracting it could write outside the destination: the archive is not to be trusted further.
        KIVO_LOG_W(TAG, "Refusing entry \"%s\" outside the destination", entry.name);
        return false;
    }
    // An Empty name is the destination itself, so there is nothing to create, whether the entry is
    // a file or a directory.
    if (checked == EntryName::Empty) {
        return true;
    }
    // The card path is built only after every check has passed.
    join_path(unpacker.path, unpacker.destination, kivo_string_get_cstr(unpacker.name));
    return is_directory ? make_directory(unpacker) : extract_file(unpacker, entry);
}

} // namespace

TarArchive* tar_archive_alloc(Storage* storage) {
    kivo_check(storage);
    auto* archive = static_cast<TarArchive*>(kivo_malloc(sizeof(TarArchive)));
    archive->storage = storage;
    return archive;
}

// Any archive still open is closed before the object is freed.
void tar_archive_free(TarArchive* archive) {
    kivo_check(archive);
    close_archive(archive);
    kivo_free(archive);
}

// One archive at a time: opening again requires the previous one to be closed first. Writing
// creates or truncates the file; both read modes need an existing file. On any failure, everything
// allocated here is released, so the object can be opened again.
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    kivo_check(archive && path);
    kivo_check(archive->stream == nullptr, "archive already open");
    kivo_check(mode == TarOpenModeRead || mode == TarOpenModeWrite || mode == TarOpenModeReadHeatshrink);
    const bool writing = mode == TarOpenModeWrite;
    archive->mode = mode;
    archive->stream = storage_file_alloc(archive->storage);
    if (!storage_file_open(archive->stream, path, writing ? FSAM_WRITE : FSAM_READ,
                           writing ? FSOM_CREATE_ALWAYS : FSOM_OPEN_EXISTING)) {
        KIVO_LOG_E(TAG, "Failed to open '%s': %s", path, storage_file_get_error_desc(archive->stream));
        close_archive(archive);
        return false;
    }
    // If open_compressed fails, tar stays null and the cleanup below releases the file and any
    // decoder.
    if (mode == TarOpenModeReadHeatshrink) {
        if (open_compressed(archive, path)) {
            // Without a skip callback unwanted data is decoded and discarded: the stream only goes forward.
            archive->tar = tar_format_open_read(decoded_read_callback, nullptr, archive);
        }
    } else if (mode == TarOpenModeRead) {
        // The plain file gets a skip callback, so data the reader does not want is passed over by
        // seeking instead of reading.
        archive->tar = tar_format_open_read(file_read_callback, file_skip_callback, archive->stream);
    } else {
        archive->tar = tar_format_open_write(file_write_callback, archive->stream);
    }
    if (archive->tar == nullptr) {
        KIVO_LOG_E(TAG, "Failed to open archive '%s'", path);
        close_archive(archive);
        return false;
    }
    return true;
}

// Only the ".ths" extension selects the compressed reader; every other path gets the plain reader,
// and this never returns the write mode.
TarOpenMode tar_archive_get_mode_for_path(const char* path) {
    kivo_check(path);
    KivoString* text = kivo_string_alloc_set_str(path);
    // Longer than ".ths" fits, so a longer extension cut to size cannot pass for it.
    char extension[8] = "";
    path_extract_extension(text, extension, sizeof(extension));
    kivo_string_free(text);
    return strcmp(extension, ".ths") == 0 ? TarOpenModeReadHeatshrink : TarOpenModeRead;
}

// A null callback turns filtering off; the setting is kept across opens.
void tar_archive_set_file_callback(TarArchive* archive, TarArchiveNameFilterCb callback, void* context) {
    kivo_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

// Needs an archive open in a read mode and reads entries until the tar reader reports the end. The
// first damaged header or failed entry stops the loop. The scratch buffers are freed either way,
// and the archive stays open.
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter) {
    kivo_check(archive && destination);
    if (!is_open_for(archive, false)) {
        return false;
    }
    KIVO_LOG_I(TAG, "Restoring '%s'", destination);
    Unpacker unpacker = {archive,
                         destination,
                         converter,
                         kivo_string_alloc(),
                         kivo_string_alloc(),
                         static_cast<uint8_t*>(kivo_malloc(kFileBlockSize))};
    bool result = true;
    while (result) {
        TarEntry entry;
        const TarFormatResult next = tar_format_next_header(archive->tar, &entry);
        if (next == TarFormatEnd) {
            break;
        }
        if (next == TarFormatError) {
            KIVO_LOG_E(TAG, "Damaged archive: %s", tar_format_error_text(archive->tar));
            result = false;
        } else {
            result = unpack_entry(unpacker, entry);
        }
    }
    kivo_free(unpacker.buffer);
    kivo_string_free(unpacker.path);
    kivo_string_free(unpacker.name);
    return result;
}

// Recursive walk: each directory entry is stored as prefix + "/" + name (the name alone when the
// prefix is empty). Directories get their own header and are then walked; files are added with the
// size from the listing. Every level has its own handle and buffers, and the first failure ends
// the walk at every level.
bool tar_archive_add_dir(TarArchive* archive, const char* fs_full_path, const char* path_prefix) {
    kivo_check(archive && fs_full_path && path_prefix);
    if (!is_open_for(archive, true)) {
        return false;
    }
    KIVO_LOG_I(TAG, "Backing up '%s', '%s'", fs_full_path, path_prefix);
    File* dir = storage_file_alloc(archive->storage);
    char* name = static_cast<char*>(kivo_malloc(kNameBufferSize));
    KivoString* element = kivo_string_alloc();
    KivoString* child = kivo_string_alloc();
    bool result = storage_dir_open(dir, fs_full_path);
    if (!result) {
        KIVO_LOG_E(TAG, "Failed to open directory '%s': %s", fs_full_path, storage_file_get_error_desc(dir));
    }
    while (result) {
        FileInfo info;
        if (!storage_dir_read(dir, &info, name, kNameBufferSize)) {
            // FSE_NOT_EXIST here is the normal end of the listing, not a failure.
            if (storage_file_get_error(dir) != FSE_NOT_EXIST) {
                KIVO_LOG_E(TAG, "Failed to read directory '%s': %s", fs_full_path,
                           storage_file_get_error_desc(dir));
                result = false;
            }
            break;
        }
        if (path_prefix[0] == '\0') {
            kivo_string_set_str(element, name);
        } else {
            kivo_string_printf(element, "%s/%s", path_prefix, name);
        }
        join_path(child, fs_full_path, name);
        const char* element_name = kivo_string_get_cstr(element);
        const char* child_path = kivo_string_get_cstr(child);
        if (file_info_is_dir(&info)) {
            result = tar_archive_dir_add_element(archive, element_name) &&
                     tar_archive_add_dir(archive, child_path, element_name);
        } else {
            // tar_archive_add_file reads exactly info.size bytes, so a file that shrank after it
            // was listed fails on the short read.
            result = tar_archive_add_file(archive, child_path, element_name, info.size);
        }
    }
    kivo_string_free(child);
    kivo_string_free(element);
    kivo_free(name);
    storage_file_free(dir);
    return result;
}

// The header records file_size before any data, and exactly that many bytes are then read in
// pieces of up to 16384. For example, 40000 bytes go as 16384, 16384 and 7232. The entry is ended
// only if every step succeeded.
bool tar_archive_add_file(TarArchive* archive, const char* fs_file_path, const char* archive_fname,
                          uint64_t file_size) {
    kivo_check(archive && fs_file_path && archive_fname);
    if (!is_open_for(archive, true)) {
        return false;
    }
    File* file = storage_file_alloc(archive->storage);
    // The header is written only after the file has opened, so a path that cannot be opened leaves
    // no entry behind.
    bool result = open_with_retries(file, fs_file_path, FSAM_READ, FSOM_OPEN_EXISTING) &&
                  tar_archive_file_add_header(archive, archive_fname, file_size);
    // A buffer is allocated only when there is data to copy.
    uint8_t* buffer = result ? static_cast<uint8_t*>(kivo_malloc(kFileBlockSize)) : nullptr;
    uint64_t left = file_size;
    while (result && left > 0) {
        const size_t block = left < kFileBlockSize ? static_cast<size_t>(left) : kFileBlockSize;
        if (storage_file_read(file, buffer, block) != block) {
            KIVO_LOG_E(TAG, "Failed to read '%s': %s", fs_file_path, storage_file_get_error_desc(file));
            result = false;
        } else {
            result = tar_archive_file_add_data_block(archive, buffer, block);
            left -= block;
        }
    }
    result = result && tar_archive_file_finalize(archive);
    kivo_free(buffer);
    storage_file_free(file);
    return result;
}

bool tar_archive_dir_add_element(TarArchive* archive, const char* dirpath) {
    kivo_check(archive && dirpath);
    if (!is_open_for(archive, true)) {
        return false;
    }
    if (!tar_format_write_dir_header(archive->tar, dirpath)) {
        KIVO_LOG_E(TAG, "Failed to add directory '%s': %s", dirpath, tar_format_error_text(archive->tar));
        return false;
    }
    return true;
}

// Must be followed by data blocks totalling data_len and then tar_archive_file_finalize, the order
// tar_archive_add_file uses.
bool tar_archive_file_add_header(TarArchive* archive, const char* path, uint64_t data_len) {
    kivo_check(archive && path);
    if (!is_open_for(archive, true)) {
        return false;
    }
    if (!tar_format_write_file_header(archive->tar, path, data_len)) {
        KIVO_LOG_E(TAG, "Failed to add file '%s': %s", path, tar_format_error_text(archive->tar));
        return false;
    }
    return true;
}

bool tar_archive_file_add_data_block(TarArchive* archive, const uint8_t* data_block, size_t block_len) {
    kivo_check(archive);
    // A null block is accepted only with a length of 0.
    kivo_check(data_block || block_len == 0);
    if (!is_open_for(archive, true)) {
        return false;
    }
    if (!tar_format_write_data(archive->tar, data_block, block_len)) {
        KIVO_LOG_E(TAG, "Failed to add %u bytes of file data: %s", static_cast<unsigned>(block_len),
                   tar_format_error_text(archive->tar));
        return false;
    }
    return true;
}

bool tar_archive_file_finalize(TarArchive* archive) {
    kivo_check(archive);
    if (!is_open_for(archive, true)) {
        return false;
    }
    if (!tar_format_finish_entry(archive->tar)) {
        KIVO_LOG_E(TAG, "Failed to end file data: %s", tar_format_error_text(archive->tar));
        return false;
    }
    return true;
}

// Ends the archive data but leaves the file open; tar_archive_free releases it.
bool tar_archive_finalize(TarArchive* archive) {
    kivo_check(archive);
    if (!is_open_for(archive, true)) {
        return false;
    }
    if (!tar_format_finalize(archive->tar)) {
        KIVO_LOG_E(TAG, "Failed to end the archive: %s", tar_format_error_text(archive->tar));
        return false;
    }
    return true;
}
