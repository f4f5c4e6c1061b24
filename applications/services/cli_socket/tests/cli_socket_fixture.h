// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a device with the network stack, a registry "cli" holding the test's commands, and
// the command line's TCP server listening (its port 23 on a free host port as the USB network, and on
// another as the Wi-Fi network). Clients are plain host TCP clients on the loopback address
// (net_test::TcpClient). The body closes its clients; the fixture then waits for every connection to end
// before it stops the stack.

#include "cli_registry.h"

#include <tcp_test_client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli_socket_test {

void run_with_server(const std::function<void(uint16_t port)>& body,
                     const std::function<void(CliRegistry*)>& add_commands = {});

// Host port of the command line's Wi-Fi listener (127.0.0.1, interface Wi-Fi) of the running server.
uint16_t wifi_port();

// Names of the device's threads, sorted.
std::vector<std::string> thread_names();
// How many threads of that name exist.
size_t thread_count(const std::string& name);

// The shell's prompt: a line end and ">: ".
inline constexpr const char* kPrompt = "\r\n>: ";

} // namespace cli_socket_test
