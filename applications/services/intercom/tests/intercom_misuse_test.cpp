// SPDX-License-Identifier: Apache-2.0
// Misuse of the client calls is fatal.

#include "intercom_test_fixture.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace intercom_test {
namespace {

// Each case runs a fresh link in a death-test child process. The call must end the process with
// the crash exit status, and the output must contain "kivo_check failed".
TEST(IntercomMisuseDeathTest, BadArguments_Crash) {
    struct Case {
        const char* name;
        void (*call)(Intercom* intercom);
    };
    // The cases are null data, a zero length, channel 16 for both transmit and receive, and a null
    // instance.
    const Case cases[] = {
        {"null data", [](Intercom* i) { (void)intercom_tx(i, IntercomChannelWifi, nullptr, 1, 0); }},
        {"empty payload", [](Intercom* i) { (void)intercom_tx(i, IntercomChannelWifi, "x", 0, 0); }},
        {"tx channel 16",
         [](Intercom* i) { (void)intercom_tx(i, static_cast<IntercomChannel>(16), "x", 1, 0); }},
        {"rx channel 16",
         [](Intercom* i) {
             intercom_set_rx_callback(i, static_cast<IntercomChannel>(16), nullptr, nullptr);
         }},
        {"null instance", [](Intercom*) { (void)intercom_is_in_sync(nullptr); }},
    };
    for (const Case& c : cases) {
        // The whole run_with_link is repeated for every case, so each misuse meets a link in the
        // same start-up state.
        EXPECT_EXIT(run_with_link([&](Link& link) { c.call(link.intercom); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), "kivo_check failed")
            << c.name;
    }
}

} // namespace
} // namespace intercom_test
