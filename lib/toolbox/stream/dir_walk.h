// SPDX-License-Identifier: Apache-2.0
#pragma once

// A depth-first walk over a directory tree on the card with a single directory handle: each directory is
// returned before its contents. The walker keeps only the count of entries read in every directory above
// the current one, so a tree that changes during the walk may repeat or skip entries.
//
// Misuse is fatal: a null walker, storage or path crashes with a check. A walker belongs to one thread at
// a time; not for interrupt handlers.

#include "filesystem_api_defines.h"

#include "core/kivo_string.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DirWalk DirWalk;

typedef enum {
    DirWalkOK = 0,    // an entry was returned
    DirWalkError = 1, // reading failed; see dir_walk_get_error
    DirWalkLast = 2,  // no entries left
} DirWalkResult;

// Decides whether an entry is returned: `name` is the entry's own name (no directory). A directory that is
// filtered out is still walked into.
typedef bool (*DirWalkFilterCb)(const char* name, FileInfo* fileinfo, void* context);

DirWalk* dir_walk_alloc(Storage* storage);
// Closes the walk if it is open, then frees the walker.
void dir_walk_free(DirWalk* dir_walk);

// Whether subdirectories are walked into (default true). Set it before dir_walk_open.
void dir_walk_set_recursive(DirWalk* dir_walk, bool recursive);

// Sets the filter (null: every entry is returned).
void dir_walk_set_filter_cb(DirWalk* dir_walk, DirWalkFilterCb cb, void* context);

// Starts a walk at `path` (closing a walk in progress). False when the directory cannot be opened.
bool dir_walk_open(DirWalk* dir_walk, const char* path);

// The next entry: its full path (the directory as given to dir_walk_open, then "/" and the names down to
// it) into `return_path` and its details into `fileinfo`; either may be null. Names longer than 255
// characters are cut.
DirWalkResult dir_walk_read(DirWalk* dir_walk, KivoString* return_path, FileInfo* fileinfo);

// The error of the last failed operation on the directory handle.
FS_Error dir_walk_get_error(DirWalk* dir_walk);

// Ends the walk and releases the directory handle.
void dir_walk_close(DirWalk* dir_walk);

#ifdef __cplusplus
}
#endif
