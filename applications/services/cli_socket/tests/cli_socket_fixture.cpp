// SPDX-License-Identifier: Apache-2.0
#include "cli_socket_fixture.h"

#include "applications_entries.h"
#include "cli_socket.h"
#include "http_api_access.h"

#include "core/record.h"
#include "core/thread.h"

#include <host/net_stack.h>

#include <device_test.h>
#include <kern/kern.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace cli_socket_test {

// Everything runs inside host_test::run_device, so the body's clients talk to a device that exists
// only for this call. The order matters: the stack and its listeners come first, the registry is
// filled and published as record "cli" before the server starts, so a client connecting at once
// already finds the test's commands.
void run_with_server(const std::function<void(uint16_t port)>& body,
                     const std::function<void(CliRegistry*)>& add_commands) {
    host_test::run_device([&] {
        host::net::StackConfig config;
        config.port_map[CLI_SOCKET_PORT] = 0;
        // A second listener for the same device port on the Wi-Fi interface, also mapped to host
        // port 0; wifi_port() reports where it ended up.
        config.listeners.push_back({CLI_SOCKET_PORT, NetIfWifi, "127.0.0.1", 0});
        host::net::start(config);
        CliRegistry* registry = cli_registry_alloc();
        if (add_commands) {
            add_commands(registry);
        }
        kivo_record_create("cli", registry);
        cli_socket_on_system_start();
        // A port of 0 means the server did not bind. The body is then skipped, but the teardown
        // below still runs so the stack is stopped.
        const uint16_t port = host::net::bound_port(CLI_SOCKET_PORT);
        EXPECT_NE(port, 0) << host_test::device_log();
        if (port != 0) {
            body(port);
        }
        // Waits until every per-connection thread has ended, so no connection is still running
        // when the stack stops.
        EXPECT_TRUE(net_test::wait_until([] { return thread_count("CliSocketClient") == 0; }))
            << "a connection outlived its client";
        http_api_access_publish(ApiAccessDisabled, ""); // as a device without a web server starts
        host::net::stop();
    });
}

uint16_t wifi_port() {
    return host::net::bound_port(CLI_SOCKET_PORT, NetIfWifi);
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    // Allocated before suspend_all and freed after resume_all, because both go through the heap,
    // which needs the scheduler running.
    KivoThreadList* list = kivo_thread_list_alloc();
    // The list points at the threads' own names: no thread may be freed (which takes the heap, that is the
    // scheduler) until they are copied.
    kern::suspend_all();
    kivo_thread_enumerate(list);
    for (size_t i = 0; i < kivo_thread_list_size(list); ++i) {
        names.emplace_back(kivo_thread_list_get_at(list, i)->name);
    }
    kern::resume_all();
    kivo_thread_list_free(list);
    // Sorted so that two snapshots can be compared with ==, regardless of the order in which the
    // threads were enumerated.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts exact name matches in a fresh snapshot; the result is 0 when no thread has that name.
size_t thread_count(const std::string& name) {
    const std::vector<std::string> names = thread_names();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

} // namespace cli_socket_test
