// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a device with the storage service, the network stack and the web server, reached
// by real host clients: the device's port 80 is served on the USB network and on the Wi-Fi network, each
// on a free host port of the loopback address. The device's own loopback (the internal peers) is reached
// from inside the device with internal_request().
//
// Host clients (curl, node) are separate processes; the helpers below wait for them in the test thread.
// A plain wait keeps the virtual clock still (the thread counts as busy) — right for request/answer
// exchanges; run_process_ticking() lets the clock move while it waits, for clients that wait on the
// device's timers.

#include <storage_test_fixture.h>

#include "core/log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace web_test {

struct Ports {
    uint16_t usb = 0;
    uint16_t wifi = 0;
};

struct WebOptions {
    // Called with the run's state folder before the device starts (card files may be placed there).
    std::function<void(const std::string& state_dir)> prepare;
    KivoLogLevel log_level = KivoLogLevelInfo;
    host::CardSettings card; // sizes and faults of the card (its folder is the run's)
    // A card file (device path) that a device thread of its own holds open, as a shell user writing it
    // would, from before the server starts until release_held_file() or the end of the run.
    std::string hold_path;
};

// Closes the file of WebOptions::hold_path (from the test body).
void release_held_file();

// On a device with the network stack started: runs the web server's loop in its "WebSrv" thread, calls
// `body` once it serves, then ends the loop and the thread.
void with_web_server_thread(const std::function<void()>& body);

// Runs `body` beside a running web server; returns the run's state folder.
std::string run_with_server(const std::function<void(const Ports&)>& body, const WebOptions& options = {});

// Host path of a file on the /ext volume of the last run ("apps_data/web_server/access.json").
std::string ext_path(const std::string& relative);

struct HttpResult {
    int status = 0;      // 0 when the exchange failed
    std::string headers; // the response head as received
    std::string body;
};

// curl against http://127.0.0.1:<port><target> with extra arguments (method, headers, data...).
HttpResult curl(uint16_t port, const std::string& target, const std::vector<std::string>& args = {});

// One request from inside the device over its loopback: `request` is sent as it is on a connection to
// 127.0.0.1:80; the answer is read until it is complete (or the server closes the connection).
HttpResult internal_request(const std::string& request);

// Runs a host program; returns its exit status (-1 when it could not start) and its standard output.
int run_process(const std::vector<std::string>& argv, std::string* output = nullptr);
// The same, waiting one kernel tick at a time, so that the device's clock moves meanwhile.
int run_process_ticking(const std::vector<std::string>& argv, std::string* output = nullptr);

// The error body of the API: {"error":"<message>"} and a line end.
std::string error_body(const std::string& message);
inline constexpr const char* kOkBody = "{\"result\":\"OK\"}\n";

} // namespace web_test
