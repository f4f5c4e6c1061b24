// SPDX-License-Identifier: Apache-2.0
#pragma once

// A terminal for shell tests: the test thread holds one end of a pipe and a shell runs on the other.
// Typing sends bytes; reading lets the device run until every thread waits (virtual time) and returns what
// the shell printed since the last read.

#include "cli_registry.h"
#include "pipe.h"
#include "shell/cli_shell.h"

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/thread.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cli_test {

struct SessionOptions {
    const char* prompt = nullptr;
    CliShellMotd motd = nullptr;
    void* motd_context = nullptr;
};

class ShellSession {
  public:
    // Starts the shell and reads its greeting.
    explicit ShellSession(CliRegistry* registry, const SessionOptions& options = {}) {
        PipeSideBundle pipe = pipe_alloc(1024, 1);
        m_terminal = pipe.alices_side;
        m_shell = cli_shell_alloc(options.motd, options.motd_context, pipe.bobs_side, registry, nullptr);
        if (options.prompt != nullptr) {
            cli_shell_set_prompt(m_shell, options.prompt);
        }
        cli_shell_free_pipe_on_exit(m_shell);
        cli_shell_start(m_shell);
        m_greeting = read();
    }
    ~ShellSession() { hang_up(); }
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    void type(const std::string& bytes) { (void)pipe_send(m_terminal, bytes.data(), bytes.size()); }

    // Waits `settle` ticks (repeatedly, while output keeps coming) and returns the output so far.
    std::string read(uint32_t settle = 20) {
        std::string output;
        for (;;) {
            kivo_delay_tick(settle);
            const size_t available = pipe_bytes_available(m_terminal);
            if (available == 0) {
                return output;
            }
            std::string chunk(available, '\0');
            chunk.resize(pipe_receive(m_terminal, chunk.data(), available));
            output += chunk;
        }
    }

    std::string exchange(const std::string& bytes, uint32_t settle = 20) {
        type(bytes);
        return read(settle);
    }

    // Sends `bytes` in pieces, reading the output between them, so that a long input never waits on
    // output nobody reads. Returns the output.
    std::string type_long(const std::string& bytes, size_t piece = 256) {
        std::string output;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            output += exchange(bytes.substr(at, piece), 1);
        }
        return output + read();
    }

    // The terminal sends nothing more but goes on reading (a socket's shutdown for writing).
    void close_sending() { pipe_close_sending(m_terminal); }

    // The shell has ended and freed its end of the pipe.
    bool shell_ended() { return pipe_state(m_terminal) == PipeStateBroken; }

    // Frees the terminal's end (the shell stops once it has read what was sent), waits for the shell.
    void hang_up() {
        if (m_terminal != nullptr) {
            pipe_free(m_terminal);
            m_terminal = nullptr;
        }
        if (m_shell != nullptr) {
            cli_shell_join(m_shell);
            cli_shell_free(m_shell);
            m_shell = nullptr;
        }
    }

    const std::string& greeting() const { return m_greeting; }
    CliShell* shell() const { return m_shell; }
    PipeSide* terminal() const { return m_terminal; }

  private:
    PipeSide* m_terminal = nullptr;
    CliShell* m_shell = nullptr;
    std::string m_greeting;
};

} // namespace cli_test

// ---------------------------------------------------------------------------------------------------------
// Commands for the shell tests and a runner that gives each test a fresh device, registry and shell.

namespace cli_test {

// "say" (shell thread): prints "said:[<args>]".
inline void command_say(PipeSide*, KivoString* args, void*) {
    kivo_printf("said:[%s]", kivo_string_get_cstr(args));
}

// "whoami" (own thread): prints the name of the thread it runs in.
inline void command_whoami(PipeSide*, KivoString*, void*) {
    kivo_printf("thread:%s", kivo_thread_get_name(kivo_thread_get_current_id()));
}

// "ask" (own thread): reads standard input up to CR and prints it back.
inline void command_ask(PipeSide*, KivoString*, void*) {
    std::string answer;
    for (int c = kivo_getchar(); c != '\r' && c >= 0; c = kivo_getchar()) {
        answer += static_cast<char>(c);
    }
    kivo_printf("answer:%s", answer.c_str());
}

// "raw" (own thread, stdio not attached): writes into the pipe itself; its standard output goes elsewhere.
inline void command_raw(PipeSide* pipe, KivoString*, void*) {
    (void)pipe_send(pipe, "raw\r\n", 5);
    kivo_printf("raw stdout\r\n");
}

// "wait_etx" (own thread): polls until Ctrl+C or a broken pipe.
inline void command_wait_etx(PipeSide* pipe, KivoString*, void*) {
    while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
        kivo_delay_tick(10);
    }
    kivo_printf("stopped");
}

inline void add_test_commands(CliRegistry* registry) {
    const auto shell_thread = static_cast<CliCommandFlag>(CliCommandFlagUseShellThread);
    cli_registry_add_command(registry, "say", shell_thread, command_say, nullptr);
    cli_registry_add_command(registry, "whoami", CliCommandFlagDefault, command_whoami, nullptr);
    cli_registry_add_command(registry, "ask", CliCommandFlagDefault, command_ask, nullptr);
    cli_registry_add_command(registry, "raw", CliCommandFlagDontAttachStdio, command_raw, nullptr);
    cli_registry_add_command_ex(registry, "wait_etx", CliCommandFlagDefault, command_wait_etx, nullptr, 2048);
}

// Runs `body` with a shell over a registry of the test commands (plus what `prepare` adds), then hangs up
// and checks that the whole session gave back every byte of heap.
inline void run_shell(const std::function<void(ShellSession&)>& body, const SessionOptions& options = {},
                      const std::function<void(CliRegistry*)>& prepare = nullptr) {
    host_test::run_device([&] {
        const size_t free_before = memmgr_get_free_heap();
        CliRegistry* registry = cli_registry_alloc();
        add_test_commands(registry);
        if (prepare) {
            prepare(registry);
        }
        {
            ShellSession session(registry, options);
            body(session);
        }
        cli_registry_free(registry);
        EXPECT_EQ(memmgr_get_free_heap(), free_before) << "heap not given back";
    });
}

// The command names of the registry that start with `prefix`, in the table's order.
inline std::vector<std::string> names_in_table_order(CliRegistry* registry, const std::string& prefix) {
    std::vector<std::string> names;
    cli_registry_lock(registry);
    CliCommandDict* commands = cli_registry_get_commands(registry);
    for (CliCommandDictIterator it = cli_command_dict_begin(commands); !cli_command_dict_at_end(&it);
         cli_command_dict_next(&it)) {
        const std::string name = kivo_string_get_cstr(cli_command_dict_name(&it));
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    cli_registry_unlock(registry);
    return names;
}

} // namespace cli_test
