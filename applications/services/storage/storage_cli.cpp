// SPDX-License-Identifier: Apache-2.0
// The "storage" command: the card's volumes from the command line. It runs in a command thread with its
// standard input and output bound to the shell's pipe, does every file operation through the storage
// service's client and keeps nothing between invocations.
//
// A path that is open through another handle (another shell writing it, a download) is waited for, as the
// service's own opens do, but the wait gives up when the user presses Ctrl+C or the connection ends; so
// input is read from standard input, where bytes typed during such a wait are kept.

#include "storage.h"

#include "applications_entries.h"
#include "cli_args.h"
#include "cli_command.h"
#include "dir_walk.h"
#include "file_hash.h"
#include "pipe.h"
#include "power.h"
#include "tar_archive.h"

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/thread.h"

#include <kivo_hal_nvm.h>

#include <algorithm>
#include <cstring>

namespace {

// Typed characters are gathered into a block of this size, so write issues one storage write per
// 512 keystrokes instead of one per key.
constexpr size_t kInteractiveWriteBlock = 512; // bytes collected before they are written
// This is also the size of the heap buffer that write_chunk allocates.
constexpr size_t kChunkWriteBlock = 1024;      // bytes received from the pipe at a time
// The stack buffer of read, and the most that one storage_file_read asks for there.
constexpr size_t kInteractiveReadPiece = 128;
// The largest buffer of a chunked read: a larger block is read and printed in pieces of this size, so that
// a block size typed by the user never decides how much memory the command takes.
constexpr size_t kChunkReadBufferMax = 4096;
constexpr uint16_t kNameLength = 255; // a name of at most 254 characters and its terminator
constexpr char kEtx = 0x03;           // Ctrl+C
// Gives the last messages time to leave through the pipe before the reboot.
constexpr uint32_t kRebootDelayMs = 100;
constexpr uint32_t kBusyRetryTicks = 50; // between two tries of a path that is open elsewhere

// path is the command's second word. args holds the rest of the line, from which a handler reads
// its own arguments.
typedef void (*StorageCliHandler)(PipeSide* pipe, KivoString* path, KivoString* args);

struct StorageCliCommand {
    const char* name;
    const char* description;
    StorageCliHandler handler;
};

// The record "storage" for the length of one handler.
class StorageRecord {
  public:
    // The record is opened in the constructor and closed in the destructor, so every return from a
    // handler releases it. Copying is deleted so the close happens exactly once.
    StorageRecord() : m_storage(static_cast<Storage*>(kivo_record_open(RECORD_STORAGE))) {}
    ~StorageRecord() { kivo_record_close(RECORD_STORAGE); }
    StorageRecord(const StorageRecord&) = delete;
    StorageRecord& operator=(const StorageRecord&) = delete;
    Storage* get() const { return m_storage; }

