// SPDX-License-Identifier: Apache-2.0
#include "json_config.h"

#include "json_heap.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "storage.h"

#include <string.h>

namespace {
enum class OpenWait : uint8_t {
    UntilFree, // a file open elsewhere is waited for
    Never,     // a file open elsewhere fails at once (Busy)
};
} // namespace

struct JsonConfig {
    char* file_path;    // private copy of the opened path; null until opened
    cJSON* root;        // the file's top-level object (or the defaults of a kept file); null until opened
    bool write_pending; // the tree differs from the file and is written at free
    bool keep_file;     // the file holds JSON this layer cannot hold whole: it is never written
    OpenWait wait;
};

namespace {

constexpr const char* kTag = "JsonConfig";
// Settings files hold tens to hundreds of bytes; anything far larger is not one and is not read into memory.
constexpr uint64_t kMaxFileSize = 64 * 1024;
constexpr const char kTempSuffix[] = ".tmp";

enum class LoadResult {
    Loaded,     // an object within the limits
    Empty,      // the file has no content
    Unreadable, // not JSON (a zero byte or text after the value included): replaced at free
    Kept,       // JSON, or possibly JSON, that this layer cannot hold whole: never replaced
    Busy,       // open elsewhere (non-waiting opens only)
    Failed,     // could not be opened or read
};

enum class SaveResult {
    Saved,
    NotOpened, // the file was not touched
    Busy,      // open elsewhere (non-waiting opens only); the file was not touched
    Short,     // the file was opened for writing but does not hold the whole text
};

bool open_file(File* file, const char* path, FS_AccessMode access, FS_OpenMode mode, OpenWait wait) {
    return wait == OpenWait::Never ? storage_file_try_open(file, path, access, mode)
                                   : storage_file_open(file, path, access, mode);
}

// Why a file is kept as it is rather than replaced, for the log; null when it is not.
struct Load {
    LoadResult result;
    const char* kept_because;
};

// A whole file: text after the value, or a zero byte inside it, is not JSON.
Load parse_object(const char* text, size_t length, cJSON** tree) {
    if (strlen(text) != length) {
        return {LoadResult::Unreadable, nullptr};
    }
    switch (json_heap_parse(text, length, JsonParseEnd::Whole, tree)) {
    case JsonParseOk:
        break;
    case JsonParseMalformed:
        return {LoadResult::Unreadable, nullptr};
    case JsonParseTooDeep:
        return {LoadResult::Kept, "nested too deep"};
    case JsonParseNoMemory:
        return {LoadResult::Kept, "too large for the free memory"};
    }
    if (!cJSON_IsObject(*tree)) {
        cJSON_Delete(*tree);
        *tree = nullptr;
        return {LoadResult::Kept, "not a JSON object"};
    }
    return {LoadResult::Loaded, nullptr};
}

Load load_file(Storage* storage, const char* path, FS_AccessMode access, FS_OpenMode mode, OpenWait wait,
               cJSON** tree) {
    Load load = {LoadResult::Failed, nullptr};
    File* file = storage_file_alloc(storage);
    if (open_file(file, path, access, mode, wait)) {
        const uint64_t size = storage_file_size(file);
        if (storage_file_get_error(file) != FSE_OK) {
            load.result = LoadResult::Failed;
        } else if (size == 0) {
            load.result = LoadResult::Empty;
        } else if (size > kMaxFileSize) {
            load = {LoadResult::Kept, "larger than 64 KiB"};
        } else {
            const size_t length = static_cast<size_t>(size);
            // One byte more than the file, zero-filled by the heap, so the text is terminated.
            char* text = static_cast<char*>(kivo_malloc(length + 1));
            if (storage_file_read(file, text, length) == length) {
                load = parse_object(text, length, tree);
            }
            kivo_free(text);
        }
    } else if (storage_file_get_error(file) == FSE_ALREADY_OPEN) {
        load.result = LoadResult::Busy;
    }
    storage_file_free(file);
    return load;
}

SaveResult save_file(Storage* storage, const char* path, const char* text, size_t length, OpenWait wait) {
    File* file = storage_file_alloc(storage);
    SaveResult result = SaveResult::NotOpened;
    if (open_file(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS, wait)) {
        const bool written = storage_file_write(file, text, length) == length;
        // The close flushes the last data to the card, so it is part of the write.
        const bool closed = storage_file_close(file);
        result = written && closed ? SaveResult::Saved : SaveResult::Short;
    } else if (storage_file_get_error(file) == FSE_ALREADY_OPEN) {
        result = SaveResult::Busy;
    }
    storage_file_free(file);
    return result;
}

KivoString* temp_path(const char* path) {
    return kivo_string_alloc_printf("%s%s", path, kTempSuffix);
}

void check_open(const JsonConfig* config, const char* key) {
    kivo_check(config != nullptr, "JsonConfig null");
    kivo_check(key != nullptr, "JsonConfig null key");
    kivo_check(config->root != nullptr, "JsonConfig not open");
}

void remove_members(cJSON* root, const char* key) {
    // A file may name a key twice; a read finds the first, so a write must not leave an older one behind.
    while (cJSON_GetObjectItem(root, key) != nullptr) {
        cJSON_DeleteItemFromObject(root, key);
    }
}

void replace_member(JsonConfig* config, const char* key, cJSON* item) {
    kivo_check(item != nullptr, "out of memory");
    remove_members(config->root, key);
    kivo_check(cJSON_AddItemToObject(config->root, key, item), "out of memory");
    config->write_pending = true;
}

// A read that found nothing usable: with a default, the default is stored and written under the key.
template <typename Value, typename Default, typename Write>
JsonConfigStatus fall_back(JsonConfig* config, const char* key, Value* value, const Default* default_value,
                           Write write) {
    if (default_value != nullptr) {
        write(config, key, *default_value);
        *value = *default_value;
    }
    return JsonConfigStatusMissing;
}

} // namespace

