// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/log.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::device_log;
using host_test::run_device;

TEST(KivoLog, Line_IsTickColourLetterTagResetMessageAndCrLf) {
    const std::string long_tag(100, 't');
    run_device([&] {
        // Each run_device starts its tick count at 0, as the "0 " prefixes of the later tests
        // show, so after this delay both lines below are stamped 1234.
        kivo_delay_tick(1234);
        kivo_log_print_format(KivoLogLevelInfo, "Loader", "app %s started in %d ms", "clock", 42);
        // The 100-character tag comes out whole in the expected text, so tags are neither cut nor
        // padded to a fixed width.
        kivo_log_print_format(KivoLogLevelWarn, long_tag.c_str(), "%s", "long tag");
    });
    EXPECT_EQ(device_log(), "1234 \033[0;32m[I][Loader] \033[0mapp clock started in 42 ms\r\n"
                            "1234 \033[0;33m[W][" +
                                long_tag + "] \033[0mlong tag\r\n");
}

// Default and None print with the plain reset escape and a blank letter, and the message is the
// level's number. The expected text assumes that Default and None order at or below None and that
// Error to Trace follow in that order.
TEST(KivoLog, Threshold_PassesLevelsUpToItAndAlwaysDefaultAndNone) {
    struct Level {
        KivoLogLevel level;
        const char* head; // what the line starts with after the tick
    };
    const Level levels[] = {
        {KivoLogLevelDefault, "\033[0m[ ][T] \033[0m"},  {KivoLogLevelNone, "\033[0m[ ][T] \033[0m"},
        {KivoLogLevelError, "\033[0;31m[E][T] \033[0m"}, {KivoLogLevelWarn, "\033[0;33m[W][T] \033[0m"},
        {KivoLogLevelInfo, "\033[0;32m[I][T] \033[0m"},  {KivoLogLevelDebug, "\033[0;34m[D][T] \033[0m"},
        {KivoLogLevelTrace, "\033[0;35m[T][T] \033[0m"},
    };
    for (KivoLogLevel threshold :
         {KivoLogLevelNone, KivoLogLevelError, KivoLogLevelInfo, KivoLogLevelTrace}) {
        SCOPED_TRACE(testing::Message() << "threshold " << threshold);
        run_device([&] {
            kivo_log_set_level(threshold);
            for (const Level& l : levels) {
                // The message is the level's own numeric value, which is why the expected text is
                // built with std::to_string(l.level).
                kivo_log_print_format(l.level, "T", "%d", l.level);
            }
        });
        std::string expected;
        for (const Level& l : levels) {
            // A level passes when it is at or below the threshold, and levels at or below None
            // pass whatever the threshold. For threshold Error, that gives Default, None and
            // Error, and drops Warn, Debug, Info and Trace. For threshold None, only Default and
            // None pass.
            if (l.level <= threshold || l.level <= KivoLogLevelNone) {
                // "0 " because nothing in this run_device waits, so every line is stamped at tick
                // 0.
                expected += std::string("0 ") + l.head + std::to_string(l.level) + "\r\n";
            }
        }
        EXPECT_EQ(device_log(), expected);
    }
}

// Every level except Default reads back unchanged, while Default is stored as Info. So a later get
// never returns Default, even right after Default was set.
TEST(KivoLog, SetLevel_StoresDefaultAsInfo) {
    std::vector<KivoLogLevel> read_back;
    run_device([&] {
        for (KivoLogLevel level :
             {KivoLogLevelTrace, KivoLogLevelDefault, KivoLogLevelNone, KivoLogLevelError}) {
            kivo_log_set_level(level);
            read_back.push_back(kivo_log_get_level());
        }
    });
    EXPECT_EQ(read_back, (std::vector<KivoLogLevel>{KivoLogLevelTrace, KivoLogLevelInfo, KivoLogLevelNone,
                                                    KivoLogLevelError}));
}

