// SPDX-License-Identifier: Apache-2.0
#pragma once

// Path operations that need the card (the text-only ones are in path.h).

#include "filesystem_api_defines.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creates the directory `path` and every missing directory above it. The volume roots "/ext" and "/bkp"
// are never created; aliases ("/data/...") are resolved for the calling thread first. Returns FSE_OK when
// the whole path exists as directories afterwards, else the error of the first level that could not be
// made (for example FSE_EXIST when a file stands in the way). Logs each level made (debug) and the one that
// failed (error) under the tag "Path". Any thread except an interrupt handler; blocks on the storage
// service.
FS_Error path_recursive_create_dir(Storage* storage, const char* path);

#ifdef __cplusplus
}
#endif
