// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a device with the network stack and a server thread that owns a connection manager.
//
//   mg_test::run_with_server([](mg_mgr* mgr) { mg_http_listen(mgr, "http://0.0.0.0:80", handler, nullptr); },
//                            [](const mg_test::Ports& ports) { ... curl to ports.usb ... });
//
// The device's port 80 listens on two host ports of 127.0.0.1: one as the USB network, one as the Wi-Fi
// network. `setup` runs on the server thread (it calls network_init first, as every user of the network
// does); the body runs in the thread "test". Real clients (curl, node) run as host processes.

#include "net/mg.h"

#include <functional>
#include <string>
#include <vector>

namespace mg_test {

// Host ports of the device's port 80; 0 while `setup` listens on nothing.
struct Ports {
    uint16_t usb;
    uint16_t wifi;
};

void run_with_server(const std::function<void(mg_mgr*)>& setup,
                     const std::function<void(const Ports&)>& body);

// Polls `done` until it holds or `real_seconds` pass, with the device's clock held still meanwhile (the
// calling thread counts as busy between polls): for waits on a real peer that none of the device's
// time-outs may cut short, however slowly the host runs the peer.
bool wait_real(const std::function<bool()>& done, double real_seconds = 30.0);

// Runs `fn` on the server thread between two polls and waits for it.
void on_server(const std::function<void()>& fn);
// On the server thread: runs `fn` there once the current poll has ended (after its hand-over to the stack).
void after_poll(std::function<void()> fn);
// The manager of the running server (for mg_wakeup from other threads).
mg_mgr* server_mgr();

struct Process {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// A host program running beside the device.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    // Waits for its end (blocking the calling thread in the host, so the device's clock waits too).
    Process finish();

  private:
    int m_pid = -1;
    std::string m_out_path;
    std::string m_err_path;
};

// Runs a host program to its end, from the test thread.
Process run(const std::vector<std::string>& argv);

// A fresh empty host folder for the test.
std::string temp_dir();
void write_file(const std::string& path, const std::string& content);

// The host's file system as a file-system table (tests only).
mg_fs* posix_fs();

} // namespace mg_test