  private:
    Storage* m_storage;
};

// Declared ahead because the usage text walks the command table defined further down.
void storage_cli_print_usage(void);

void storage_cli_print_error(FS_Error error) {
    kivo_printf("Storage error: %s\r\n", storage_error_get_desc(error));
}

// Raw bytes straight into the pipe, after whatever text is still buffered.
void storage_cli_print_bytes(PipeSide* pipe, const void* data, size_t size) {
    kivo_fflush_stdout();
    (void)pipe_send(pipe, data, size); // a closed pipe takes nothing; the caller notices through the pipe
}

// The size is cut to 32 bits before printing, so a file of 2^32 + 5 bytes shows as 5b.
void storage_cli_print_entry(const char* name, const FileInfo* info) {
    if (file_info_is_dir(info)) {
        kivo_printf("\t[D] %s\r\n", name);
    } else {
        kivo_printf("\t[F] %s %lub\r\n", name, static_cast<unsigned long>(static_cast<uint32_t>(info->size)));
    }
}

// A block or byte count: the next word, decimal digits only, within 32 bits.
bool storage_cli_read_count(KivoString* args, uint32_t* count) {
    KivoString* word = kivo_string_alloc();
    bool valid = args_read_string_and_trim(args, word);
    const char* text = kivo_string_get_cstr(word);
    uint64_t value = 0;
    for (size_t i = 0; valid && text[i] != '\0'; ++i) {
        valid = text[i] >= '0' && text[i] <= '9';
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        valid = valid && value <= UINT32_MAX;
    }
    kivo_string_free(word);
    if (valid) {
        *count = static_cast<uint32_t>(value);
    }
    return valid;
}

// Receives up to `length` bytes of input: fewer only when the input has ended or the pipe broke.
size_t storage_cli_receive(void* data, size_t length) {
    auto* bytes = static_cast<char*>(data);
    size_t received = 0;
    while (received < length) {
        const size_t now = kivo_thread_stdin_read(bytes + received, length - received, KivoWaitForever);
        if (now == 0) {
            break;
        }
        received += now;
    }
    return received;
}

// Lets storage_cli_open retry both file opens and directory opens through one loop.
typedef bool (*StorageCliTryOpen)(File* file, const char* path);
typedef bool (*StorageCliClose)(File* file);

// Fixes the access and open modes so the file open fits the two-argument StorageCliTryOpen
// signature.
bool storage_cli_try_open_read(File* file, const char* path) {
    return storage_file_try_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
}

bool storage_cli_try_open_append(File* file, const char* path) {
    return storage_file_try_open(file, path, FSAM_WRITE, FSOM_OPEN_APPEND);
}

// Opens like the service's waiting opens, trying again while the path is open through another handle,
// until the user gives up. FSE_OK, or the error of the open (FSE_ALREADY_OPEN when the user gave up); the
// handle then needs no close.
FS_Error storage_cli_open(PipeSide* pipe, File* file, const char* path, StorageCliTryOpen try_open,
                          StorageCliClose close) {
    // A failed try_open still leaves the handle needing a close, so it is closed before the retry
    // or return. Only FSE_ALREADY_OPEN is retried. Any other error returns at once, and so does a
    // wait that the user interrupted.
    for (;;) {
        if (try_open(file, path)) {
            return FSE_OK;
        }
        const FS_Error error = storage_file_get_error(file);
        (void)close(file);
        if (error != FSE_ALREADY_OPEN || cli_wait_for_interrupt(pipe, kBusyRetryTicks)) {
            return error;
        }
    }
}

// For the operations that open paths inside the storage client or the toolbox: waits until `path` is not
// open elsewhere, or the user gives up (false, the error printed).
bool storage_cli_wait_until_free(PipeSide* pipe, Storage* storage, const char* path) {
    // The stat picks a directory probe or a file probe. A path that does not stat is passed
    // through, so the operation itself reports what is wrong.
    FileInfo info = {};
    if (storage_common_stat(storage, path, &info) != FSE_OK) {
        return true; // the operation itself reports what is wrong with the path
    }
    File* probe = storage_file_alloc(storage);
    const FS_Error error =
        file_info_is_dir(&info)
            ? storage_cli_open(pipe, probe, path, storage_dir_try_open, storage_dir_close)
            : storage_cli_open(pipe, probe, path, storage_cli_try_open_read, storage_file_close);
    // Freeing the probe closes it if it opened. The path is therefore only known to be free at
    // this moment; nothing stays held for the operation that follows.
    storage_file_free(probe);
    // Only a wait the user gave up on stops the operation. Any other probe error lets it go ahead.
    if (error == FSE_ALREADY_OPEN) {
        storage_cli_print_error(error);
        return false;
    }
    return true;
}

// Closed means the input ended before any answer byte arrived.
enum class StorageCliAnswer : uint8_t { Yes, No, Closed };

// Reads bytes until one is y, Y, n or N; others are ignored.
StorageCliAnswer storage_cli_read_answer(PipeSide* pipe) {
    (void)pipe;
    for (;;) {
        char c = 0;
        if (storage_cli_receive(&c, 1) != 1) {
            return StorageCliAnswer::Closed;
        }
        if (c == 'y' || c == 'Y') {
            return StorageCliAnswer::Yes;
        }
        if (c == 'n' || c == 'N') {
            return StorageCliAnswer::No;
        }
    }
}

// ---- Handlers ---------------------------------------------------------------------------------------------

void storage_cli_list(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    // "/" is not a volume: the two volume names are printed directly and the service is never
    // asked.
    if (kivo_string_equal_str(path, "/")) {
        kivo_puts("\t[D] bkp\r");
        kivo_puts("\t[D] ext\r");
        return;
    }
    StorageRecord storage;
    File* file = storage_file_alloc(storage.get());
    const FS_Error error =
        storage_cli_open(pipe, file, kivo_string_get_cstr(path), storage_dir_try_open, storage_dir_close);
    if (error == FSE_OK) {
        FileInfo info = {};
        char name[kNameLength];
        bool empty = true;
        // storage_dir_read returns false both after the last entry and on an error, and either
        // case ends the listing. name holds up to 254 characters plus its terminator.
        while (storage_dir_read(file, &info, name, kNameLength)) {
            empty = false;
            storage_cli_print_entry(name, &info);
        }
        if (empty) {
            kivo_puts("\tEmpty\r");
        }
        (void)storage_dir_close(file);
    } else {
        storage_cli_print_error(error);
    }
    storage_file_free(file);
}

// Only the top directory is waited for. The walk opens the subdirectories itself.
void storage_cli_tree_of(PipeSide* pipe, Storage* storage, const char* path) {
    if (!storage_cli_wait_until_free(pipe, storage, path)) {
        return;
    }
    DirWalk* walk = dir_walk_alloc(storage);
    if (dir_walk_open(walk, path)) {
        KivoString* name = kivo_string_alloc();
        FileInfo info = {};
        bool empty = true;
        // Ends at the last entry, or quietly at the first error.
        while (dir_walk_read(walk, name, &info) == DirWalkOK) {
            empty = false;
            storage_cli_print_entry(kivo_string_get_cstr(name), &info);
        }
        if (empty) {
            kivo_puts("\tEmpty\r");
        }
        kivo_string_free(name);
    } else {
        storage_cli_print_error(dir_walk_get_error(walk));
    }
    dir_walk_free(walk);
}

// For "/", both volumes are walked in turn, each under its own header line, using one record.
void storage_cli_tree(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    StorageRecord storage;
    if (kivo_string_equal_str(path, "/")) {
        kivo_puts("\t[D] bkp\r");
        storage_cli_tree_of(pipe, storage.get(), STORAGE_BKP_PATH_PREFIX);
        kivo_puts("\t[D] ext\r");
        storage_cli_tree_of(pipe, storage.get(), STORAGE_EXT_PATH_PREFIX);
        return;
    }
    storage_cli_tree_of(pipe, storage.get(), kivo_string_get_cstr(path));
}

void storage_cli_stat(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)pipe;
    (void)args;
    // "/" gets a fixed answer without asking the service.
    if (kivo_string_equal_str(path, "/")) {
        kivo_puts("Storage\r");
        return;
    }
    StorageRecord storage;
    // Only the exact strings "/ext" and "/bkp" get volume space figures. "/ext/", with a trailing
    // slash, goes to the ordinary stat below.
    if (kivo_string_equal_str(path, STORAGE_EXT_PATH_PREFIX) ||
        kivo_string_equal_str(path, STORAGE_BKP_PATH_PREFIX)) {
        uint64_t total = 0;
        uint64_t free_space = 0;
        bool read_only = false;
        const FS_Error error = storage_common_fs_info(storage.get(), kivo_string_get_cstr(path), &total,
                                                      &free_space, &read_only);
        if (error != FSE_OK) {
            storage_cli_print_error(error);
            return;
        }
        // Both KiB figures are cut to 32 bits.
        kivo_printf("Storage%s, %luKiB total, %luKiB free\r\n", read_only ? ", read-only" : "",
                    static_cast<unsigned long>(static_cast<uint32_t>(total / 1024)),
                    static_cast<unsigned long>(static_cast<uint32_t>(free_space / 1024)));
        return;
    }
    FileInfo info = {};
    const FS_Error error = storage_common_stat(storage.get(), kivo_string_get_cstr(path), &info);
    if (error != FSE_OK) {
        storage_cli_print_error(error);
    } else if (file_info_is_dir(&info)) {
        kivo_puts("Directory\r");
    } else {
        kivo_printf("File, size: %lub\r\n", static_cast<unsigned long>(static_cast<uint32_t>(info.size)));
    }
}

