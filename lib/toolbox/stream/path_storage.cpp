// SPDX-License-Identifier: Apache-2.0
#include "path_storage.h"

#include "path.h"
#include "storage.h"

#include "core/check.h"
#include "core/kivo_string.h"
#include "core/log.h"

#include <string.h>

#define TAG "Path"

namespace {

bool is_volume_root(const char* path) {
    return strcmp(path, STORAGE_EXT_PATH_PREFIX) == 0 || strcmp(path, STORAGE_BKP_PATH_PREFIX) == 0;
}

} // namespace

FS_Error path_recursive_create_dir(Storage* storage, const char* path) {
    kivo_check(storage && path);
    KivoString* full = kivo_string_alloc_set_str(path);
    path_cleanup(full);
    storage_common_resolve_path_and_ensure_app_directory(storage, full);

    // Nothing is left of "/" or an empty path: the card's root is no directory that could be made.
    const size_t size = kivo_string_size(full);
    if (size == 0) {
        kivo_string_free(full);
        return FSE_INVALID_NAME;
    }

    // Levels are built one name at a time, so empty names ("//") drop out of the paths made and logged.
    KivoString* level = kivo_string_alloc();
    KivoString* name = kivo_string_alloc();
    FS_Error result = FSE_OK;
    size_t begin = 0;
    while (begin < size) {
        size_t slash = kivo_string_search_char(full, '/', begin);
        if (slash == KIVO_STRING_FAILURE) {
            slash = size;
        }
        if (slash == begin) {
            if (begin == 0) {
                kivo_string_push_back(level, '/'); // an absolute path keeps its leading "/"
            }
            begin = slash + 1;
            continue;
        }
        if (!kivo_string_empty(level) && !kivo_string_end_with_str(level, "/")) {
            kivo_string_push_back(level, '/');
        }
        kivo_string_set_n(name, full, begin, slash - begin);
        kivo_string_cat(level, name);
        begin = slash + 1;

        const char* text = kivo_string_get_cstr(level);
        if (is_volume_root(text) || storage_dir_exists(storage, text)) {
            continue;
        }
        const FS_Error error = storage_common_mkdir(storage, text);
        if (error == FSE_OK) {
            kivo_log_print_format(KivoLogLevelDebug, TAG, "Created directory: %s", text);
            continue;
        }
        kivo_log_print_format(KivoLogLevelError, TAG, "Failed to create directory: %s", text);
        result = error;
        break;
    }

    kivo_string_free(name);
    kivo_string_free(level);
    kivo_string_free(full);
    return result;
}
