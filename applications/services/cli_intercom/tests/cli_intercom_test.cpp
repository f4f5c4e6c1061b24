// SPDX-License-Identifier: Apache-2.0
// The co-processor command-line client against the co-processor model's shell, through the real intercom
// link, on virtual time.

#include "cli_intercom.h"

#include "applications_entries.h"
#include "cli_registry.h"
#include "pipe.h"

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/thread.h"

#include <cli_service.h>
#include <cli_shell_fixture.h>
#include <intercom_test_fixture.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr uint32_t kServiceStack = 2048;
const std::string kPrompt = CLI_INTERCOM_PROMPT;
const std::string kShellPrompt = "\r\n>: ";
const std::string kDeviceInfo = "sl_nwp_firmware               : 1711.2.12.3.0.0.7\r\n"
                                "sl_app_firmware               : 1.0.0\r\n";

constexpr uint8_t kDisconnect = 0x40;
constexpr uint8_t kData = 0x80;

struct Rig {
    CliIntercom* cli;
    CliRegistry* registry; // the record "cli", with "sl_cli"
    intercom_test::Link& link;
};

// Starts "CliIntercomSrv" as the service table does beside the intercom and the co-processor model, with
// `channel_service` (may be null: nothing answers on the command-line channel) as the model's handler of
// channel 4, and runs `body` once the link is up.
void run_with_client(coproc::ChannelService* channel_service, const std::function<void(Rig& rig)>& body) {
    intercom_test::LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) {
        if (channel_service != nullptr) {
            model.add_service(channel_service);
        }
    };
    intercom_test::run_with_link(
        [&](intercom_test::Link& link) {
            ASSERT_TRUE(intercom_test::wait_ready(link));
            CliRegistry* registry = cli_registry_alloc();
            cli_registry_add_command(registry, "sl_cli", CliCommandFlagParallelSafe, cli_command_sl_cli,
                                     nullptr);
            kivo_record_create("cli", registry);
            KivoThread* thread =
                kivo_thread_alloc_service("CliIntercomSrv", kServiceStack, cli_intercom_srv, nullptr);
            kivo_thread_set_appid(thread, "cli_intercom");
            kivo_thread_start(thread);
            auto* cli = static_cast<CliIntercom*>(kivo_record_open(RECORD_CLI_INTERCOM));
            Rig rig{cli, registry, link};
            body(rig);
            kivo_record_close(RECORD_CLI_INTERCOM);
        },
        options);
}

// Runs the one-command exchange and keeps what it copied.
struct Exchange {
    bool result = false;
    std::string output;
    uint32_t ticks = 0; // how long it took
};

Exchange exchange(const char* command) {
    PipeSideBundle pipe = pipe_alloc(1024, 1);
    Exchange done;
    const uint32_t start = kivo_get_tick();
    done.result = cli_command_sl_cli_send_command_get_response(pipe.alices_side, command);
    done.ticks = kivo_get_tick() - start;
    const size_t available = pipe_bytes_available(pipe.bobs_side);
    done.output.resize(available);
    done.output.resize(pipe_receive(pipe.bobs_side, done.output.data(), available));
    pipe_free(pipe.alices_side);
    pipe_free(pipe.bobs_side);
    return done;
}

std::string text_of(const std::string& payload) {
    return payload.empty() ? std::string() : payload.substr(1);
}

TEST(CliIntercomTest, SlCli_RoundTripWithTheCoprocessorShell) {
    coproc::CliService service;
    run_with_client(&service, [&](Rig& rig) {
        cli_test::ShellSession session(rig.registry);
        // GIVEN a shell joined to the co-processor's command line
        EXPECT_EQ(session.exchange("sl_cli\r"), "sl_cli\r\n" + kPrompt);
        EXPECT_TRUE(service.session_open());
        // WHEN a command is typed THEN the co-processor's echo and answer come back
        EXPECT_EQ(session.exchange("device_info\r"), "device_info\r\n" + kDeviceInfo + kPrompt);
        // WHEN its shell ends THEN the local shell takes over again
        EXPECT_EQ(session.exchange("exit\r"), "exit\r\n" + kShellPrompt);
        EXPECT_FALSE(service.session_open());
        // and a new session can start
        EXPECT_EQ(session.exchange("sl_cli\r"), "sl_cli\r\n" + kPrompt);
        EXPECT_EQ(session.exchange("exit\r"), "exit\r\n" + kShellPrompt);
    });
}