void storage_cli_info(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)pipe;
    (void)args;
    StorageRecord storage;
    SDInfo info = {};
    const FS_Error error = storage_sd_info(storage.get(), kivo_string_get_cstr(path), &info);
    if (error != FSE_OK) {
        storage_cli_print_error(error);
        return;
    }
    // Used is derived as total minus free; for example, kb_total 1000 and kb_free 400 print Used:
    // 600KiB.
    kivo_printf(
        "Label: %s\r\nType: %s\r\nTotal: %luKiB\r\nFree: %luKiB\r\nUsed: %luKiB\r\nID: %02x%s %s v%i.%i\r\n"
        "SN: %04lx %02i/%i\r\n",
        info.label, sd_api_get_fs_type_text(info.fs_type), static_cast<unsigned long>(info.kb_total),
        static_cast<unsigned long>(info.kb_free), static_cast<unsigned long>(info.kb_total - info.kb_free),
        static_cast<unsigned>(info.manufacturer_id), info.oem_id, info.product_name,
        info.product_revision_major, info.product_revision_minor,
        static_cast<unsigned long>(info.product_serial_number), info.manufacturing_month,
        info.manufacturing_year);
}

void storage_cli_timestamp(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)pipe;
    (void)args;
    StorageRecord storage;
    uint32_t timestamp = 0;
    // Every error, whatever its cause, prints the same message.
    if (storage_common_timestamp(storage.get(), kivo_string_get_cstr(path), &timestamp) != FSE_OK) {
        kivo_puts("Invalid arguments\r");
        return;
    }
    kivo_printf("Timestamp %lu\r\n", static_cast<unsigned long>(timestamp));
}

