// SPDX-License-Identifier: Apache-2.0
#include "pipe.h"

#include "core/event_loop.h"
#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using device_fixture::HelperThread;
using host_test::run_device;

namespace {

std::string receive_available(PipeSide* side) {
    std::string text(pipe_bytes_available(side), '\0');
    EXPECT_EQ(pipe_receive(side, text.data(), text.size()), text.size());
    return text;
}

} // namespace

TEST(Pipe, EachDirectionIsSizedByItsReceiver_AndCarriesBytesToTheOtherEnd) {
    run_device([] {
        const size_t free_before = memmgr_get_free_heap();
        PipeSideBundle pipe = pipe_alloc_ex({8, 1}, {32, 1});
        EXPECT_EQ(pipe_role(pipe.alices_side), PipeRoleAlice);
        EXPECT_EQ(pipe_role(pipe.bobs_side), PipeRoleBob);
        // Alice sends into Bob's receiving stream (32 bytes), Bob into Alice's (8 bytes).
        EXPECT_EQ(pipe_spaces_available(pipe.alices_side), 32u);
        EXPECT_EQ(pipe_spaces_available(pipe.bobs_side), 8u);

        EXPECT_EQ(pipe_send(pipe.alices_side, "hello", 5), 5u);
        EXPECT_EQ(pipe_send(pipe.bobs_side, "world!", 6), 6u);
        EXPECT_EQ(pipe_bytes_available(pipe.bobs_side), 5u);
        EXPECT_EQ(pipe_bytes_available(pipe.alices_side), 6u);
        EXPECT_EQ(receive_available(pipe.bobs_side), "hello");
        EXPECT_EQ(receive_available(pipe.alices_side), "world!");
        EXPECT_EQ(pipe_state(pipe.alices_side), PipeStateOpen);

        pipe_free(pipe.bobs_side);
        pipe_free(pipe.alices_side);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
}

TEST(Pipe, SendOfMoreThanTheCapacity_WaitsUntilTheReaderMakesRoom) {
    // GIVEN a pipe of 8 bytes each way and a reader that takes 8 bytes at tick 30 and the rest at tick 60
    // WHEN 12 bytes are sent at tick 0
    // THEN the send returns with all 12 once the second read made room
    uint32_t returned_at = 0;
    std::string received;
    run_device([&] {
        PipeSideBundle pipe = pipe_alloc(8, 1);
        {
            HelperThread reader("reader", [&] {
                char buffer[8];
                kivo_delay_tick(30);
                received.append(buffer, pipe_receive(pipe.bobs_side, buffer, 8));
                kivo_delay_tick(30);
                received.append(buffer, pipe_receive(pipe.bobs_side, buffer, 4));
            });
            EXPECT_EQ(pipe_send(pipe.alices_side, "0123456789ab", 12), 12u);
            returned_at = kivo_get_tick();
        }
        pipe_free(pipe.alices_side);
        pipe_free(pipe.bobs_side);
    });
    EXPECT_EQ(received, "0123456789ab");
    EXPECT_GE(returned_at, 30u);
    EXPECT_LT(returned_at, 60u);
}

TEST(Pipe, ReceiverWakesAtTheTriggerLevel_OrAfterOneCheckPeriodWithFewerBytes) {
    struct Case {
        const char* writes; // one write per character group separated by '|', 10 ticks apart
        uint32_t woken_at;
    };
    // Trigger level 3: two writes of 2 bytes wake the reader at the second; a single byte is taken only
    // when the 100 ms wait ends.
    for (const Case c : {Case{"ab|cd", 20}, Case{"a", 100}}) {
        SCOPED_TRACE(c.writes);
        uint32_t woken_at = 0;
        size_t got = 0;
        run_device([&] {
            PipeSideBundle pipe = pipe_alloc(16, 3);
            {
                HelperThread writer("writer", [&] {
                    std::string all = c.writes;
                    size_t start = 0;
                    while (start <= all.size()) {
                        size_t end = all.find('|', start);
                        if (end == std::string::npos) {
                            end = all.size();
                        }
                        kivo_delay_tick(10);
                        pipe_send(pipe.alices_side, all.data() + start, end - start);
                        start = end + 1;
                    }
                });
                char buffer[1];
                got = pipe_receive(pipe.bobs_side, buffer, 1);
                woken_at = kivo_get_tick();
            }
            pipe_free(pipe.alices_side);
            pipe_free(pipe.bobs_side);
        });
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(woken_at, c.woken_at);
    }
}

namespace {

struct LoopEnd {
    KivoEventLoop* loop = nullptr;
    std::vector<std::string> events;
    std::string data;
};

void record_data(PipeSide* side, void* context) {
    auto* end = static_cast<LoopEnd*>(context);
    end->data += receive_available(side);
    end->events.push_back("data@" + std::to_string(kivo_get_tick()));
}

void record_broken(PipeSide* side, void* context) {
    auto* end = static_cast<LoopEnd*>(context);
    end->events.push_back("broken@" + std::to_string(kivo_get_tick()) + " state " +
                          std::to_string(pipe_state(side)));
    kivo_event_loop_stop(end->loop);
}

} // namespace

TEST(Pipe, FreeingOneEnd_FiresTheOtherEndsBrokenCallbackInItsLoop) {
    // GIVEN Bob's end attached to a loop with data and broken callbacks, trigger level 2
    // WHEN Alice sends 1 byte at tick 10, 1 more at tick 20, then frees her end at tick 30
    // THEN Bob's loop sees the data once the trigger level is reached and then the pipe broken
    LoopEnd bob;
    PipeState alice_state_after_free = PipeStateOpen;
    run_device([&] {
        const size_t free_before = memmgr_get_free_heap();
        PipeSideBundle pipe = pipe_alloc(16, 2);
        bob.loop = kivo_event_loop_alloc();
        pipe_attach_to_event_loop(pipe.bobs_side, bob.loop);
        pipe_set_callback_context(pipe.bobs_side, &bob);
        pipe_set_data_arrived_callback(pipe.bobs_side, record_data, static_cast<KivoEventLoopEvent>(0));
        pipe_set_broken_callback(pipe.bobs_side, record_broken, static_cast<KivoEventLoopEvent>(0));
        {
            HelperThread alice("alice", [&] {
                kivo_delay_tick(10);
                pipe_send(pipe.alices_side, "x", 1);
                kivo_delay_tick(10);
                pipe_send(pipe.alices_side, "y", 1);
                kivo_delay_tick(10);
                pipe_free(pipe.alices_side);
            });
            kivo_event_loop_run(bob.loop);
        }
        alice_state_after_free = pipe_state(pipe.bobs_side);
        pipe_detach_from_event_loop(pipe.bobs_side);
        kivo_event_loop_free(bob.loop);
        pipe_free(pipe.bobs_side);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
    EXPECT_EQ(bob.data, "xy");
    EXPECT_EQ(bob.events, (std::vector<std::string>{"data@20", "broken@30 state 1"}));
    EXPECT_EQ(alice_state_after_free, PipeStateBroken);
}

void record_input_ended(PipeSide* side, void* context) {
    auto* end = static_cast<LoopEnd*>(context);
    end->events.push_back("ended@" + std::to_string(kivo_get_tick()) + " waiting " +
                          std::to_string(pipe_bytes_available(side)) + " state " +
                          std::to_string(pipe_state(side)));
    if (pipe_bytes_available(side) == 0) {
        kivo_event_loop_stop(end->loop);
    }
}

TEST(Pipe, ClosedSending_EndsTheOtherEndsInputAfterWhatWasSent_WhileTheOtherWayStaysOpen) {
    // GIVEN Bob's end in a loop with data and input-ended callbacks, trigger level 1
    // WHEN Alice sends "ab" at tick 10 and closes her sending at tick 20
    // THEN Bob reads "ab", then sees his input ended with the pipe still open; his receives return at
    //      once; what he sends still reaches Alice; Alice's own input is not ended
    LoopEnd bob;
    size_t late_receive = 99;
    uint32_t late_receive_took = 99;
    size_t timed_read = 99;
    uint32_t timed_read_took = 99;
    std::string alice_got;
    bool alice_input_ended = true;
    run_device([&] {
        const size_t free_before = memmgr_get_free_heap();
        PipeSideBundle pipe = pipe_alloc(16, 1);
        bob.loop = kivo_event_loop_alloc();
        pipe_attach_to_event_loop(pipe.bobs_side, bob.loop);
        pipe_set_callback_context(pipe.bobs_side, &bob);
        pipe_set_data_arrived_callback(pipe.bobs_side, record_data, static_cast<KivoEventLoopEvent>(0));
        pipe_set_input_ended_callback(pipe.bobs_side, record_input_ended, static_cast<KivoEventLoopEvent>(0));
        {
            HelperThread alice("alice", [&] {
                kivo_delay_tick(10);
                pipe_send(pipe.alices_side, "ab", 2);
                kivo_delay_tick(10);
                pipe_close_sending(pipe.alices_side);
                pipe_close_sending(pipe.alices_side); // again: nothing more happens
            });
            kivo_event_loop_run(bob.loop);
        }
        pipe_detach_from_event_loop(pipe.bobs_side);
        kivo_event_loop_free(bob.loop);

        char buffer[4];
        uint32_t start = kivo_get_tick();
        late_receive = pipe_receive(pipe.bobs_side, buffer, sizeof(buffer));
        late_receive_took = kivo_get_tick() - start;
        {
            HelperThread user("user", [&] {
                pipe_install_as_stdio(pipe.bobs_side);
                start = kivo_get_tick();
                timed_read = kivo_thread_stdin_read(buffer, 1, 500);
                timed_read_took = kivo_get_tick() - start;
            });
        }
        EXPECT_EQ(pipe_send(pipe.bobs_side, "back", 4), 4u);
        alice_got = receive_available(pipe.alices_side);
        alice_input_ended = pipe_is_input_ended(pipe.alices_side);
        pipe_free(pipe.bobs_side);
        EXPECT_TRUE(pipe_is_input_ended(pipe.alices_side));
        pipe_free(pipe.alices_side);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
    EXPECT_EQ(bob.data, "ab");
    EXPECT_EQ(bob.events, (std::vector<std::string>{"data@10", "ended@20 waiting 0 state 0"}));
    EXPECT_EQ(late_receive, 0u);
    EXPECT_EQ(late_receive_took, 0u);
    EXPECT_EQ(timed_read, 0u);
    EXPECT_EQ(timed_read_took, 0u);
    EXPECT_EQ(alice_got, "back");
    EXPECT_FALSE(alice_input_ended);
}

TEST(Pipe, BlockedTransfers_ReturnWithinOneCheckPeriodOfTheOtherEndsFree) {
    // GIVEN a receive of 4 bytes with 1 waiting, and a send of 6 bytes into a 4-byte stream
    // WHEN the other end is freed at tick 50
    // THEN both return what they moved by tick 150 at the latest
    struct Result {
        size_t moved = 0;
        uint32_t at = 0;
    } receive, send;
    run_device([&] {
        PipeSideBundle pipe = pipe_alloc(4, 1);
        pipe_send(pipe.bobs_side, "a", 1);
        {
            HelperThread freer("freer", [&] {
                kivo_delay_tick(50);
                pipe_free(pipe.bobs_side);
            });
            char buffer[4];
            receive.moved = pipe_receive(pipe.alices_side, buffer, 4);
            receive.at = kivo_get_tick();
        }
        send.moved = pipe_send(pipe.alices_side, "123456", 6);
        send.at = kivo_get_tick();
        // Bytes still waiting are received from a broken pipe without waiting.
        pipe_free(pipe.alices_side);
    });
    EXPECT_EQ(receive.moved, 1u);
    EXPECT_GT(receive.at, 50u);
    EXPECT_LE(receive.at, 150u);
    EXPECT_EQ(send.moved, 4u);
    EXPECT_LE(send.at - receive.at, 100u);
}

TEST(Pipe, CopyUntil_ForwardsEverythingBeforeTheTerminator) {
    struct Case {
        const char* input;
        const char* terminator;
        bool hang_up; // the sender frees its end after the input
        bool result;
        const char* forwarded;
        const char* left;
    };
    const Case cases[] = {
        {"abc\r\n917>: rest", "\r\n917>: ", false, true, "abc", "rest"},
        // A broken partial match is forwarded, and its breaking byte may start a new match.
        {"x\r\r\n917>: ", "\r\n917>: ", false, true, "x\r", ""},
        {"\r\n91\r\n917>: ", "\r\n917>: ", false, true, "\r\n91", ""},
        {"ab", "b", false, true, "a", ""},
        // The pipe breaks before the terminator is complete: what was held back is not forwarded.
        {"data\r\n9", "\r\n917>: ", true, false, "data", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for (bool with_destination : {true, false}) {
            std::string forwarded;
            std::string left;
            bool result = !c.result;
            run_device([&] {
                PipeSideBundle source = pipe_alloc(64, 1);
                PipeSideBundle destination = pipe_alloc(64, 1);
                pipe_send(source.alices_side, c.input, std::strlen(c.input));
                if (c.hang_up) {
                    pipe_free(source.alices_side);
                }
                result = pipe_copy_until(source.bobs_side,
                                         with_destination ? destination.alices_side : nullptr, c.terminator);
                forwarded = receive_available(destination.bobs_side);
                left = receive_available(source.bobs_side);
                if (!c.hang_up) {
                    pipe_free(source.alices_side);
                }
                pipe_free(source.bobs_side);
                pipe_free(destination.alices_side);
                pipe_free(destination.bobs_side);
            });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(forwarded, with_destination ? c.forwarded : "");
            EXPECT_EQ(left, c.left);
        }
    }
}

TEST(Pipe, InstalledAsStdio_PrintsIntoThePipeAndReadsFromIt) {
    std::string printed;
    std::string read;
    uint32_t timed_read_took = 0;
    size_t timed_read_got = 99;
    run_device([&] {
        PipeSideBundle pipe = pipe_alloc(64, 1);
        pipe_send(pipe.alices_side, "in", 2);
        {
            HelperThread user("user", [&] {
                pipe_install_as_stdio(pipe.bobs_side);
                kivo_printf("out %d", 42);
                kivo_fflush_stdout();
                read += static_cast<char>(kivo_getchar());
                read += static_cast<char>(kivo_getchar());
                // A read with a time-out gives up after it even though the pipe stays open.
                char c = 0;
                const uint32_t start = kivo_get_tick();
                timed_read_got = kivo_thread_stdin_read(&c, 1, 250);
                timed_read_took = kivo_get_tick() - start;
            });
        }
        printed = receive_available(pipe.alices_side);
        pipe_free(pipe.alices_side);
        pipe_free(pipe.bobs_side);
    });
    EXPECT_EQ(printed, "out 42");
    EXPECT_EQ(read, "in");
    EXPECT_EQ(timed_read_got, 0u);
    EXPECT_EQ(timed_read_took, 250u);
}

namespace {

void ignore_data(PipeSide*, void*) {}

const device_fixture::MisuseCase kPipeMisuse[] = {
    {"AttachTwice",
     [] {
         PipeSideBundle pipe = pipe_alloc(8, 1);
         KivoEventLoop* loop = kivo_event_loop_alloc();
         pipe_attach_to_event_loop(pipe.alices_side, loop);
         pipe_attach_to_event_loop(pipe.alices_side, loop);
     },
     "already attached"},
    {"FreeWhileAttached",
     [] {
         PipeSideBundle pipe = pipe_alloc(8, 1);
         pipe_attach_to_event_loop(pipe.alices_side, kivo_event_loop_alloc());
         pipe_free(pipe.alices_side);
     },
     "freed while attached"},
    {"CallbackWithoutLoop",
     [] {
         PipeSideBundle pipe = pipe_alloc(8, 1);
         pipe_set_data_arrived_callback(pipe.alices_side, ignore_data, static_cast<KivoEventLoopEvent>(0));
     },
     "not attached"},
    {"TriggerAboveCapacity", [] { (void)pipe_alloc(8, 9); }, "kivo_check failed"},
    {"SendAfterClosedSending",
     [] {
         PipeSideBundle pipe = pipe_alloc(8, 1);
         pipe_close_sending(pipe.alices_side);
         (void)pipe_send(pipe.alices_side, "x", 1);
     },
     "send after its sending was closed"},
};

} // namespace

DEVICE_MISUSE_TESTS(PipeDeathTest, kPipeMisuse);