TEST(CliIntercomTest, SlCli_SecondSessionIsRefusedAndReturns) {
    coproc::CliService service;
    run_with_client(&service, [&](Rig& rig) {
        cli_test::ShellSession first(rig.registry);
        cli_test::ShellSession second(rig.registry);
        EXPECT_EQ(first.exchange("sl_cli\r"), "sl_cli\r\n" + kPrompt);
        EXPECT_EQ(second.exchange("sl_cli\r"),
                  "sl_cli\r\nCo-processor command line is busy\r\n" + kShellPrompt);
        // The one-command exchange is refused the same way.
        EXPECT_FALSE(exchange("device_info").result);
        // The first session is untouched.
        EXPECT_EQ(first.exchange("help\r").substr(0, 16), "help\r\nCommands:\r");
        EXPECT_EQ(first.exchange("exit\r"), "exit\r\n" + kShellPrompt);
    });
}

TEST(CliIntercomTest, SlCli_HangUpEndsTheCoprocessorSession) {
    coproc::CliService service;
    run_with_client(&service, [&](Rig& rig) {
        {
            cli_test::ShellSession session(rig.registry);
            EXPECT_EQ(session.exchange("sl_cli\r"), "sl_cli\r\n" + kPrompt);
            // The client goes away while the co-processor's shell runs: the destructor waits for the local
            // shell, which only ends once the session has let its pipe end go.
        }
        EXPECT_TRUE(intercom_test::wait_until([&] { return !service.session_open(); }, 1000));
        EXPECT_TRUE(exchange("device_info").result);
    });
}

TEST(CliIntercomTest, SlCli_InputEnded_AnswersTheLastLineThenEndsTheSessionOnceTheCoprocessorIsQuiet) {
    // GIVEN a peer that types a co-processor command and then sends nothing more (its sending is closed)
    // THEN the answer still arrives, the session ends once the co-processor is quiet, and the local shell
    //      ends after it
    coproc::CliService service;
    run_with_client(&service, [&](Rig& rig) {
        cli_test::ShellSession session(rig.registry);
        EXPECT_EQ(session.exchange("sl_cli\r"), "sl_cli\r\n" + kPrompt);
        session.type("device_info\r");
        session.close_sending();
        EXPECT_EQ(session.read(1000), "device_info\r\n" + kDeviceInfo + kPrompt + kShellPrompt);
        EXPECT_TRUE(session.shell_ended());
        EXPECT_FALSE(service.session_open());
    });
}

TEST(CliIntercomTest, Exchange_CopiesTheAnswerWithoutEchoAndPrompts) {
    coproc::CliService service;
    run_with_client(&service, [&](Rig&) {
        const size_t free_before = memmgr_get_free_heap();
        const Exchange done = exchange("device_info");
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
        EXPECT_TRUE(done.result);
        EXPECT_EQ(done.output, kDeviceInfo);
        // The exchange told the co-processor that it left.
        EXPECT_TRUE(intercom_test::wait_until([&] { return !service.session_open(); }, 100));

        // Without a destination the answer is dropped; the session ends all the same.
        EXPECT_TRUE(cli_command_sl_cli_send_command_get_response(nullptr, "help"));
        service.set_nwp_firmware("1711.2.13.0.0.0.1");
        EXPECT_EQ(
            exchange("device_info").output.rfind("sl_nwp_firmware               : 1711.2.13.0.0.0.1\r\n", 0),
            0U);
    });
}

TEST(CliIntercomTest, Exchange_SilentCoprocessorFailsWithinTheLimit) {
    coproc::CliService service;
    run_with_client(nullptr, [&](Rig& rig) {
        // GIVEN a co-processor that takes the messages but never prompts
        const size_t free_before = memmgr_get_free_heap();
        const Exchange silent = exchange("device_info");
        EXPECT_FALSE(silent.result);
        EXPECT_GE(silent.ticks, CLI_INTERCOM_COMMAND_TIMEOUT_TICKS);
        EXPECT_LE(silent.ticks, CLI_INTERCOM_COMMAND_TIMEOUT_TICKS + 300);
        // Both ends of the exchange's pipe are gone.
        EXPECT_EQ(memmgr_get_free_heap(), free_before);

        // THEN the client is free again once the co-processor answers
        rig.link.coproc.add_service(&service);
        EXPECT_TRUE(exchange("device_info").result);
    });
}