void storage_cli_md5(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    StorageRecord storage;
    if (!storage_cli_wait_until_free(pipe, storage.get(), kivo_string_get_cstr(path))) {
        return;
    }
    // The hash routine opens this handle on the path itself, so the wait above comes first.
    File* file = storage_file_alloc(storage.get());
    KivoString* digest = kivo_string_alloc();
    FS_Error error = FSE_OK;
    if (md5_string_calc_file(file, kivo_string_get_cstr(path), digest, &error)) {
        kivo_printf("%s\r\n", kivo_string_get_cstr(digest));
    } else {
        storage_cli_print_error(error);
    }
    kivo_string_free(digest);
    storage_file_free(file);
}

void storage_cli_read(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    StorageRecord storage;
    File* file = storage_file_alloc(storage.get());
    const FS_Error error = storage_cli_open(pipe, file, kivo_string_get_cstr(path), storage_cli_try_open_read,
                                            storage_file_close);
    if (error == FSE_OK) {
        kivo_printf("Size: %lu\r\n",
                    static_cast<unsigned long>(static_cast<uint32_t>(storage_file_size(file))));
        uint8_t piece[kInteractiveReadPiece];
        // A connection that went away stops the reading too.
        while (pipe_state(pipe) == PipeStateOpen) {
            const size_t read = storage_file_read(file, piece, sizeof(piece));
            if (read == 0) {
                break;
            }
            storage_cli_print_bytes(pipe, piece, read);
        }
        kivo_puts("\r");
    } else {
        storage_cli_print_error(error);
    }
    storage_file_free(file);
}

// A block size of 0 prints the size and sends no content. Otherwise each block waits for one input
// byte before it is sent. For example, a 10000-byte file with block 4096 goes out as 4096, 4096
// and 1808 bytes after three keypresses.
void storage_cli_read_chunks(PipeSide* pipe, KivoString* path, KivoString* args) {
    uint32_t block_size = 0;
    if (!storage_cli_read_count(args, &block_size)) {
        storage_cli_print_usage();
        return;
    }
    StorageRecord storage;
    File* file = storage_file_alloc(storage.get());
    const FS_Error error = storage_cli_open(pipe, file, kivo_string_get_cstr(path), storage_cli_try_open_read,
                                            storage_file_close);
    if (error != FSE_OK) {
        storage_cli_print_error(error);
        storage_file_free(file);
        return;
    }
    uint64_t remaining = storage_file_size(file);
    kivo_printf("Size: %llu\r\n", static_cast<unsigned long long>(remaining));
    if (block_size > 0) {
        // The buffer is capped at kChunkReadBufferMax. With block 10000, each block is sent as
        // pieces of 4096, 4096 and 1808 from a 4096-byte buffer.
        const size_t buffer_size = std::min<size_t>(block_size, kChunkReadBufferMax);
        uint8_t* buffer = static_cast<uint8_t*>(kivo_malloc(buffer_size));
        while (remaining > 0) {
            kivo_puts("\r\nReady?\r");
            char go = 0;
            // Any byte counts as the go signal. The end of input stops the transfer.
            if (storage_cli_receive(&go, 1) != 1) {
                break;
            }
            const uint64_t block = std::min<uint64_t>(block_size, remaining);
            uint64_t done = 0;
            while (done < block) {
                const size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer_size, block - done));
                const size_t read = storage_file_read(file, buffer, piece);
                storage_cli_print_bytes(pipe, buffer, read);
                done += read;
                // A short read ends the block early, and done holds only what was actually sent.
                if (read < piece) {
                    break;
                }
            }
            if (done == 0) {
                // The file is shorter than it was (or unreadable): nothing more will come.
                break;
            }
            // remaining drops only by the bytes actually sent. After a short block, the next round
            // asks again and then stops when nothing more can be read.
            remaining -= done;
        }
        kivo_free(buffer);
    }
    kivo_puts("\r");
    storage_file_free(file);
}

