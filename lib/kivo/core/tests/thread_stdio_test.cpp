// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using device_fixture::HelperThread;
using host_test::device_log;
using host_test::run_device;

namespace {

// Each write that reaches the destination, one entry per call.
struct Writes {
    // One entry per callback call, so the tests can see how the output was split, not only its
    // text.
    std::vector<std::string> calls;
    // Builds each entry from `size` bytes, so the data needs no terminator.
    static void record(const char* data, size_t size, void* context) {
        static_cast<Writes*>(context)->calls.emplace_back(data, size);
    }
};

using Calls = std::vector<std::string>;

} // namespace

// "ab" has no newline and is held back. Once "c\n" is written, the held "ab" and the new "c\n"
// arrive as two separate writes rather than one joined line.
TEST(KivoThreadStdout, PartialLine_IsHeldUntilItsNewline) {
    Writes writes;
    Calls after_ab;
    run_device([&] {
        kivo_thread_set_stdout_callback(Writes::record, &writes);
        // The write reports all bytes as accepted even though none reached the callback yet.
        EXPECT_EQ(kivo_thread_stdout_write("ab", 2), 2u);
        after_ab = writes.calls;
        EXPECT_EQ(kivo_thread_stdout_write("c\n", 2), 2u);
    });
    EXPECT_EQ(after_ab, Calls{});
    EXPECT_EQ(writes.calls, (Calls{"ab", "c\n"}));
}

// Each complete line in one write is sent as its own call, and the tail "thr" is held until the
// flush. A flush with nothing held makes no call. A write with null data only flushes, so the held
// "x" goes out.
TEST(KivoThreadStdout, NewlineInsideAWrite_SendsTheLineAndKeepsTheRest) {
    Writes writes;
    Calls before_flush;
    run_device([&] {
        kivo_thread_set_stdout_callback(Writes::record, &writes);
        kivo_thread_stdout_write("one\ntwo\nthr", 11);
        before_flush = writes.calls;
        // A successful flush returns 0.
        EXPECT_EQ(kivo_thread_stdout_flush(), 0);
        kivo_thread_stdout_flush(); // nothing left: no empty write
        kivo_thread_stdout_write("x", 1);
        kivo_thread_stdout_write(nullptr, 5); // only flushes
    });
    EXPECT_EQ(before_flush, (Calls{"one\n", "two\n"}));
    EXPECT_EQ(writes.calls, (Calls{"one\n", "two\n", "thr", "x"}));
}

// Replacing the callback first flushes the held "pending" to the old destination, so nothing
// written before the change reaches the new one.
TEST(KivoThreadStdout, ChangingTheDestination_FlushesToTheOldOne) {
    Writes first;
    Writes second;
    run_device([&] {
        kivo_thread_set_stdout_callback(Writes::record, &first);
        kivo_thread_stdout_write("pending", 7);
        kivo_thread_set_stdout_callback(Writes::record, &second);
        kivo_thread_stdout_write("next\n", 5);
    });
    EXPECT_EQ(first.calls, (Calls{"pending"}));
    EXPECT_EQ(second.calls, (Calls{"next\n"}));
}

// Without a callback, output goes unchanged to the device log. puts("") adds only a newline. The
// held "tail" reaches the log through kivo_fflush_stdout.
TEST(KivoThreadStdout, WithoutCallback_GoesRawToTheLogOutput) {
    run_device([] {
        kivo_printf("%s=%d", "answer", 42);
        kivo_putchar('!');
        kivo_puts("");
        kivo_thread_set_stdout_callback(nullptr, nullptr);
        kivo_thread_stdout_write("tail", 4);
        kivo_fflush_stdout();
    });
    EXPECT_EQ(device_log(), "answer=42!\ntail");
}

// The thread ends with "bye" still held, and its end flushes it to the thread's own callback.
TEST(KivoThreadStdout, EndOfThread_FlushesItsLastPartialLine) {
    Writes writes;
    run_device([&] {
        HelperThread writer("writer", [&] {
            kivo_thread_set_stdout_callback(Writes::record, &writes);
            kivo_thread_stdout_write("bye", 3);
        });
    });
    EXPECT_EQ(writes.calls, (Calls{"bye"}));
}

namespace {
// Records the size and timeout of each request made to the stdin callback.
struct Reads {
    std::vector<size_t> sizes;
    std::vector<uint32_t> timeouts;
    // Returns at most 3 bytes from "XYZ", always from the start, so each call's answer depends
    // only on its requested size.
    static size_t serve(char* buffer, size_t size, uint32_t timeout, void* context) {
        auto* reads = static_cast<Reads*>(context);
        reads->sizes.push_back(size);
        reads->timeouts.push_back(timeout);
        const char source[] = "XYZ";
        const size_t n = size < 3 ? size : 3;
        std::memcpy(buffer, source, n);
        return n;
    }
};
} // namespace

// Put-back bytes are read first, and the callback is asked only for what remains. A read of 6
// takes "abcd" and then asks for 2 bytes with the read's timeout of 25, giving "XY". getchar then
// asks for 1 byte with KivoWaitForever and gets "X".
TEST(KivoThreadStdin, Read_TakesPutBackBytesFirstThenAsksTheCallback) {
    Reads reads;
    std::string first;
    std::string second;
    size_t without_callback = 99;
    int getchar_without_input = 0;
    run_device([&] {
        // Each unread goes in front of bytes already put back, so "ab" before "cd" gives "abcd".
        kivo_thread_stdin_unread("cd", 2);
        kivo_thread_stdin_unread("ab", 2); // put back in front
        kivo_thread_set_stdin_callback(Reads::serve, &reads);
        char buffer[8] = {};
        const size_t n = kivo_thread_stdin_read(buffer, 6, 25);
        first.assign(buffer, n);
        second.assign(1, static_cast<char>(kivo_getchar()));

        kivo_thread_set_stdin_callback(nullptr, nullptr);
        kivo_thread_stdin_unread("q", 1);
        // Without a callback, the read returns only the one put-back byte "q", though 4 were asked
        // for.
        without_callback = kivo_thread_stdin_read(buffer, 4, 0);
        // With no put-back bytes and no callback, getchar returns -1.
        getchar_without_input = kivo_getchar();
    });
    EXPECT_EQ(first, "abcdXY");
    EXPECT_EQ(second, "X");
    EXPECT_EQ(reads.sizes, (std::vector<size_t>{2, 1}));
    EXPECT_EQ(reads.timeouts, (std::vector<uint32_t>{25, KivoWaitForever}));
    EXPECT_EQ(without_callback, 1u);
    EXPECT_EQ(getchar_without_input, -1);
}

// A host std::thread has no thread object, so its stdout write fails a kivo_check. The crash is
// tagged "main".
TEST(KivoThreadStdioDeathTest, OutsideAThread_Crashes) {
    EXPECT_EXIT(run_device([] { std::thread([] { kivo_thread_stdout_write("x\n", 2); }).join(); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[main\\] kivo_check failed");
}
