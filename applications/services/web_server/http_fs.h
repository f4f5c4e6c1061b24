// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bridge between the web library's file-system table and the storage service: the server reads and
// writes card files through it (static files, the storage and asset endpoints). Web server thread only.

#include "filesystem_api_defines.h"

#include "core/kivo_string.h"

#include <stddef.h>
#include <stdint.h>

struct File;
struct Storage;
struct mg_connection;
struct mg_fs;
struct mg_http_message;
struct mg_http_serve_opts;

// Binds the bridge to the storage service; the server calls it once at start-up, before anything is served.
void http_fs_bind(Storage* storage);
// The storage service the bridge is bound to.
Storage* http_fs_storage(void);
// The file-system table `mg_fs_korvel`. Nothing in it waits for a file open elsewhere. Files opened for
// reading are shared: every download of a path reads through one storage handle, so any number of clients
// may read the same file at once, and the handle is closed when the last of them closes (the library
// closes a connection's file when the connection closes, however it ends).
mg_fs* http_fs_get(void);

// Opens `path` for reading through the bridge, sharing the handle of the bridge's other readers of the
// path; null with the storage error in `error` (FSE_ALREADY_OPEN: open elsewhere) when it cannot.
// Released with http_fs_close. A request handler holds a file this way across mg_http_serve_file to tell
// a busy file from a missing one.
void* http_fs_open_read(const char* path, FS_Error* error);
void http_fs_close(void* fd);

// Serves the request path `uri_path` from the directory opts->root_dir: the path is URL-decoded and must
// stay inside the directory (no "." or ".." component, no "\"); a directory serves its "index.html". A file
// open elsewhere is answered 409 "File is in use".
void http_fs_serve_dir(mg_connection* c, mg_http_message* hm, const KivoString* uri_path,
                       const mg_http_serve_opts* opts);