// The file is opened for appending and created if it is missing, so new text goes after any
// existing content.
void storage_cli_write(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    StorageRecord storage;
    File* file = storage_file_alloc(storage.get());
    const FS_Error error = storage_cli_open(pipe, file, kivo_string_get_cstr(path),
                                            storage_cli_try_open_append, storage_file_close);
    if (error != FSE_OK) {
        storage_cli_print_error(error);
        storage_file_free(file);
        return;
    }
    kivo_puts("Just write your text data. New line by Ctrl+Enter, exit by Ctrl+C.\r");
    uint8_t* block = static_cast<uint8_t*>(kivo_malloc(kInteractiveWriteBlock));
    size_t used = 0;
    for (;;) {
        char c = 0;
        // The input may end without Ctrl+C (the peer has sent all it will): what it typed is kept too.
        const bool ended = storage_cli_receive(&c, 1) != 1;
        if (ended || c == kEtx) {
            // The bytes still collected in a partly filled block are written at the end, so
            // nothing typed is lost.
            if (used > 0 && storage_file_write(file, block, used) != used) {
                storage_cli_print_error(storage_file_get_error(file));
            }
            break;
        }
        // Each byte is echoed back at once, because the terminal shows only what comes back.
        block[used++] = static_cast<uint8_t>(c);
        kivo_putchar(c);
        kivo_fflush_stdout();
        // A full block is written and the buffer reused. A failed write ends the session, with the
        // error printed.
        if (used == kInteractiveWriteBlock) {
            if (storage_file_write(file, block, used) != used) {
                storage_cli_print_error(storage_file_get_error(file));
                break;
            }
            used = 0;
        }
    }
    kivo_puts("\r");
    kivo_free(block);
    storage_file_free(file);
}

// Exactly the counted number of bytes is taken from the pipe in chunks of up to 1024; for example,
// 2500 arrives as 1024, 1024 and 452. "Ready" is printed once, not per chunk.
void storage_cli_write_chunk(PipeSide* pipe, KivoString* path, KivoString* args) {
    uint32_t remaining = 0;
    if (!storage_cli_read_count(args, &remaining)) {
        storage_cli_print_usage();
        return;
    }
    StorageRecord storage;
    File* file = storage_file_alloc(storage.get());
    const FS_Error error = storage_cli_open(pipe, file, kivo_string_get_cstr(path),
                                            storage_cli_try_open_append, storage_file_close);
    if (error != FSE_OK) {
        storage_cli_print_error(error);
        storage_file_free(file);
        return;
    }
    kivo_puts("Ready\r");
    uint8_t* buffer = static_cast<uint8_t*>(kivo_malloc(kChunkWriteBlock));
    while (remaining > 0) {
        const size_t chunk = std::min<size_t>(remaining, kChunkWriteBlock);
        // The receive returns fewer bytes only when the input has ended. Chunks written before
        // that stay in the file.
        if (storage_cli_receive(buffer, chunk) != chunk) {
            break; // the connection went away
        }
        if (storage_file_write(file, buffer, chunk) != chunk) {
            storage_cli_print_error(storage_file_get_error(file));
            break;
        }
        remaining -= static_cast<uint32_t>(chunk);
    }
    kivo_free(buffer);
    storage_file_free(file);
}

// Reads the second path of copy, rename and extract; prints the usage when there is none.
bool storage_cli_read_second_path(KivoString* args, KivoString* new_path) {
    if (!args_read_probably_quoted_string_and_trim(args, new_path)) {
        storage_cli_print_usage();
        return false;
    }
    return true;
}

