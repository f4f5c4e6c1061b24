// SPDX-License-Identifier: Apache-2.0
#pragma once

// A small HTTP/WebSocket server for the tests, written against the connection manager as an application
// would. Routes:
//   GET  /hello    "hello\n"                          GET /netif  the connection's interface number
//   POST /echo     the body back (logs the head and message phases)
//   POST /upload   takes the connection over in the head phase and streams the body: "<bytes> <fnv1a> <most
//                  bytes held in c->recv>\n"; while upload_hold is set it consumes nothing
//   GET  /drain    "bye\n", then the connection closes   GET /wait  no reply until a wake-up brings one
//   GET  /close-late  runs the close hook on the server thread, then closes without a reply
//   GET  /status/<n>  an empty reply with status n
//   GET  /ws       WebSocket echo; the text "ping-me" makes the server ping first
//   other GET      static files from the folder given to start_test_server
// Events are logged for the test to read.

#include "net/mg.h"

#include <functional>
#include <string>
#include <vector>

namespace mg_test {

// On the server thread: listens on the device's port 80.
void start_test_server(mg_mgr* mgr, const std::string& www_root = "/nonexistent");

std::vector<std::string> server_events();
void clear_server_events();
bool has_event(const std::string& event);
// Id of the connection that asked GET /wait last (0: none yet).
unsigned long waiting_connection();

// While set, the upload handler leaves the bytes in c->recv; clearing it (on the server thread) resumes.
void set_upload_hold(bool hold);
// Bytes the running upload holds in c->recv now.
size_t upload_held();

// Run by GET /close-late before it closes the connection (empty: nothing).
void set_close_late_hook(std::function<void()> hook);

uint32_t fnv1a(const std::string& data, uint32_t hash = 2166136261u);

} // namespace mg_test
