// SPDX-License-Identifier: Apache-2.0
// Bytes through a connection: nothing lost in either direction when one side is slower, and a peer that
// leaves in the middle of a command leaves nothing behind.

#include "cli_socket_fixture.h"

#include "cli_args.h"
#include "crc32.h"
#include "pipe.h"

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using cli_socket_test::kPrompt;
using cli_socket_test::run_with_server;

std::string random_bytes(size_t size) {
    std::mt19937 generator(size);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// "slow_sink <n>": reads n bytes in small pieces, one piece per tick, and reports their CRC-32.
void slow_sink(PipeSide* pipe, KivoString* args, void*) {
    int32_t size = 0;
    if (!args_read_int_and_trim(args, &size) || size < 0) {
        return;
    }
    kivo_printf("Ready\r\n");
    kivo_fflush_stdout();
    uint32_t crc = 0;
    size_t received = 0;
    uint8_t piece[100];
    while (received < static_cast<size_t>(size)) {
        const size_t n =
            pipe_receive(pipe, piece, std::min(sizeof(piece), static_cast<size_t>(size) - received));
        if (n == 0) {
            break;
        }
        crc = crc32_calc_buffer(crc, piece, n);
        received += n;
        kivo_delay_tick(1);
    }
    kivo_printf("received %zu crc %08lx\r\n", received, static_cast<unsigned long>(crc));
}

// "emit <n>": prints n bytes of the random_bytes pattern.
void emit(PipeSide* pipe, KivoString* args, void*) {
    int32_t size = 0;
    if (!args_read_int_and_trim(args, &size) || size < 0) {
        return;
    }
    const std::string bytes = random_bytes(static_cast<size_t>(size));
    (void)pipe_send(pipe, bytes.data(), bytes.size());
}

// "wait_input": reads until the pipe breaks.
void wait_input(PipeSide* pipe, KivoString*, void*) {
    kivo_printf("waiting\r\n");
    kivo_fflush_stdout();
    char byte = 0;
    while (pipe_receive(pipe, &byte, 1) == 1) {
    }
}

// "flood": prints until the pipe breaks or Ctrl+C.
void flood(PipeSide* pipe, KivoString*, void*) {
    kivo_printf("waiting\r\n");
    for (uint32_t line = 0; !cli_is_pipe_broken_or_is_etx_next_char(pipe); ++line) {
        kivo_printf("flood line %lu\r\n", static_cast<unsigned long>(line));
    }
}

void add_commands(CliRegistry* registry) {
    cli_registry_add_command(registry, "slow_sink", CliCommandFlagDefault, slow_sink, nullptr);
    cli_registry_add_command(registry, "emit", CliCommandFlagDefault, emit, nullptr);
    cli_registry_add_command(registry, "wait_input", CliCommandFlagDefault, wait_input, nullptr);
    cli_registry_add_command(registry, "flood", CliCommandFlagDefault, flood, nullptr);
}

TEST(CliSocketFlow, InputBeyondThePipe_WaitsForASlowCommand_NothingLost) {
    run_with_server(
        [](uint16_t port) {
            // Far more than the pipe (1 KiB) and the receive window (8 KiB) hold, with every byte value.
            const std::string payload = random_bytes(192 * 1024);
            net_test::TcpClient client;
            ASSERT_TRUE(client.connect(port));
            ASSERT_TRUE(client.wait_for(kPrompt));
            ASSERT_TRUE(client.send("slow_sink " + std::to_string(payload.size()) + "\r"));
            ASSERT_TRUE(client.wait_for("Ready\r\n"));
            ASSERT_TRUE(client.send(payload));

            char expected[64];
            std::snprintf(expected, sizeof(expected), "received %zu crc %08lx\r\n", payload.size(),
                          static_cast<unsigned long>(crc32_calc_buffer(0, payload.data(), payload.size())));
            EXPECT_TRUE(client.wait_for(expected)) << client.unread();
            EXPECT_TRUE(client.wait_for(kPrompt));
        },
        add_commands);
}

TEST(CliSocketFlow, OutputBeyondEveryBuffer_ArrivesIntact) {
    run_with_server(
        [](uint16_t port) {
            const size_t size = 512 * 1024;
            net_test::TcpClient client;
            ASSERT_TRUE(client.connect(port, "127.0.0.1", 4096));
            ASSERT_TRUE(client.wait_for(kPrompt));
            ASSERT_TRUE(client.send("emit " + std::to_string(size) + "\r"));
            // The peer reads nothing for a while: the device fills every buffer on the way and waits.
            kivo_delay_tick(500);
            ASSERT_TRUE(client.wait_for("emit " + std::to_string(size) + "\r\n"));
            ASSERT_TRUE(client.wait_for(kPrompt));
            const std::string output = client.received();
            const size_t start = output.find("\r\n", output.find("emit ")) + 2;
            const size_t end = output.size() - std::string(kPrompt).size();
            EXPECT_TRUE(output.compare(start, end - start, random_bytes(size)) == 0);
        },
        add_commands);
}

TEST(CliSocketFlow, PeerLeavesWhileACommandRuns_NoThreadOrMemoryIsLeftBehind) {
    const struct {
        const char* command;
        bool reset;
    } cases[] = {
        {"wait_input", false}, // blocked reading the pipe
        {"wait_input", true},
        {"flood", false}, // blocked writing into a full pipe, the peer reading nothing
        {"flood", true},
    };
    for (const auto& c : cases) {
        run_with_server(
            [&](uint16_t port) {
                SCOPED_TRACE(std::string(c.command) + (c.reset ? " (reset)" : " (close)"));
                const std::vector<std::string> threads_before = cli_socket_test::thread_names();
                const size_t heap_before = memmgr_get_free_heap();

                net_test::TcpClient client;
                ASSERT_TRUE(client.connect(port));
                ASSERT_TRUE(client.wait_for(kPrompt));
                ASSERT_TRUE(client.send(std::string(c.command) + "\r"));
                ASSERT_TRUE(client.wait_for("waiting\r\n"));
                ASSERT_EQ(cli_socket_test::thread_count(c.command), 1u);
                c.reset ? client.reset() : client.close();

                // The reaper frees a thread's memory just after the thread has left the list.
                EXPECT_TRUE(net_test::wait_until([&] {
                    return cli_socket_test::thread_names() == threads_before &&
                           memmgr_get_free_heap() == heap_before;
                }));
                EXPECT_EQ(cli_socket_test::thread_count(c.command), 0u);
                EXPECT_EQ(memmgr_get_free_heap(), heap_before);
            },
            add_commands);
    }
}

} // namespace
