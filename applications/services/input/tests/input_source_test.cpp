// SPDX-License-Identifier: Apache-2.0
// Where a press came from: every event of a press carries its source.

#include "input_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using input_test::Received;
using input_test::Rig;

// "Press Ok #1 network": the described event and its source.
std::vector<std::string> with_sources(const std::vector<Received>& received) {
    std::vector<std::string> out = input_test::describe(received);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] += received[i].event.sequence_source == InputSequenceSourceNetwork ? " network" : " physical";
    }
    return out;
}

TEST(InputSource, NetworkPressesAreMarkedAndTheMarkDoesNotOutliveThePress) {
    std::vector<Received> received;
    input_test::run_with_input([&](Rig& rig) {
        input_key_toggle_network(rig.input, InputKeyOk);
        kivo_delay_tick(10);
        // The device's own OK button, then a held network key with a physical click of another key inside.
        ASSERT_TRUE(input_test::send_frame(rig, {0, 0, 0, 0}));
        ASSERT_TRUE(input_test::send_frame(rig, {0, 0, 0, 1}));
        kivo_delay_tick(10);
        input_key_press_network(rig.input, InputKeyBack);
        kivo_delay_tick(10);
        ASSERT_TRUE(input_test::send_frame(rig, {2, 0, 1, 0}));
        kivo_delay_tick(10);
        input_key_release(rig.input, InputKeyBack);
        received = rig.events.collect();
    });
    EXPECT_EQ(with_sources(received),
              (std::vector<std::string>{
                  "Press Ok #1 network", "Short Ok #1 network", "Release Ok #1 network",
                  "Press Ok #2 physical", "Short Ok #2 physical", "Release Ok #2 physical",
                  "Press Back #3 network", "Press Up #4 physical", "Short Up #4 physical",
                  "Release Up #4 physical", "Short Back #3 network", "Release Back #3 network"}));
}

} // namespace
