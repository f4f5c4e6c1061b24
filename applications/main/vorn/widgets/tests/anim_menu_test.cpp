// SPDX-License-Identifier: Apache-2.0
// The animated menu over a real ".anim" file: which keys it takes, the frames each move plays and what the
// callback hears.

#include "anim_menu.h"
#include "widgets_test_fixture.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace widgets_test {
namespace {

using gui_test::Rig;

// The menu animation each case loads. The cases build it in memory with the test's file helper.
constexpr const char* kPath = "/ext/apps_assets/vorn/animations/menu_4x2.anim";
// Two idle frames and one transition frame per entry: entry 0 rests on 0 1 and turns on 2, entry 1 rests
// on 3 4 and turns back on 5.
constexpr uint32_t kIdle = 2;
constexpr uint32_t kTransition = 1;

// Advances the clock 100 ms per step and records the frame shown. The frame's number is read as
// the first canvas byte less one.
std::string frames(Rig& rig, AnimMenu* menu, int steps) {
    std::string out;
    for (int i = 0; i < steps; i++) {
        rig.advance(100);
        out += std::to_string(menu->anim_image.canvas_buf[0] - 1);
    }
    return out;
}

// 99 is an index the menu never reports, so a missing callback call stays visible.
struct Chosen {
    int calls = 0;
    uint32_t index = 99;
};

// Counts the calls and keeps the last index reported.
void on_choice(uint32_t index, void* context) {
    Chosen* chosen = static_cast<Chosen*>(context);
    chosen->calls++;
    chosen->index = index;
}

// Each case presses its keys, then checks the entry, the frame shown at once and the next six
// frames. "up" shows transition frame 2 right away, then loops entry 1's idle frames 3 and 4. "up
// and down" ends on frame 5, entry 1's turn back, then loops 0 and 1.
TEST(AnimMenuTest, Keys_MoveBetweenTheTwoEntries) {
    struct Step {
        InputKey key;
        InputType type;
        bool consumed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t idx;     // the entry afterwards
        const char* now;  // the frame shown right after the keys
        const char* then; // the next six frames
    };
    const Case cases[] = {
        {"at rest", {}, 0, "0", "101010"},
        {"up", {{InputKeyUp, InputTypeShort, true}}, 1, "2", "234343"},
        {"up at entry 1 does nothing",
         {{InputKeyUp, InputTypeShort, true}, {InputKeyUp, InputTypeShort, true}},
         1,
         "2",
         "234343"},
        {"down at entry 0 does nothing", {{InputKeyDown, InputTypeShort, true}}, 0, "0", "101010"},
        {"up and down",
         {{InputKeyUp, InputTypeShort, true}, {InputKeyDown, InputTypeShort, true}},
         0,
         "5",
         "501010"},
        {"long and press are left to others",
         {{InputKeyUp, InputTypeLong, false}, {InputKeyUp, InputTypePress, false}},
         0,
         "0",
         "101010"},
        {"other keys are left to others",
         {{InputKeyBack, InputTypeShort, false}, {InputKeyLeft, InputTypeShort, false}},
         0,
         "0",
         "101010"},
    };
    // Each case runs in a fresh GUI with its own menu, so no entry or frame carries over between
    // cases.
    for (const Case& c : cases) {
        gui_test::run_with_gui(
            [&](Rig& rig) {
                AnimMenu* menu = anim_menu_alloc(rig.front_screen());
                ASSERT_TRUE(anim_menu_set_source(menu, kPath, kIdle, kTransition));
                EXPECT_TRUE(menu->is_loaded);
                for (const Step& step : c.steps) {
                    const InputEvent event = {.key = step.key, .type = step.type};
                    // The boolean says whether the menu took the key. Long and Press types and
                    // other keys must fall through.
                    EXPECT_EQ(widget_input(anim_menu_get_base(menu), &event), step.consumed) << c.name;
                }
                EXPECT_EQ(menu->current_idx, c.idx) << c.name;
                // Read before any time passes, so it is the frame the last key put up.
                EXPECT_EQ(std::to_string(menu->anim_image.canvas_buf[0] - 1), c.now) << c.name;
                EXPECT_EQ(frames(rig, menu, 6), c.then) << c.name;
                anim_menu_free(menu);
            },
            with_files({{kPath, anim(10, 4, 2, 6)}}));
    }
}

// The load fails here, since no file is supplied, but Ok and Start still report the current entry.
// That is 0 at first and 1 after Up.
TEST(AnimMenuTest, OkAndStart_ReportTheEntry) {
    gui_test::run_with_gui([](Rig& rig) {
        AnimMenu* menu = anim_menu_alloc(rig.front_screen());
        // Without the file the menu still answers the keys.
        EXPECT_FALSE(anim_menu_set_source(menu, kPath, kIdle, kTransition));
        Chosen chosen;
        anim_menu_set_callback(menu, on_choice, &chosen);
        const InputEvent ok = {.key = InputKeyOk, .type = InputTypeShort};
        const InputEvent up = {.key = InputKeyUp, .type = InputTypeShort};
        const InputEvent start = {.key = InputKeyStart, .type = InputTypeShort};
        EXPECT_TRUE(widget_input(anim_menu_get_base(menu), &ok));
        EXPECT_EQ(chosen.calls, 1);
        EXPECT_EQ(chosen.index, 0u);
        EXPECT_TRUE(widget_input(anim_menu_get_base(menu), &up));
        EXPECT_TRUE(widget_input(anim_menu_get_base(menu), &start));
        EXPECT_EQ(chosen.calls, 2);
        EXPECT_EQ(chosen.index, 1u);
        anim_menu_free(menu);
    });
}

TEST(AnimMenuDeathTest, ZeroFramesPerEntry_IsFatal) {
    // Either count being zero must crash with the same message; the check comes before the file is
    // read.
    for (const auto& [idle, transition] : {std::pair{0u, 1u}, std::pair{1u, 0u}}) {
        EXPECT_EXIT(gui_test::run_with_gui([&](Rig& rig) {
                        (void)anim_menu_set_source(anim_menu_alloc(rig.front_screen()), kPath, idle,
                                                   transition);
                    }),
                    testing::ExitedWithCode(host::kCrashExitStatus), "AnimMenu: zero frames per entry");
    }
}

} // namespace
} // namespace widgets_test
