// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bridge between the web library's file-system table and the storage service: the server reads and
// writes card files through it (static files, the storage and asset endpoints). Web server thread only.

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
// The file-system table `mg_fs_korvel`.
mg_fs* http_fs_get(void);

// Serves the request path `uri_path` from the directory opts->root_dir: the path is URL-decoded and must
// stay inside the directory (no "." or ".." component, no "\"); a directory serves its "index.html".
void http_fs_serve_dir(mg_connection* c, mg_http_message* hm, const KivoString* uri_path,
                       const mg_http_serve_opts* opts);
