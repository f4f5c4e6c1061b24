// SPDX-License-Identifier: Apache-2.0
// The device-name record: the name file on the card, its rules and the change hub.

#include "device_name_i.h"

#include "applications_entries.h"
#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <string.h>

namespace {

// The space is allowed as well; names made only of spaces are refused separately in validate.
constexpr const char* kAllowedPunctuation = " !()-_=+;:,.?'|";

bool is_allowed(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // The explicit zero-byte test is needed because strchr also finds the string's own terminator,
    // so '\0' would otherwise count as allowed punctuation.
    return c != '\0' && strchr(kAllowedPunctuation, c) != nullptr;
}

// `length` bytes of `name`, which may hold a zero byte (read from the card): it is refused like any other
// disallowed character.
bool validate(const char* name, size_t length, KivoString* error) {
    // The checks run in order: empty, too long, each byte, then only spaces. For example, "   "
    // passes the byte check but ends at "Name can't consist of only spaces". "a\tb" stops at the
    // tab as a disallowed character.
    if (length == 0) {
        kivo_string_set_str(error, "Name is empty");
        return false;
    }
    if (length > DEVICE_NAME_MAX_LENGTH) {
        kivo_string_printf(error, "Name exceeds %d characters", DEVICE_NAME_MAX_LENGTH);
        return false;
    }
    bool only_spaces = true;
    for (size_t i = 0; i < length; ++i) {
        if (!is_allowed(name[i])) {
            // Reports only the first disallowed byte found.
            kivo_string_printf(error, "Disallowed character: %c", name[i]);
            return false;
        }
        only_spaces = only_spaces && name[i] == ' ';
    }
    if (only_spaces) {
        kivo_string_set_str(error, "Name can't consist of only spaces");
        return false;
    }
    return true;
}

// Holds the device-name mutex for one scope. Acquiring waits forever, and a failed acquire or
// release stops through kivo_check.
class Locked {
  public:
    explicit Locked(DeviceName* device_name) : m_device_name(device_name) {
        kivo_check(kivo_mutex_acquire(m_device_name->lock, KivoWaitForever) == KivoStatusOk);
    }
    ~Locked() { kivo_check(kivo_mutex_release(m_device_name->lock) == KivoStatusOk); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    DeviceName* m_device_name;
};

// Busy is kept apart from Failed so callers can keep the last known name instead of overwriting
// the file.
enum class FileResult : uint8_t {
    Done,
    Busy,   // the file is open elsewhere
    Failed, // missing, unusable or not written
};

// The stored name into `out` (the reason logged when the file cannot give a valid one).
FileResult read_stored(Storage* storage, KivoString* out) {
    File* file = storage_file_alloc(storage);
    FileResult result = FileResult::Failed;
    // Never waits: whoever holds the file open may keep it for as long as they like.
    if (!storage_file_try_open(file, DEVICE_NAME_FILE, FSAM_READ, FSOM_OPEN_EXISTING)) {
        if (storage_file_get_error(file) == FSE_ALREADY_OPEN) {
            result = FileResult::Busy;
        } else {
            kivo_log_print_format(KivoLogLevelWarn, TAG_DEVICE_NAME, "Unable to open file config");
        }
    } else if (storage_file_size(file) == 0) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_DEVICE_NAME, "File is empty");
    } else {
        char buffer[DEVICE_NAME_MAX_LENGTH + 1] = {};
        const size_t read = storage_file_read(file, buffer, DEVICE_NAME_MAX_LENGTH);
        KivoString* error = kivo_string_alloc();
        if (read == 0) {
            kivo_log_print_format(KivoLogLevelWarn, TAG_DEVICE_NAME, "Unable to read name from file");
        } else if (!validate(buffer, read, error)) {
            kivo_log_print_format(KivoLogLevelWarn, TAG_DEVICE_NAME, "Disallowed device name in storage");
        } else {
            // Validation refuses zero bytes, so the C string copied here holds all `read` bytes.
            kivo_string_set_str(out, buffer);
            result = FileResult::Done;
        }
        kivo_string_free(error);
    }
    storage_file_free(file);
    return result;
}

