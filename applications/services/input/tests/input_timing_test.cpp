// SPDX-License-Identifier: Apache-2.0
// Key events derived from press and release, on the kernel's virtual clock. The buttons are played by the
// co-processor model, so every press and release crosses the intercom link as a frame.

#include "input_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Button = coproc::KeysService::Button;
using input_test::describe;
using input_test::Received;
using input_test::Rig;
using input_test::run_with_input;
using Lines = std::vector<std::string>;

namespace {

// Ticks of each event counted from the first one.
std::vector<uint32_t> offsets(const std::vector<Received>& received) {
    std::vector<uint32_t> result;
    for (const Received& r : received) {
        result.push_back(r.tick - received.front().tick);
    }
    return result;
}

struct HoldCase {
    const char* name;
    uint32_t held_ms;
    Lines events;
    std::vector<uint32_t> ticks; // from the press
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class InputHold : public testing::TestWithParam<HoldCase> {};

} // namespace

// Releases that fall on a timer period itself (300, 450 ms...) race with it and are left out.
INSTANTIATE_TEST_SUITE_P(
    Durations, InputHold,
    testing::Values(
        HoldCase{"short_100ms", 100, {"Press Ok #1", "Short Ok #1", "Release Ok #1"}, {0, 100, 100}},
        // At 150 ms the key has been held one period: not yet long.
        HoldCase{"short_299ms", 299, {"Press Ok #1", "Short Ok #1", "Release Ok #1"}, {0, 299, 299}},
        HoldCase{"long_301ms", 301, {"Press Ok #1", "Long Ok #1", "Release Ok #1"}, {0, 300, 301}},
        HoldCase{"repeat_700ms",
                 700,
                 {"Press Ok #1", "Long Ok #1", "Repeat Ok #1", "Repeat Ok #1", "Release Ok #1"},
                 {0, 300, 450, 600, 700}}));

TEST_P(InputHold, HeldButton_GivesShortOrLongAndRepeats_AllWithThePressSequence) {
    const HoldCase& c = GetParam();
    std::vector<Received> received;
    run_with_input([&](Rig& rig) {
        ASSERT_TRUE(rig.keys.press(Button::Ok));
        kivo_delay_tick(c.held_ms);
        ASSERT_TRUE(rig.keys.release(Button::Ok));
        received = rig.events.collect();
    });
    EXPECT_EQ(describe(received), c.events);
    EXPECT_EQ(offsets(received), c.ticks);
}

// The period count stays at two while the key is held, so it never wraps into a second Long.
TEST(InputTiming, KeyHeldForAMinute_RepeatsEvery150msWithOneLong) {
    std::vector<Received> received;
    run_with_input([&](Rig& rig) {
        ASSERT_TRUE(rig.keys.press(Button::Ok));
        kivo_delay_tick(60000);
        ASSERT_TRUE(rig.keys.release(Button::Ok));
        received = rig.events.collect(500, 70000);
    });
    size_t longs = 0, repeats = 0, shorts = 0;
    for (const Received& r : received) {
        longs += r.event.type == InputTypeLong;
        repeats += r.event.type == InputTypeRepeat;
        shorts += r.event.type == InputTypeShort;
    }
    EXPECT_EQ(longs, 1u);
    EXPECT_EQ(shorts, 0u);
    EXPECT_EQ(repeats, (60000u - 450u) / 150u + 1u); // at 450, 600, ... 59850 ms
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().event.type, InputTypeRelease);
}

TEST(InputTiming, EachPressGetsTheNextSequence_AndTheCountStartsAfreshAfterALongPress) {
    std::vector<Received> received;
    run_with_input([&](Rig& rig) {
        ASSERT_TRUE(rig.keys.click(Button::Back));
        ASSERT_TRUE(rig.keys.press(Button::Start));
        kivo_delay_tick(320);
        ASSERT_TRUE(rig.keys.release(Button::Start));
        (void)rig.events.collect(10);
        ASSERT_TRUE(rig.keys.press(Button::Start));
        kivo_delay_tick(50);
        ASSERT_TRUE(rig.keys.release(Button::Start));
        received = rig.events.collect();
    });
    EXPECT_EQ(describe(received), (Lines{"Press Start #3", "Short Start #3", "Release Start #3"}));
}

TEST(InputTiming, TwoButtonsHeldTogether_KeepTheirOwnTimersAndSequences) {
    std::vector<Received> received;
    run_with_input([&](Rig& rig) {
        ASSERT_TRUE(rig.keys.press(Button::Ok));
        kivo_delay_tick(200);
        ASSERT_TRUE(rig.keys.press(Button::Back));
        kivo_delay_tick(200);
        ASSERT_TRUE(rig.keys.release(Button::Ok));
        kivo_delay_tick(50);
        ASSERT_TRUE(rig.keys.release(Button::Back));
        received = rig.events.collect();
    });
    EXPECT_EQ(describe(received), (Lines{"Press Ok #1", "Press Back #2", "Long Ok #1", "Release Ok #1",
                                         "Short Back #2", "Release Back #2"}));
    EXPECT_EQ(offsets(received), (std::vector<uint32_t>{0, 200, 300, 400, 450, 450}));
}

// Keys injected by other parts (the HTTP API) take the same way without the link.
TEST(InputTiming, Toggle_IsOneCompleteClickAtOneTick_WithSourceZero) {
    std::vector<Received> received;
    run_with_input([&](Rig& rig) {
        input_key_toggle(rig.input, InputKeyLeft);
        received = rig.events.collect();
    });
    EXPECT_EQ(describe(received), (Lines{"Press Left #1", "Short Left #1", "Release Left #1"}));
    EXPECT_EQ(offsets(received), (std::vector<uint32_t>{0, 0, 0}));
    for (const Received& r : received) {
        EXPECT_EQ(r.event.sequence_source, 0);
    }
}
