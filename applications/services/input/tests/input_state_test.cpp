// SPDX-License-Identifier: Apache-2.0
// The absolute state request and the key and type names.

#include "input_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using input_test::Rig;
using input_test::run_with_input;

namespace {

// Key activity and requests reach the service by different ways (event bits, a queue), so a request
// right after a key may be answered first: let the service handle the keys before asking.
InputAbsoluteState state_after_keys(Input* input) {
    // Checks the absolute state the input service reports, and the tables of key and type names.
    // The state test takes five snapshots, each one tick after its keys, and compares them step by
    // step with the listed button masks and switch positions. The name test walks every enumerator
    // from 0 up to its MAX. The death test expects exit code 86 with a kivo_check message for an
    // out-of-range key or type, whether a name is looked up or a press is injected.
    kivo_delay_tick(1);
    return input_get_absolute_state(input);
}

} // namespace

TEST(InputAbsoluteState, FollowsButtonsHeldAndTheLastSwitchKey) {
    std::vector<InputAbsoluteState> seen;
    run_with_input([&](Rig& rig) {
        Input* input = rig.input;
        seen.push_back(state_after_keys(input));
        input_key_press(input, InputKeyBack);
        seen.push_back(state_after_keys(input));
        input_key_press(input, InputKeyStart);
        // InputKeyOff is a switch position key: toggling it moves the switch from Vorn to Off,
        // while Back and Start stay in the mask.
        input_key_toggle(input, InputKeyOff);
        seen.push_back(state_after_keys(input));
        input_key_release(input, InputKeyBack);
        input_key_press(input, InputKeyOk);
        // Keys that are neither buttons nor switch positions leave it alone.
        input_key_press(input, InputKeyUp);
        seen.push_back(state_after_keys(input));
        input_key_release(input, InputKeyOk);
        input_key_release(input, InputKeyStart);
        seen.push_back(state_after_keys(input));
    });
    ASSERT_EQ(seen.size(), 5u);
    // Step 3 expects Start|Ok: Back was released and Up, neither a button nor a switch key, adds
    // nothing.
    const uint8_t buttons[] = {0, InputButtonMaskBack, InputButtonMaskBack | InputButtonMaskStart,
                               InputButtonMaskStart | InputButtonMaskOk, 0};
    const InputSwitchPosition positions[] = {InputSwitchPositionVorn, InputSwitchPositionVorn,
                                             InputSwitchPositionOff, InputSwitchPositionOff,
                                             InputSwitchPositionOff};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].buttons, buttons[i]) << "step " << i;
        EXPECT_EQ(seen[i].switch_position, positions[i]) << "step " << i;
    }
}

TEST(InputNames, EveryKeyAndTypeHasItsEnumeratorName) {
    const char* keys[] = {"InputKeyUp",     "InputKeyDown", "InputKeyRight", "InputKeyLeft",
                          "InputKeyOk",     "InputKeyBack", "InputKeyStart", "InputKeyVorn",
                          "InputKeyCustom", "InputKeyOff",  "InputKeyApps",  "InputKeySettings"};
    // keys[key] must follow the declaration order of InputKey, since the loop uses the enumerator
    // value as the index.
    for (uint8_t key = 0; key < InputKeyMAX; ++key) {
        EXPECT_STREQ(input_get_key_name(static_cast<InputKey>(key)), keys[key]);
    }
    const char* types[] = {"InputTypePress", "InputTypeRelease", "InputTypeShort", "InputTypeLong",
                           "InputTypeRepeat"};
    for (uint8_t type = 0; type < InputTypeMAX; ++type) {
        EXPECT_STREQ(input_get_type_name(static_cast<InputType>(type)), types[type]);
    }
}

TEST(InputNamesDeathTest, ValuesOutOfRangeAreFatal) {
    // A bare device is enough for the name lookups; the injected press needs the running service,
    // hence run_with_input.
    EXPECT_EXIT(host_test::run_device([] { (void)input_get_key_name(InputKeyMAX); }),
                testing::ExitedWithCode(86), "kivo_check failed");
    EXPECT_EXIT(host_test::run_device([] { (void)input_get_type_name(InputTypeMAX); }),
                testing::ExitedWithCode(86), "kivo_check failed");
    EXPECT_EXIT(run_with_input([](Rig& rig) { input_key_press(rig.input, InputKeyMAX); }),
                testing::ExitedWithCode(86), "kivo_check failed");
}
