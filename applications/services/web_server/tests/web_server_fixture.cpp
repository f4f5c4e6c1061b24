// SPDX-License-Identifier: Apache-2.0
#include "web_server_fixture.h"

#include "web_server_i.h"

#include "network.h"

#include "storage.h"

#include "core/event_flag.h"
#include "core/record.h"
#include "core/thread.h"

#include <host/net_stack.h>

#include <device_test.h>
#include <gtest/gtest.h>
#include <tcp_test_client.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the web server service on its own thread inside the storage test harness, behind a host
// network stack that listens for device port 80 on both the USB and Wi-Fi interfaces, and gives
// tests ways to reach it. run_with_server starts the stack, can have a holder thread keep one file
// open, runs the server, hands the bound host ports to the test body, then tears everything down
// in reverse order. Requests go either through an external curl process or through an mg client on
// the calling thread, and both paths end in parse_response. The global g_holder lets a test body
// release the held file early.
extern char** environ;

namespace web_test {
namespace {

// Both listeners use this device-side port, and bound_port maps it to the host port that tests
// connect to.
constexpr uint16_t kDevicePort = 80;
constexpr uint32_t kServerStack = 8192;
// Each poll blocks for at most this long, so the server thread notices stop within about 100 ms.
constexpr int kPollMs = 100;

// Shared between the test thread and the server thread, so both fields are atomic.
struct ServerRun {
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
};

// The service's loop, with an end so that the run can stop the network stack cleanly.
int32_t server_thread(void* context) {
    ServerRun* run = static_cast<ServerRun*>(context);
    network_init_current_thread();
    WebServer* server = web_server_alloc();
    // Set only after web_server_alloc returns, so with_web_server_thread does not run the body
    // before the server exists.
    run->ready = true;
    while (!run->stop) {
        web_server_poll(server, kPollMs);
    }
    web_server_free(server);
    network_deinit_current_thread();
    return 0;
}

// The thread that holds WebOptions::hold_path open.
struct Holder {
    std::string path;
    // Set by release_held_file to wake the holder thread.
    KivoEventFlag* release = nullptr;
    // True from after the open until after the file is freed.
    std::atomic<bool> holding{false};
};
// Non-null only while a holder thread runs, so that release_held_file can reach it from inside a
// test body.
Holder* g_holder = nullptr;
constexpr uint32_t kReleaseFlag = 1;

int32_t holder_thread(void* context) {
    Holder* holder = static_cast<Holder*>(context);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    EXPECT_TRUE(storage_file_open(file, holder->path.c_str(), FSAM_READ_WRITE, FSOM_OPEN_ALWAYS))
        << holder->path;
    // Set even when the open fails, so that the caller's wait does not stall and the EXPECT
    // reports the failure.
    holder->holding = true;
    (void)kivo_event_flag_wait(holder->release, kReleaseFlag, KivoFlagWaitAny, KivoWaitForever);
    storage_file_free(file);
    holder->holding = false;
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

// A whole response: the head and as many body bytes as its Content-Length announces.
bool response_complete(const std::string& raw) {
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    size_t length = 0;
    const size_t field = raw.find("Content-Length:");
    if (field != std::string::npos && field < end) {
        // 15 is the length of "Content-Length:", and strtoul skips the space that follows. For a
        // head ending at index 40 with "Content-Length: 5", the response is complete once there
        // are 49 bytes. A field found after the head is ignored, and with no field a bare head
        // counts as complete.
        length = std::strtoul(raw.c_str() + field + 15, nullptr, 10);
    }
    return raw.size() >= end + 4 + length;
}

HttpResult parse_response(std::string raw) {
    // Interim answers (100 Continue) come before the real one.
    while (raw.rfind("HTTP/1.1 1", 0) == 0 && raw.find("\r\n\r\n") != std::string::npos) {
        raw.erase(0, raw.find("\r\n\r\n") + 4);
    }
    HttpResult result;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) {
        return result;
    }
    // Reads the code after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404. Malformed input
    // returns a default HttpResult.
    result.status = std::atoi(raw.c_str() + 9);
    // The headers keep the blank line that ends them, and the body is everything after it.
    result.headers = raw.substr(0, end + 4);
    result.body = raw.substr(end + 4);
    return result;
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

// The child's stdout is the pipe's write end, and the child closes its copy of the read end. The
// args point into argv, which outlives the call.
Child spawn(const std::vector<std::string>& argv) {
    Child child;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        child.pid = -1;
        close(pipe_fds[0]);
    } else {
        child.out = pipe_fds[0];
    }
    // The parent closes the write end in both branches, so a read sees EOF once the child and its
    // descendants have closed their copies.
    close(pipe_fds[1]);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Death by signal gives -1, the same value as a failed spawn.
int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The body runs even if the ready wait times out. Setting stop and then joining lets the server
// free itself and deinit networking before this returns.
void with_web_server_thread(const std::function<void()>& body) {
    ServerRun run;
    KivoThread* thread = kivo_thread_alloc_ex("WebSrv", kServerStack, server_thread, &run);
    kivo_thread_set_appid(thread, "web_server");
    kivo_thread_start(thread);
    EXPECT_TRUE(net_test::wait_until([&] { return run.ready.load(); }));
    body();
    run.stop = true;
    kivo_thread_join(thread);
    kivo_thread_free(thread);
}

std::string run_with_server(const std::function<void(const Ports&)>& body, const WebOptions& options) {
    storage_test::StorageOptions storage_options;
    storage_options.prepare = options.prepare;
    storage_options.device.log_level = options.log_level;
    storage_options.card = options.card;
    return storage_test::run_with_storage(
        [&](Storage*) {
            host::net::StackConfig config;
            config.listeners.push_back({kDevicePort, NetIfUsb, "127.0.0.1", 0});
            config.listeners.push_back({kDevicePort, NetIfWifi, "127.0.0.1", 0});
            host::net::start(config);

            Holder holder;
            KivoThread* holder_task = nullptr;
            if (!options.hold_path.empty()) {
                holder.path = options.hold_path;
                holder.release = kivo_event_flag_alloc();
                holder_task = kivo_thread_alloc_ex("Holder", 4096, holder_thread, &holder);
                kivo_thread_start(holder_task);
                // Waits so that the file is already held when the server starts.
                EXPECT_TRUE(net_test::wait_until([&] { return holder.holding.load(); }));
                g_holder = &holder;
            }

            with_web_server_thread([&] {
                Ports ports;
                ports.usb = host::net::bound_port(kDevicePort, NetIfUsb);
                ports.wifi = host::net::bound_port(kDevicePort, NetIfWifi);
                EXPECT_NE(ports.usb, 0) << host_test::device_log();
                EXPECT_NE(ports.wifi, 0) << host_test::device_log();
                // The body is skipped if either interface did not bind, and the log is printed
                // with the failure.
                if (ports.usb != 0 && ports.wifi != 0) {
                    body(ports);
                }
            });
            // The holder is released only after the server thread has stopped, and before the host
            // stack stops.
            if (holder_task != nullptr) {
                release_held_file();
                kivo_thread_join(holder_task);
                kivo_thread_free(holder_task);
                kivo_event_flag_free(holder.release);
                g_holder = nullptr;
            }
            host::net::stop();
        },
        storage_options);
}

// Does nothing without a hold_path. If a body calls it early, the teardown call finds holding
// already false and returns at once.
void release_held_file() {
    if (g_holder == nullptr) {
        return;
    }
    kivo_event_flag_set(g_holder->release, kReleaseFlag);
    EXPECT_TRUE(net_test::wait_until([] { return !g_holder->holding.load(); }));
}

std::string ext_path(const std::string& relative) {
    return storage_test::volume_dir("ext") + "/" + relative;
}

// Output is drained to EOF before waitpid, so a child never blocks on a full pipe. EINTR is
// retried for both read and waitpid. Returns -1 on spawn failure or abnormal exit.
int run_process(const std::vector<std::string>& argv, std::string* output) {
    Child child = spawn(argv);
    if (child.pid < 0) {
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(child.out, buffer, sizeof(buffer));
        if (n > 0) {
            if (output != nullptr) {
                output->append(buffer, static_cast<size_t>(n));
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(child.out);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exit_code(status);
}

int run_process_ticking(const std::vector<std::string>& argv, std::string* output) {
    Child child = spawn(argv);
    if (child.pid < 0) {
        return -1;
    }
    (void)fcntl(child.out, F_SETFL, fcntl(child.out, F_GETFL) | O_NONBLOCK);
    int status = -1;
    bool exited = false;
    const bool done = net_test::wait_until(
        [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(child.out, buffer, sizeof(buffer))) > 0) {
                if (output != nullptr) {
                    output->append(buffer, static_cast<size_t>(n));
                }
            }
            if (!exited && waitpid(child.pid, &status, WNOHANG) == child.pid) {
                exited = true;
            }
            // Requires both exit and EOF, since a child can exit before its last output has been
            // read. n is -1 with EAGAIN while the pipe is open but empty.
            return exited && n == 0;
        },
        60.0);
    // On the 60-second timeout the child is killed and reaped, and the result is -1.
    if (!done) {
        kill(child.pid, SIGKILL);
        (void)waitpid(child.pid, &status, 0);
    }
    close(child.out);
    return done ? exit_code(status) : -1;
}

HttpResult curl(uint16_t port, const std::string& target, const std::vector<std::string>& args) {
    // -i keeps the response head in the output for parse_response, and --globoff passes brackets
    // in the target unchanged. A nonzero curl exit yields an empty HttpResult.
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "60", "--globoff"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + target);
    std::string output;
    if (run_process(argv, &output) != 0) {
        return {};
    }
    return parse_response(output);
}

// Talks to device port 80 through the network layer on the calling thread, not through the
// host-mapped ports.
HttpResult internal_request(const std::string& request) {
    struct Exchange {
        std::string request;
        std::string received;
        bool closed = false;
    } exchange{request, {}, false};

    network_init_current_thread();
    mg_mgr mgr;
    mg_mgr_init(&mgr);
    auto handler = [](mg_connection* c, int ev, void* ev_data) {
        (void)ev_data;
        Exchange* ex = static_cast<Exchange*>(c->fn_data);
        if (ev == MG_EV_CONNECT) {
            mg_send(c, ex->request.data(), ex->request.size());
        } else if (ev == MG_EV_READ) {
            ex->received.append(reinterpret_cast<const char*>(c->recv.buf), c->recv.len);
            // Clearing the length consumes the bytes, so each read appends only new data.
            c->recv.len = 0;
        } else if (ev == MG_EV_CLOSE) {
            ex->closed = true;
        }
    };
    mg_connection* c = mg_connect(&mgr, "tcp://127.0.0.1:80", handler, &exchange);
    EXPECT_NE(c, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Stops on close, on a complete response by response_complete, or after 30 seconds. A failed
    // connect skips the loop and parses an empty string.
    while (c != nullptr && !exchange.closed && !response_complete(exchange.received) &&
           std::chrono::steady_clock::now() < deadline) {
        mg_mgr_poll(&mgr, 10);
    }
    mg_mgr_free(&mgr);
    network_deinit_current_thread();
    return parse_response(exchange.received);
}

// Builds a one-field JSON object with a trailing newline, so error_body("x") gives {"error":"x"}
// followed by a newline.
std::string error_body(const std::string& message) {
    return "{\"error\":\"" + message + "\"}\n";
}

} // namespace web_test