typedef FS_Error (*StorageCliTwoPathOperation)(Storage* storage, const char* path, const char* new_path);

// Both paths are waited for before the operation runs. A new path that does not exist yet fails
// the stat and passes straight through.
void storage_cli_two_paths(PipeSide* pipe, KivoString* path, KivoString* args,
                           StorageCliTwoPathOperation operation) {
    KivoString* new_path = kivo_string_alloc();
    if (storage_cli_read_second_path(args, new_path)) {
        StorageRecord storage;
        if (!storage_cli_wait_until_free(pipe, storage.get(), kivo_string_get_cstr(path)) ||
            !storage_cli_wait_until_free(pipe, storage.get(), kivo_string_get_cstr(new_path))) {
            kivo_string_free(new_path);
            return;
        }
        const FS_Error error =
            operation(storage.get(), kivo_string_get_cstr(path), kivo_string_get_cstr(new_path));
        if (error != FSE_OK) {
            storage_cli_print_error(error);
        }
    }
    kivo_string_free(new_path);
}

void storage_cli_copy(PipeSide* pipe, KivoString* path, KivoString* args) {
    storage_cli_two_paths(pipe, path, args, storage_common_copy);
}

void storage_cli_rename(PipeSide* pipe, KivoString* path, KivoString* args) {
    storage_cli_two_paths(pipe, path, args, storage_common_rename);
}

void storage_cli_remove(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)pipe;
    (void)args;
    StorageRecord storage;
    const FS_Error error = storage_common_remove(storage.get(), kivo_string_get_cstr(path));
    if (error != FSE_OK) {
        storage_cli_print_error(error);
    }
}

void storage_cli_mkdir(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)pipe;
    (void)args;
    StorageRecord storage;
    const FS_Error error = storage_common_mkdir(storage.get(), kivo_string_get_cstr(path));
    if (error != FSE_OK) {
        storage_cli_print_error(error);
    }
}

bool storage_cli_extract_entry(const char* name, bool is_directory, void* context) {
    (void)context;
    kivo_printf("\t%s %s\r\n", is_directory ? "D" : "F", name);
    return true;
}

void storage_cli_extract(PipeSide* pipe, KivoString* path, KivoString* args) {
    KivoString* destination = kivo_string_alloc();
    if (!storage_cli_read_second_path(args, destination)) {
        kivo_string_free(destination);
        return;
    }
    StorageRecord storage;
    if (!storage_cli_wait_until_free(pipe, storage.get(), kivo_string_get_cstr(path))) {
        kivo_string_free(destination);
        return;
    }
    TarArchive* archive = tar_archive_alloc(storage.get());
    const char* archive_path = kivo_string_get_cstr(path);
    // The archive mode is chosen from the archive path.
    if (!tar_archive_open(archive, archive_path, tar_archive_get_mode_for_path(archive_path))) {
        kivo_puts("Failed to open archive\r");
    } else {
        // The tick difference taken after unpacking gives the time spent.
        const uint32_t start = kivo_get_tick();
        tar_archive_set_file_callback(archive, storage_cli_extract_entry, nullptr);
        kivo_printf("Unpacking to %s\r\n", kivo_string_get_cstr(destination));
        const bool unpacked = tar_archive_unpack_to(archive, kivo_string_get_cstr(destination), nullptr);
        kivo_printf("Decompression %s in %lu ticks \r\n", unpacked ? "success" : "failed",
                    static_cast<unsigned long>(kivo_get_tick() - start));
    }
    tar_archive_free(archive);
    kivo_string_free(destination);
}

// Nothing is changed without a y or Y. When the input ends, the handler returns silently, since
// there is no one left to read a reply.
void storage_cli_format(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    kivo_printf("Formatting \"%s\", All data will be lost! Are you sure (y/n)?\r\n",
                kivo_string_get_cstr(path));
    const StorageCliAnswer answer = storage_cli_read_answer(pipe);
    if (answer == StorageCliAnswer::Closed) {
        return;
    }
    if (answer == StorageCliAnswer::No) {
        kivo_puts("Cancelled.\r");
        return;
    }
    kivo_puts("Formatting, please wait...\r");
    StorageRecord storage;
    const FS_Error error = storage_sd_format(storage.get(), kivo_string_get_cstr(path));
    if (error != FSE_OK) {
        storage_cli_print_error(error);
    } else {
        kivo_puts("Patition was successfully formatted.\r");
    }
}