JsonConfig* json_config_alloc(void) {
    return static_cast<JsonConfig*>(kivo_malloc(sizeof(JsonConfig)));
}

namespace {

JsonConfigStatus open_config(JsonConfig* config, const char* path, OpenWait wait) {
    kivo_check(config != nullptr, "JsonConfig null");
    kivo_check(path != nullptr, "JsonConfig null path");
    kivo_check(config->file_path == nullptr, "JsonConfig opened twice");
    config->file_path = kivo_strdup(path);
    config->wait = wait;

    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    cJSON* tree = nullptr;
    JsonConfigStatus status = JsonConfigStatusError;
    const Load load = load_file(storage, path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS, wait, &tree);
    switch (load.result) {
    case LoadResult::Loaded:
        config->root = tree;
        status = JsonConfigStatusOk;
        break;
    case LoadResult::Empty:
    case LoadResult::Unreadable: {
        // A save whose last step failed left the file cut short and the complete text beside it.
        KivoString* temp = temp_path(path);
        if (load_file(storage, kivo_string_get_cstr(temp), FSAM_READ, FSOM_OPEN_EXISTING, wait, &tree)
                .result == LoadResult::Loaded) {
            config->root = tree;
            status = JsonConfigStatusOk;
        } else {
            config->root = cJSON_CreateObject();
            kivo_check(config->root != nullptr, "out of memory");
            status = JsonConfigStatusMissing;
        }
        kivo_string_free(temp);
        config->write_pending = true;
        break;
    }
    case LoadResult::Kept:
        // Whatever the file holds beyond these limits is the owner's data: the settings start from the
        // defaults in memory and the file stays exactly as it is.
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s is %s: defaults used, the file is left as it is",
                              path, load.kept_because);
        config->root = cJSON_CreateObject();
        kivo_check(config->root != nullptr, "out of memory");
        config->keep_file = true;
        status = JsonConfigStatusMissing;
        break;
    case LoadResult::Busy:
        status = JsonConfigStatusBusy;
        break;
    case LoadResult::Failed:
        break;
    }
    kivo_record_close(RECORD_STORAGE);
    return status;
}

} // namespace