// The look-up is case-sensitive and exact. Capitals, a prefix, a trailing space and the empty
// string all fail.
TEST(KivoLog, LevelStrings_AreExactLowerCaseTableLookUps) {
    struct Case {
        const char* text;
        bool found;
        KivoLogLevel level;
    };
    const Case cases[] = {
        {"default", true, KivoLogLevelDefault}, {"none", true, KivoLogLevelNone},
        {"error", true, KivoLogLevelError},     {"warn", true, KivoLogLevelWarn},
        {"info", true, KivoLogLevelInfo},       {"debug", true, KivoLogLevelDebug},
        {"trace", true, KivoLogLevelTrace},     {"Info", false, KivoLogLevelInfo},
        {"INFO", false, KivoLogLevelInfo},      {"inf", false, KivoLogLevelInfo},
        {"info ", false, KivoLogLevelInfo},     {"", false, KivoLogLevelInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The sentinel (no level of the table) shows that a failed look-up leaves the output alone.
        const KivoLogLevel sentinel = static_cast<KivoLogLevel>(7);
        KivoLogLevel level = sentinel;
        // On a hit the level is written. On a miss the sentinel must survive, so the function
        // returns false without touching the output.
        EXPECT_EQ(kivo_log_level_from_string(c.text, &level), c.found);
        EXPECT_EQ(level, c.found ? c.level : sentinel);
        if (c.found) {
            const char* text = nullptr;
            // Round trip: every level that parses maps back to exactly the lower-case text it came
            // from.
            EXPECT_TRUE(kivo_log_level_to_string(c.level, &text));
            EXPECT_STREQ(text, c.text);
        }
    }
    const char* text = "untouched";
    // A value outside the table is refused, and the out pointer keeps "untouched", so a failed
    // conversion writes nothing.
    EXPECT_FALSE(kivo_log_level_to_string(static_cast<KivoLogLevel>(7), &text));
    EXPECT_STREQ(text, "untouched");
}

// Raw output has no tick, colour or line end, and puts adds nothing of its own. Hex has no "0x",
// no leading zeros and uses lower case, so 42 prints as "2a" and 0 as "0". The decimal output
// covers the full uint32 range up to 4294967295.
TEST(KivoLog, RawOutput_PrintsDecimalAndBareLowercaseHex) {
    run_device([] {
        kivo_log_puthex32(0);
        kivo_log_puts("|");
        kivo_log_puthex32(42);
        kivo_log_puts("|");
        kivo_log_puthex32(0xDEADBEEF);
        kivo_log_puts("|");
        kivo_log_putu32(0);
        kivo_log_puts("|");
        kivo_log_putu32(4294967295U);
    });
    EXPECT_EQ(device_log(), "0|2a|deadbeef|0|4294967295");
}

namespace {

// Records every call of a handler: which handler, and the bytes.
struct Calls {
    // One string per handler call: "a:" or "b:" for the callback that ran, then the exact bytes it
    // was given.
    std::vector<std::string> entries;
};

// The context must point to a Calls object. The bytes are copied by size, since the data carries
// no terminator.
void record_a(const uint8_t* data, size_t size, void* context) {
    static_cast<Calls*>(context)->entries.push_back("a:" +
                                                    std::string(reinterpret_cast<const char*>(data), size));
}
void record_b(const uint8_t* data, size_t size, void* context) {
    static_cast<Calls*>(context)->entries.push_back("b:" +
                                                    std::string(reinterpret_cast<const char*>(data), size));
}

} // namespace

// A handler is identified by its callback and context together. Adding the same pair again returns
// false and keeps one entry, so "x" reaches calls once. Removing that pair succeeds once and then
// returns false, so "y" reaches only other.
TEST(KivoLogHandlers, SameHandlerTwice_IsListedOnceAndRemovedOnce) {
    Calls calls;
    Calls other;
    bool added_again = true;
    bool removed = false;
    bool removed_again = true;
    run_device([&] {
        ASSERT_TRUE(kivo_log_add_handler({record_a, &calls}));
        // The results are stored and checked after run_device returns, outside the device thread.
        added_again = kivo_log_add_handler({record_a, &calls});
        // Same callback with another context is another handler.
        EXPECT_TRUE(kivo_log_add_handler({record_a, &other}));
        kivo_log_puts("x");
        removed = kivo_log_remove_handler({record_a, &calls});
        removed_again = kivo_log_remove_handler({record_a, &calls});
        kivo_log_puts("y");
        EXPECT_TRUE(kivo_log_remove_handler({record_a, &other}));
    });
    EXPECT_FALSE(added_again);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(removed_again);
    EXPECT_EQ(calls.entries, (std::vector<std::string>{"a:x"}));
    EXPECT_EQ(other.entries, (std::vector<std::string>{"a:x", "a:y"}));
}

// Handlers run newest first, so "1" reaches b before a. Once b is removed, "2" reaches only a.
TEST(KivoLogHandlers, NewestHandler_IsCalledFirst) {
    Calls calls;
    run_device([&] {
        kivo_log_add_handler({record_a, &calls});
        kivo_log_add_handler({record_b, &calls});
        kivo_log_puts("1");
        kivo_log_remove_handler({record_b, &calls});
        kivo_log_puts("2");
        kivo_log_remove_handler({record_a, &calls});
    });
    EXPECT_EQ(calls.entries, (std::vector<std::string>{"b:1", "a:1", "a:2"}));
}

namespace {
// A handler that logs once more from inside itself: allowed in the same thread.
void log_from_handler(const uint8_t*, size_t, void* context) {
    // The nested print comes back into this same handler. There depth is 1, so it returns at once,
    // which limits the nesting to one level instead of recursing forever.
    auto* depth = static_cast<int*>(context);
    if (*depth == 0) {
        ++*depth;
        kivo_log_print_format(KivoLogLevelWarn, "Inner", "nested");
        --*depth;
    }
}
} // namespace

// The nested print starts while the outer puts is still passing its text to the handlers. The test
// finishes only if that same thread can log again at that point without blocking on itself.
TEST(KivoLogHandlers, LoggingFromInsideAHandler_DoesNotDeadlock) {
    int depth = 0;
    run_device([&] {
        kivo_log_add_handler({log_from_handler, &depth});
        kivo_log_puts("outer\r\n");
        kivo_log_remove_handler({log_from_handler, &depth});
    });
    // The nested line came out of the handler that runs first, before the outer text reached the capture.
    EXPECT_EQ(device_log(), "0 \033[0;33m[W][Inner] \033[0mnested\r\nouter\r\n");
}

namespace {
// Makes each chunk of output slow, so that a second logging thread would get in between.
void slow_handler(const uint8_t*, size_t, void*) {
    // A one-tick delay per chunk lets the scheduler switch threads in the middle of a line, if a
    // line were written in more than one piece.
    kivo_delay_tick(1);
}
} // namespace

// Any line that is not one complete A or B line counts as torn. With the slow handler, a torn line
// would show that two threads wrote a line at the same time.
TEST(KivoLog, LinesOfTwoThreads_NeverInterleave) {
    run_device([] {
        kivo_log_add_handler({slow_handler, nullptr});
        {
            HelperThread a("a", [] {
                for (int i = 0; i < 3; ++i) {
                    kivo_log_print_format(KivoLogLevelInfo, "A", "aaaa");
                }
            });
            HelperThread b("b", [] {
                for (int i = 0; i < 3; ++i) {
                    kivo_log_print_format(KivoLogLevelInfo, "B", "bbbb");
                }
            });
        }
        kivo_log_remove_handler({slow_handler, nullptr});
    });
    const std::string log = device_log();
    size_t a_lines = 0;
    size_t b_lines = 0;
    // The log is split at each CR LF, and start skips the two-byte separator. If text is left
    // without a final CR LF, the ASSERT fails instead of the loop running past the end.
    for (size_t start = 0; start < log.size();) {
        const size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(start, end - start);
        // The tick and colour escape come before the letter, so the test searches for the tag and
        // message and checks the line end, instead of matching the line's start.
        if (line.find("[I][A] \033[0maaaa") != std::string::npos && line.ends_with("aaaa")) {
            ++a_lines;
        } else if (line.find("[I][B] \033[0mbbbb") != std::string::npos && line.ends_with("bbbb")) {
            ++b_lines;
        } else {
            ADD_FAILURE() << "torn line: " << line;
        }
        start = end + 2;
    }
    EXPECT_EQ(a_lines, 3u);
    EXPECT_EQ(b_lines, 3u);
}

namespace {
// Blocks the thread "holder" inside its first line, with the log mutex held, until released.
struct Holder {
    // The holder thread releases this once it is inside the handler.
    KivoSemaphore* inside;
    // The holder waits on this. It is cleared on first use, so the thread blocks only once.
    KivoSemaphore* release;
};
void hold_in_handler(const uint8_t*, size_t, void* context) {
    auto* holder = static_cast<Holder*>(context);
    const char* name = kivo_thread_get_name(kivo_thread_get_current_id());
    // Only the thread named "holder" blocks. Other threads, and interrupts, pass straight through.
    // Clearing release before blocking makes every later call from holder pass through as well.
    if (name != nullptr && std::string(name) == "holder" && holder->release != nullptr) {
        KivoSemaphore* release = holder->release;
        holder->release = nullptr;
        kivo_semaphore_release(holder->inside);
        kivo_semaphore_acquire(release, KivoWaitForever);
    }
}
} // namespace

// From an interrupt, a formatted line is dropped outright, while raw text goes through if no
// thread is inside the log. The expected output holds "raw;" and the holder's line only, so the
// raw text written while the holder is blocked inside its line is dropped instead of waited for.
TEST(KivoLog, FromInterrupt_LinesAreDroppedAndRawOutputWhileAThreadLogs) {
    run_device([] {
        run_as_interrupt([] {
            kivo_log_print_format(KivoLogLevelError, "Isr", "dropped line");
            kivo_log_puts("raw;");
        });
        KivoSemaphore* release = kivo_semaphore_alloc(1, 0);
        Holder holder{kivo_semaphore_alloc(1, 0), release};
        kivo_log_add_handler({hold_in_handler, &holder});
        {
            HelperThread logger("holder", [] { kivo_log_print_format(KivoLogLevelInfo, "Holder", "line"); });
            // The test waits until the holder is parked inside its handler, so the interrupt below
            // runs while a thread is in the middle of logging.
            ASSERT_EQ(kivo_semaphore_acquire(holder.inside, KivoWaitForever), KivoStatusOk);
            run_as_interrupt([] { kivo_log_puts("dropped raw;"); });
            // This unblocks the holder so it can finish its line before the HelperThread's scope
            // ends.
            kivo_semaphore_release(release);
        }
        kivo_log_remove_handler({hold_in_handler, &holder});
        kivo_semaphore_free(holder.inside);
        kivo_semaphore_free(release);
    });
    EXPECT_EQ(device_log(), "raw;0 \033[0;32m[I][Holder] \033[0mline\r\n");
}

// Each misuse fails a kivo_check and exits with host::kCrashExitStatus: setting a level outside
// the table, putting a null string, and adding a handler with no callback.
TEST(KivoLogDeathTest, Misuse_Crashes) {
    EXPECT_EXIT(run_device([] { kivo_log_set_level(static_cast<KivoLogLevel>(7)); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { kivo_log_puts(nullptr); }), testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] {
                    kivo_log_add_handler({nullptr, nullptr});
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
}