void storage_cli_mkfs(PipeSide* pipe, KivoString* path, KivoString* args) {
    (void)args;
    kivo_printf(
        "Creating filesystem on \"%s\". All data will be lost and device will be rebooted! Are you sure "
        "(y/n)?\r\n",
        kivo_string_get_cstr(path));
    const StorageCliAnswer answer = storage_cli_read_answer(pipe);
    if (answer == StorageCliAnswer::Closed) {
        return;
    }
    if (answer == StorageCliAnswer::No) {
        kivo_puts("Cancelled.\r");
        return;
    }
    kivo_puts("Creating filesystem, please wait...\r");
    StorageRecord storage;
    const FS_Error error = storage_sd_make_filesystem(storage.get(), kivo_string_get_cstr(path));
    if (error != FSE_OK) {
        storage_cli_print_error(error);
        return;
    }
    kivo_puts("Filesystem was successfully created.\r");
    // The non-volatile memory is reset only after a successful mkfs and before the reboot.
    kivo_hal_nvm_reset();
    kivo_puts("Rebooting...\r");
    kivo_fflush_stdout();
    kivo_delay_ms(kRebootDelayMs);
    power_reboot(static_cast<Power*>(kivo_record_open(RECORD_POWER)), PowerRebootNormal);
}

// The table's order is the order of the usage list. Lookup takes the first entry whose name
// matches exactly.
const StorageCliCommand storage_cli_commands[] = {
    {"write_chunk",
     "read data from cli and append it to file, <args> should contain how many bytes you want to write",
     storage_cli_write_chunk},
    {"read_chunks",
     "read data from file and print file size and content to cli, <args> should contain how many bytes you "
     "want to "
     "read in block",
     storage_cli_read_chunks},
    {"list", "list files and dirs", storage_cli_list},
    {"md5", "md5 hash of the file", storage_cli_md5},
    {"stat", "info about file or dir", storage_cli_stat},
    {"info", "get FS info", storage_cli_info},
    {"tree", "list files and dirs, recursive", storage_cli_tree},
    {"read", "read text from file and print file size and content to cli", storage_cli_read},
    {"write", "read text from cli and append it to file, stops by ctrl+c", storage_cli_write},
    {"copy", "copy file to new file, <args> must contain new path", storage_cli_copy},
    {"remove", "delete the file or directory", storage_cli_remove},
    {"rename", "move file to new file, <args> must contain new path", storage_cli_rename},
    {"mkdir", "creates a new directory", storage_cli_mkdir},
    {"timestamp", "last modification timestamp", storage_cli_timestamp},
    {"extract", "extract tar archive to destination", storage_cli_extract},
    {"format", "format filesystem on specified partition", storage_cli_format},
    {"mkfs", "create filesystem, path must be \"/\"", storage_cli_mkfs},
};

void storage_cli_print_usage(void) {
    kivo_puts("Usage:\r");
    kivo_puts("storage <cmd> <path> <args>\r");
    kivo_puts("The path must start with /bkp or /ext\r");
    kivo_puts("Cmd list:\r");
    for (const StorageCliCommand& command : storage_cli_commands) {
        // Names of up to 8 characters get two tabs, so the descriptions line up.
        const char* separator = std::strlen(command.name) <= 8 ? "\t\t" : "\t";
        kivo_printf("\t%s%s - %s\r\n", command.name, separator, command.description);
    }
}

// A linear search with exact string comparison. An unknown name gives nullptr.
const StorageCliCommand* storage_cli_find(const KivoString* name) {
    for (const StorageCliCommand& command : storage_cli_commands) {
        if (kivo_string_equal_str(name, command.name)) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace

// The first word names the command and the second, which may be quoted, is the path. The rest
// stays in args for the handler. A missing name, a missing path or an unknown command prints the
// usage. The path is passed on without any prefix check.
void storage_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)context;
    KivoString* name = kivo_string_alloc();
    KivoString* path = kivo_string_alloc();
    const StorageCliCommand* command = nullptr;
    if (args_read_string_and_trim(args, name) && args_read_probably_quoted_string_and_trim(args, path)) {
        command = storage_cli_find(name);
    }
    if (command != nullptr) {
        command->handler(pipe, path, args);
    } else {
        storage_cli_print_usage();
    }
    kivo_string_free(path);
    kivo_string_free(name);
}