FileResult save(Storage* storage, const char* name) {
    // The parent folder is created before the name folder. Creating them does not count as failure
    // when they already exist, which simply_mkdir is expected to handle.
    if (!storage_simply_mkdir(storage, "/ext/apps_data") || !storage_simply_mkdir(storage, DEVICE_NAME_DIR)) {
        kivo_log_print_format(KivoLogLevelError, TAG_DEVICE_NAME, "Unable to create settings dir");
        return FileResult::Failed;
    }
    File* file = storage_file_alloc(storage);
    FileResult result = FileResult::Failed;
    const size_t length = strlen(name);
    // CREATE_ALWAYS replaces any earlier content. The try-open never waits for a holder, as with
    // reading.
    if (!storage_file_try_open(file, DEVICE_NAME_FILE, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        if (storage_file_get_error(file) == FSE_ALREADY_OPEN) {
            kivo_log_print_format(KivoLogLevelWarn, TAG_DEVICE_NAME, DEVICE_NAME_ERROR_BUSY);
            result = FileResult::Busy;
        } else {
            kivo_log_print_format(KivoLogLevelError, TAG_DEVICE_NAME, "Unable to create name file");
        }
    } else if (storage_file_write(file, name, length) != length) {
        kivo_log_print_format(KivoLogLevelError, TAG_DEVICE_NAME, "Unable to write name");
    } else {
        result = FileResult::Done;
    }
    // The close flushes: a close that fails leaves the name unsaved.
    if (storage_file_is_open(file) && !storage_file_close(file) && result == FileResult::Done) {
        result = FileResult::Failed;
    }
    storage_file_free(file);
    return result;
}

} // namespace

bool device_name_validate(const char* name, KivoString* error) {
    kivo_check(name != nullptr && error != nullptr);
    // The length comes from strlen, so the zero-byte check in validate never triggers on this
    // path.
    return validate(name, strlen(name), error);
}

// Done refreshes last_known. Busy returns last_known and leaves the file alone. Failed returns the
// default and tries to write it to the card, but a failed save is only logged, and `out` still
// holds the default.
void device_name_get(DeviceName* device_name, KivoString* out) {
    kivo_check(device_name != nullptr && out != nullptr);
    Locked locked(device_name);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    switch (read_stored(storage, out)) {
    case FileResult::Done:
        kivo_string_set(device_name->last_known, out);
        break;
    case FileResult::Busy:
        kivo_log_print_format(KivoLogLevelDebug, TAG_DEVICE_NAME,
                              "Name file is in use, last known name used");
        kivo_string_set(out, device_name->last_known);
        break;
    case FileResult::Failed:
        kivo_log_print_format(KivoLogLevelInfo, TAG_DEVICE_NAME, "Default name used");
        kivo_string_set_str(out, DEVICE_NAME_DEFAULT);
        kivo_string_set_str(device_name->last_known, DEVICE_NAME_DEFAULT);
        if (save(storage, DEVICE_NAME_DEFAULT) != FileResult::Done) {
            kivo_log_print_format(KivoLogLevelError, TAG_DEVICE_NAME, "Failed to save name");
        }
        break;
    }
    kivo_record_close(RECORD_STORAGE);
}

bool device_name_set(DeviceName* device_name, const char* name, KivoString* error) {
    kivo_check(device_name != nullptr && name != nullptr && error != nullptr);
    // Checked before taking the lock, so an invalid name never touches the card and leaves `error`
    // with the reason.
    if (!validate(name, strlen(name), error)) {
        return false;
    }
    Locked locked(device_name);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    const FileResult saved = save(storage, name);
    kivo_record_close(RECORD_STORAGE);
    if (saved == FileResult::Busy) {
        kivo_string_set_str(error, DEVICE_NAME_ERROR_BUSY);
        return false;
    }
    if (saved != FileResult::Done) {
        kivo_log_print_format(KivoLogLevelError, TAG_DEVICE_NAME, "Failed to save name");
        kivo_string_set_str(error, "Failed to save name");
        return false;
    }
    // last_known changes only after a successful save, so a later Busy read returns a name that
    // really was stored.
    kivo_string_set_str(device_name->last_known, name);
    kivo_log_print_format(KivoLogLevelInfo, TAG_DEVICE_NAME, "New name: %s", name);
    // Published under the lock, so subscribers see the names in the order they were stored.
    kivo_pubsub_publish(device_name->on_change, const_cast<char*>(name));
    return true;
}

KivoPubSub* device_name_get_pubsub(DeviceName* device_name) {
    kivo_check(device_name != nullptr);
    return device_name->on_change;
}

void device_name_startup(void) {
    auto* device_name = static_cast<DeviceName*>(kivo_malloc(sizeof(DeviceName)));
    // Recursive: a subscriber may read the name back from its callback.
    device_name->lock = kivo_mutex_alloc(KivoMutexTypeRecursive);
    // Subscribers receive the new name as a char pointer, and only device_name_set publishes to
    // them.
    device_name->on_change = kivo_pubsub_alloc();
    // Starting from the default means a Busy read before any successful one still yields a valid
    // name.
    device_name->last_known = kivo_string_alloc_set_str(DEVICE_NAME_DEFAULT);
    kivo_record_create(RECORD_DEVICE_NAME, device_name);

    KivoString* name = kivo_string_alloc();
    // The record already exists at this point. The first read may write the default file when the
    // card has no valid name.
    device_name_get(device_name, name);
    kivo_log_print_format(KivoLogLevelInfo, TAG_DEVICE_NAME, "Device name: %s", kivo_string_get_cstr(name));
    kivo_string_free(name);
}