JsonConfigStatus json_config_open(JsonConfig* config, const char* path) {
    return open_config(config, path, OpenWait::UntilFree);
}

JsonConfigStatus json_config_try_open(JsonConfig* config, const char* path) {
    return open_config(config, path, OpenWait::Never);
}

JsonConfigStatus json_config_read_int(JsonConfig* config, const char* key, int* value,
                                      const int* default_value) {
    check_open(config, key);
    kivo_check(value != nullptr, "JsonConfig null value");
    const cJSON* item = cJSON_GetObjectItem(config->root, key);
    if (cJSON_IsNumber(item)) {
        *value = item->valueint;
        return JsonConfigStatusOk;
    }
    return fall_back(config, key, value, default_value, json_config_write_int);
}

JsonConfigStatus json_config_read_number(JsonConfig* config, const char* key, float* value,
                                         const float* default_value) {
    check_open(config, key);
    kivo_check(value != nullptr, "JsonConfig null value");
    const cJSON* item = cJSON_GetObjectItem(config->root, key);
    if (cJSON_IsNumber(item)) {
        *value = static_cast<float>(item->valuedouble);
        return JsonConfigStatusOk;
    }
    return fall_back(config, key, value, default_value, json_config_write_number);
}

JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* value,
                                       const bool* default_value) {
    check_open(config, key);
    kivo_check(value != nullptr, "JsonConfig null value");
    const cJSON* item = cJSON_GetObjectItem(config->root, key);
    if (cJSON_IsBool(item)) {
        *value = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    return fall_back(config, key, value, default_value, json_config_write_bool);
}

JsonConfigStatus json_config_read_str(JsonConfig* config, const char* key, KivoString* value,
                                      const char* default_value) {
    check_open(config, key);
    kivo_check(value != nullptr, "JsonConfig null value");
    const cJSON* item = cJSON_GetObjectItem(config->root, key);
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        kivo_string_set_str(value, item->valuestring);
        return JsonConfigStatusOk;
    }
    if (default_value != nullptr) {
        json_config_write_str(config, key, default_value);
        kivo_string_set_str(value, default_value);
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_write_int(JsonConfig* config, const char* key, int value) {
    check_open(config, key);
    replace_member(config, key, cJSON_CreateNumber(value));
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_write_number(JsonConfig* config, const char* key, float value) {
    check_open(config, key);
    replace_member(config, key, cJSON_CreateNumber(static_cast<double>(value)));
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool value) {
    check_open(config, key);
    replace_member(config, key, cJSON_CreateBool(value));
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_write_str(JsonConfig* config, const char* key, const char* value) {
    check_open(config, key);
    kivo_check(value != nullptr, "JsonConfig null value");
    replace_member(config, key, cJSON_CreateString(value));
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_delete(JsonConfig* config, const char* key) {
    check_open(config, key);
    remove_members(config->root, key);
    config->write_pending = true;
    return JsonConfigStatusOk;
}

namespace {

// Writes the tree: first beside the file, then over it, so that a failed save never leaves a cut-off file
// as the only copy.
JsonConfigStatus save_config(JsonConfig* config) {
    char* text = cJSON_Print(config->root);
    if (text == nullptr) {
        kivo_log_print_format(KivoLogLevelError, kTag, "%s not written: no memory to print it",
                              config->file_path);
        return JsonConfigStatusError;
    }
    const size_t length = strlen(text);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    KivoString* temp = temp_path(config->file_path);
    const char* temp_cstr = kivo_string_get_cstr(temp);

    JsonConfigStatus status = JsonConfigStatusError;
    switch (save_file(storage, temp_cstr, text, length, config->wait)) {
    case SaveResult::Saved:
        switch (save_file(storage, config->file_path, text, length, config->wait)) {
        case SaveResult::Saved:
            status = JsonConfigStatusOk;
            // Left behind, the copy would be taken for the settings once the file became unreadable.
            (void)storage_simply_remove(storage, temp_cstr);
            break;
        case SaveResult::Busy:
            status = JsonConfigStatusBusy;
            (void)storage_simply_remove(storage, temp_cstr);
            break;
        case SaveResult::NotOpened:
            (void)storage_simply_remove(storage, temp_cstr);
            break;
        case SaveResult::Short:
            break; // the copy is now the only complete text; the next open takes it
        }
        break;
    case SaveResult::Busy:
        status = JsonConfigStatusBusy;
        break;
    case SaveResult::NotOpened:
    case SaveResult::Short:
        // A partial copy must not be taken for the settings.
        (void)storage_simply_remove(storage, temp_cstr);
        break;
    }
    kivo_string_free(temp);
    kivo_record_close(RECORD_STORAGE);
    cJSON_free(text);
    return status;
}

} // namespace

JsonConfigStatus json_config_free(JsonConfig* config) {
    kivo_check(config != nullptr, "JsonConfig null");
    JsonConfigStatus status = JsonConfigStatusOk;
    if (config->root != nullptr && config->write_pending) {
        if (config->keep_file) {
            kivo_log_print_format(KivoLogLevelDebug, kTag, "%s kept: changes stay in memory",
                                  config->file_path);
            status = JsonConfigStatusError;
        } else {
            status = save_config(config);
        }
    }
    kivo_free(config->file_path);
    cJSON_Delete(config->root);
    kivo_free(config);
    return status;
}

namespace {

template <typename Value>
void store_default(Value* value, const Value* default_value) {
    *value = *default_value;
}

void store_default(KivoString* value, const char* default_value) {
    kivo_string_set_str(value, default_value);
}

template <typename Value, typename Default, typename Read>
JsonConfigStatus read_single(const char* path, const char* key, Value* value, const Default* default_value,
                             Read read) {
    kivo_check(path != nullptr, "JsonConfig null path");
    kivo_check(key != nullptr, "JsonConfig null key");
    kivo_check(value != nullptr, "JsonConfig null value");
    JsonConfig* config = json_config_alloc();
    if (json_config_open(config, path) == JsonConfigStatusError) {
        if (default_value != nullptr) {
            store_default(value, default_value);
        }
        (void)json_config_free(config); // nothing is pending after a failed open
        return JsonConfigStatusError;
    }
    const JsonConfigStatus status = read(config, key, value, default_value);
    // A failed write of the filled-in default is not the read's concern; the next read fills it in again.
    (void)json_config_free(config);
    return status;
}

template <typename Value, typename Write>
JsonConfigStatus write_single(const char* path, const char* key, Value value, Write write) {
    kivo_check(path != nullptr, "JsonConfig null path");
    kivo_check(key != nullptr, "JsonConfig null key");
    JsonConfig* config = json_config_alloc();
    if (json_config_open(config, path) == JsonConfigStatusError) {
        (void)json_config_free(config);
        return JsonConfigStatusError;
    }
    (void)write(config, key, value); // always Ok
    return json_config_free(config);
}

} // namespace

JsonConfigStatus json_config_read_single_int(const char* path, const char* key, int* value,
                                             const int* default_value) {
    return read_single(path, key, value, default_value, json_config_read_int);
}

JsonConfigStatus json_config_read_single_number(const char* path, const char* key, float* value,
                                                const float* default_value) {
    return read_single(path, key, value, default_value, json_config_read_number);
}

JsonConfigStatus json_config_read_single_str(const char* path, const char* key, KivoString* value,
                                             const char* default_value) {
    return read_single(path, key, value, default_value, json_config_read_str);
}

JsonConfigStatus json_config_write_single_int(const char* path, const char* key, int value) {
    return write_single(path, key, value, json_config_write_int);
}

JsonConfigStatus json_config_write_single_number(const char* path, const char* key, float value) {
    return write_single(path, key, value, json_config_write_number);
}

JsonConfigStatus json_config_write_single_str(const char* path, const char* key, const char* value) {
    kivo_check(value != nullptr, "JsonConfig null value");
    return write_single(path, key, value, json_config_write_str);
}