TEST(CliIntercomTest, DeadLink_EndsTheSessionAndLaterSpawnsTimeOut) {
    coproc::CliService service;
    run_with_client(&service, [&](Rig& rig) {
        cli_test::ShellSession session(rig.registry);
        EXPECT_EQ(session.exchange("sl_cli\r"), "sl_cli\r\n" + kPrompt);
        // GIVEN the co-processor stops reading the link mid-session (the link is not repaired afterwards)
        rig.link.coproc.set_responsive(false);
        // WHEN typed bytes can no longer be handed to the link THEN the session ends and the local shell is
        // back
        session.type("a");
        kivo_delay_tick(10);
        session.type("b");
        EXPECT_EQ(session.read(1500), kShellPrompt);

        // A new session cannot even be announced, and the one-command exchange fails at once.
        EXPECT_EQ(session.exchange("sl_cli\r", 200),
                  "sl_cli\r\nCo-processor command line did not answer\r\n" + kShellPrompt);
        const Exchange dead = exchange("device_info");
        EXPECT_FALSE(dead.result);
        EXPECT_LE(dead.ticks, 200U);
    });
}

// Messages that break the channel's rules, sent by a scripted co-processor during a session.
struct BadMessage {
    const char* name;
    std::string payload;
    bool ends_session;
};

TEST(CliIntercomTest, MalformedMessages_AreDroppedAndASizeMismatchEndsTheSession) {
    const BadMessage cases[] = {
        {"longer than announced", std::string(1, char(kData | 2)) + "abc", true},
        {"shorter than announced", std::string(1, char(kData | 5)) + "ab", true},
        {"empty data", std::string(1, char(kData)), false},
        {"disconnect with payload", std::string(1, char(kDisconnect | 1)) + "x", false},
        {"spawn from the co-processor", std::string(1, char(0x00)), false},
        {"unknown type", std::string(1, char(0xC0)), false},
    };
    for (const BadMessage& bad : cases) {
        SCOPED_TRACE(bad.name);
        intercom_test::RecordingService peer(IntercomChannelCli);
        run_with_client(&peer, [&](Rig& rig) {
            PipeSideBundle pipe = pipe_alloc(128, 1);
            ASSERT_EQ(cli_intercom_spawn(rig.cli, pipe.bobs_side), CliIntercomSpawnStatusOk);
            ASSERT_TRUE(intercom_test::wait_until([&] { return peer.count() == 1; }, 500));
            EXPECT_EQ(peer.payloads()[0], std::string(1, '\0')); // Spawn

            ASSERT_TRUE(peer.reply(bad.payload));
            kivo_delay_tick(50);
            ASSERT_TRUE(peer.reply(std::string(1, char(kData | 2)) + "ok"));
            kivo_delay_tick(100);
            std::string received(pipe_bytes_available(pipe.alices_side), '\0');
            received.resize(pipe_receive(pipe.alices_side, received.data(), received.size()));

            if (bad.ends_session) {
                // The client told the co-processor, let the pipe end go and dropped what followed.
                EXPECT_EQ(peer.payloads().back(), std::string(1, char(kDisconnect)));
                EXPECT_EQ(received, "");
                cli_intercom_join(rig.cli);
                pipe_free(pipe.alices_side);
            } else {
                EXPECT_EQ(peer.count(), 1U);
                EXPECT_EQ(received, "ok");
                // The session still carries typed bytes; freeing the local end ends it.
                ASSERT_EQ(pipe_send(pipe.alices_side, "x", 1), 1U);
                EXPECT_TRUE(intercom_test::wait_until([&] { return peer.count() == 2; }, 500));
                EXPECT_EQ(text_of(peer.payloads()[1]), "x");
                pipe_free(pipe.alices_side);
                cli_intercom_join(rig.cli);
                EXPECT_TRUE(intercom_test::wait_until([&] { return peer.count() == 3; }, 500));
                EXPECT_EQ(peer.payloads().back(), std::string(1, char(kDisconnect)));
            }
            pipe_free(pipe.bobs_side);
        });
    }
}

TEST(CliIntercomTest, Join_ReturnsAtOnceWithoutASession) {
    coproc::CliService service;
    run_with_client(&service, [&](Rig& rig) {
        const uint32_t start = kivo_get_tick();
        cli_intercom_join(rig.cli);
        EXPECT_EQ(kivo_get_tick() - start, 0U);
    });
}

} // namespace
