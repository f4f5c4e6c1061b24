// SPDX-License-Identifier: Apache-2.0
// The value-item list: value texts of every kind, the keys while browsing and while editing, the look of
// focused and edited rows, and misuse.

#include "gui_test_fixture.h"
#include "var_item_list_i.h"

#include "graphics/label.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui_test {
namespace {

// Drives VarItemLists inside run_with_gui through their public calls and through widget_input with
// synthetic key events. It checks the value text for each item kind, value lookup by key, stepping
// of ranges that start off a multiple of the step, browsing and editing keys with the callbacks
// they fire, the focus and edit states of rows, cursors and arrows, the arrow glyphs per screen,
// and two lists fed the same keys. Each misuse case must end the process with its own message. key
// builds a short press by default. press returns whether the list consumed the key. record appends
// every callback's step and value to the Calls passed as context.
InputEvent key(InputKey k, InputType type = InputTypeShort) {
    return {k, type, 0, 1};
}

bool press(VarItemList* list, InputKey k, InputType type = InputTypeShort) {
    const InputEvent event = key(k, type);
    return widget_input(var_item_list_get_base(list), &event);
}

std::string text(VarItem* item) {
    return gfx_label_get_text(item->editor->value_label);
}

struct Calls {
    std::vector<std::pair<int32_t, int32_t>> steps; // (step, value)
};

void record(VarItem*, int32_t step, int32_t value, void* context) {
    static_cast<Calls*>(context)->steps.emplace_back(step, value);
}

// The cases run in order on the same items, so each item keeps the value its last case set; the
// infinity checks that follow depend on this.
TEST(VarItemListTest, ValueText_EveryKind) {
    run_with_gui([](Rig& rig) {
        VarItemList* list = var_item_list_alloc(rig.back_screen());
        struct Case {
            VarItem* item;
            int32_t value;
            const char* expected;
        };
        // Timebox values are minutes from 5 to 480 in steps of 5.
        VarItem* timebox = var_item_list_add_timebox(list, "Work", 5, 480, 5, nullptr, nullptr);
        VarItem* spin = var_item_list_add_spinbox(list, "Cycles", nullptr, 2, 35, 1, nullptr, nullptr);
        // Volume runs from -10 to 100 in steps of 10, with a "%" suffix after a space.
        VarItem* volume = var_item_list_add_spinbox(list, "Volume", "%", -10, 100, 10, nullptr, nullptr);
        const char* const modes[] = {"Simple", "Infinite", "Intervals"};
        VarItem* mode = var_item_list_add_selector(list, "Mode", nullptr, modes, 3, nullptr, nullptr);
        const char* const sizes[] = {"8", "16"};
        VarItem* size = var_item_list_add_selector(list, "Size", "px", sizes, 2, nullptr, nullptr);
        VarItem* demo = var_item_list_add_switch(list, "Demo", nullptr, nullptr);
        EXPECT_EQ(text(timebox), "5 m"); // each kind starts at its minimum
        EXPECT_EQ(text(mode), "Simple");
        EXPECT_EQ(text(demo), "Off");
        // Timebox trace: 65 is at least 60 and 65 % 60 = 5, so it shows "1:05"; 60 and 480 divide
        // evenly and show "1 h" and "8 h"; selector and switch values are indices, so size 1 shows
        // "16 px".
        const Case cases[] = {
            {timebox, 5, "5 m"},    {timebox, 55, "55 m"},  {timebox, 60, "1 h"}, {timebox, 65, "1:05"},
            {timebox, 125, "2:05"}, {timebox, 480, "8 h"},  {spin, 35, "35"},     {volume, -10, "-10 %"},
            {volume, 90, "90 %"},   {mode, 2, "Intervals"}, {size, 1, "16 px"},   {demo, 1, "On"},
            {demo, 0, "Off"},
        };
        for (const Case& c : cases) {
            var_item_set_value(c.item, c.value);
            EXPECT_EQ(text(c.item), c.expected) << c.value;
            EXPECT_EQ(var_item_get_value(c.item), c.value);
        }
        // Infinity stands for the flagged end only.
        var_item_set_flags(spin, VarItemFlagMaxIsInf);
        EXPECT_EQ(text(spin), "\u221E");
        // Below the flagged end, the number comes back.
        var_item_set_value(spin, 34);
        EXPECT_EQ(text(spin), "34");
        // Setting flags replaces them, so spin's flag does not carry over; moving timebox from 480
        // to its minimum 5 then redraws it as infinity.
        var_item_set_flags(timebox, VarItemFlagMinIsInf);
        var_item_set_value(timebox, 5);
        EXPECT_EQ(text(timebox), "\u221E");
    });
}

TEST(VarItemListTest, KeyValueSelector_PicksTheChoiceByItsValue) {
    run_with_gui([](Rig& rig) {
        VarItemList* list = var_item_list_alloc(rig.back_screen());
        const VarItemKeyValue levels[] = {{"Low", 10}, {"Mid", 50}, {"High", 90}};
        VarItem* item =
            var_item_list_add_selector_key_value(list, "Level", nullptr, levels, 3, nullptr, nullptr);
        // 90 is found at index 2 of levels, and the item stores that index, not 90.
        var_item_set_value_key_value(item, 90, levels);
        EXPECT_EQ(var_item_get_value(item), 2);
        EXPECT_EQ(text(item), "High");
    });
}

TEST(VarItemListTest, RangeStartingOffAMultipleOfTheStep_TakesItsOwnSteps) {
    run_with_gui([](Rig& rig) {
        VarItemList* list = var_item_list_alloc(rig.back_screen());
        // Valid values are 3, 8 and 13: they are counted from the minimum, not from multiples of
        // 5.
        VarItem* item = var_item_list_add_spinbox(list, "Offset", nullptr, 3, 13, 5, nullptr, nullptr);
        var_item_set_value(item, 8);
        EXPECT_EQ(text(item), "8");
        var_item_set_value(item, 13);
        EXPECT_EQ(text(item), "13");
    });
}

TEST(VarItemListTest, Keys_BrowseEditStepAndLeave) {
    run_with_gui([](Rig& rig) {
        Calls calls;
        VarItemList* list = var_item_list_alloc(rig.back_screen());
        // cycles can be 2, 3 or 4. The hidden row sits between cycles and demo in focus order.
        VarItem* cycles = var_item_list_add_spinbox(list, "Cycles", nullptr, 2, 4, 1, record, &calls);
        VarItem* hidden = var_item_list_add_switch(list, "Hidden", record, &calls);
        VarItem* demo = var_item_list_add_switch(list, "Demo", record, &calls);
        widget_set_visible(var_item_get_base(hidden), false);
        GfxGroup* group = list->group;

        // Browsing: Up goes to the next visible row, Down back; the ends stay put but consume the key.
        EXPECT_EQ(gfx_group_get_focused(group), &cycles->widget.base);
        // Up moves forward in the group and skips the hidden row, landing on demo.
        EXPECT_TRUE(press(list, InputKeyUp));
        EXPECT_EQ(gfx_group_get_focused(group), &demo->widget.base);
        // There is no visible row after demo, so focus stays put, but the key is still consumed.
        EXPECT_TRUE(press(list, InputKeyUp));
        EXPECT_EQ(gfx_group_get_focused(group), &demo->widget.base);
        EXPECT_TRUE(press(list, InputKeyDown));
        EXPECT_EQ(gfx_group_get_focused(group), &cycles->widget.base);
        // While browsing, Back, long presses and keys the list does not handle all return false.
        EXPECT_FALSE(press(list, InputKeyBack)); // falls through to the scene
        EXPECT_FALSE(press(list, InputKeyUp, InputTypeLong));
        EXPECT_FALSE(press(list, InputKeyRight));

        // Editing: Up to the maximum and once more, which changes nothing and calls nothing.
        EXPECT_TRUE(press(list, InputKeyOk));
        EXPECT_EQ(list->edited_item, cycles);
        // 2 to 3 to 4; the third Up finds the value already at its maximum and returns before
        // changing it or calling back.
        EXPECT_TRUE(press(list, InputKeyUp));
        EXPECT_TRUE(press(list, InputKeyUp));
        EXPECT_TRUE(press(list, InputKeyUp));
        EXPECT_EQ(var_item_get_value(cycles), 4);
        EXPECT_EQ(text(cycles), "4");
        EXPECT_TRUE(press(list, InputKeyDown));
        // Each callback gets the signed step and the new value: two steps up, then one down.
        EXPECT_EQ((calls.steps), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {1, 4}, {-1, 3}}));

        // Ok leaves without a callback; Back leaves with one more.
        EXPECT_TRUE(press(list, InputKeyOk));
        EXPECT_EQ(list->edited_item, nullptr);
        EXPECT_EQ(calls.steps.size(), 3u);
        // Start starts editing just as Ok does.
        EXPECT_TRUE(press(list, InputKeyStart));
        EXPECT_EQ(list->edited_item, cycles);
        // Back while editing ends editing and calls back with step 0 and the current value 3.
        EXPECT_TRUE(press(list, InputKeyBack));
        EXPECT_EQ(list->edited_item, nullptr);
        ASSERT_EQ(calls.steps.size(), 4u);
        EXPECT_EQ(calls.steps.back(), (std::pair<int32_t, int32_t>{0, 3}));
        // Editing never moves group focus, so browsing resumes from the same row.
        EXPECT_EQ(gfx_group_get_focused(group), &cycles->widget.base); // Up browses again
        EXPECT_TRUE(press(list, InputKeyUp));
        EXPECT_EQ(gfx_group_get_focused(group), &demo->widget.base);
    });
}

TEST(VarItemListTest, States_FocusedRowThenEditedValue) {
    run_with_gui([](Rig& rig) {
        // Both rows run from 0 to 10 in steps of 5, so two Ups reach the maximum.
        VarItemList* list = var_item_list_alloc(rig.front_screen());
        VarItem* first = var_item_list_add_spinbox(list, "A", nullptr, 0, 10, 5, nullptr, nullptr);
        VarItem* second = var_item_list_add_spinbox(list, "B", nullptr, 0, 10, 5, nullptr, nullptr);
        // The first row added gets group focus, and its cursor takes the focused state from the
        // row's focus event.
        EXPECT_TRUE(gfx_obj_has_state(&first->widget.base, GfxStateFocused));
        EXPECT_TRUE(gfx_obj_has_state(first->cursor, GfxStateFocused));
        EXPECT_FALSE(gfx_obj_has_state(second->cursor, GfxStateFocused));
        // The left arrow is disabled while the value is at its minimum, and the right one while it
        // is at its maximum.
        EXPECT_TRUE(gfx_obj_has_state(first->editor->left_arrow, GfxStateDisabled)); // at min
        EXPECT_FALSE(gfx_obj_has_state(first->editor->right_arrow, GfxStateDisabled));

        // Editing moves the focused state off the row and puts the edited state on its editor and
        // cursor.
        press(list, InputKeyOk);
        EXPECT_FALSE(gfx_obj_has_state(&first->widget.base, GfxStateFocused));
        EXPECT_TRUE(gfx_obj_has_state(&first->editor->widget.base, GfxStateEdited));
        EXPECT_TRUE(gfx_obj_has_state(first->cursor, GfxStateEdited));
        press(list, InputKeyUp);
        press(list, InputKeyUp);
        EXPECT_FALSE(gfx_obj_has_state(first->editor->left_arrow, GfxStateDisabled));
        EXPECT_TRUE(gfx_obj_has_state(first->editor->right_arrow, GfxStateDisabled)); // at max

        press(list, InputKeyOk);
        EXPECT_TRUE(gfx_obj_has_state(&first->widget.base, GfxStateFocused));
        EXPECT_FALSE(gfx_obj_has_state(&first->editor->widget.base, GfxStateEdited));
        // Moving focus to the second row clears both states from the first row's cursor.
        press(list, InputKeyUp);
        EXPECT_FALSE(gfx_obj_has_state(first->cursor, GfxStateFocused));
        EXPECT_TRUE(gfx_obj_has_state(second->cursor, GfxStateFocused));
    });
}

TEST(VarItemListTest, Arrows_TrianglesOnTheFrontAnglesOnTheBack) {
    run_with_gui([](Rig& rig) {
        // The same switch is built on both screens; only the editor's arrow texts differ, and they
        // are chosen once when the editor is created.
        VarItem* front =
            var_item_list_add_switch(var_item_list_alloc(rig.front_screen()), "A", nullptr, nullptr);
        VarItem* back =
            var_item_list_add_switch(var_item_list_alloc(rig.back_screen()), "A", nullptr, nullptr);
        EXPECT_STREQ(gfx_label_get_text(front->editor->left_arrow), "\u25C3");
        EXPECT_STREQ(gfx_label_get_text(front->editor->right_arrow), "\u25B9");
        EXPECT_STREQ(gfx_label_get_text(back->editor->left_arrow), "<");
        EXPECT_STREQ(gfx_label_get_text(back->editor->right_arrow), ">");
        // The row cursor uses the same glyph on both screens.
        EXPECT_STREQ(gfx_label_get_text(back->cursor), "\u25B9");
    });
}

TEST(VarItemListTest, TwoListsOnTheSameKeys_StayInStep) {
    run_with_gui([](Rig& rig) {
        Calls calls;
        VarItemList* front = var_item_list_alloc(rig.front_screen());
        VarItemList* back = var_item_list_alloc(rig.back_screen());
        VarItem* items[2][2];
        for (int i = 0; i < 2; i++) {
            VarItemList* list = i == 0 ? front : back;
            // Only the front list has a callback, and both lists share one Calls.
            items[i][0] =
                var_item_list_add_timebox(list, "Work", 5, 480, 5, i == 0 ? record : nullptr, &calls);
            items[i][1] =
                var_item_list_add_timebox(list, "Rest", 5, 480, 5, i == 0 ? record : nullptr, &calls);
        }
        // Up focuses Rest, Ok edits it, two Ups take it from 5 to 15, and Back leaves with a
        // step-0 callback; each event goes to both lists.
        for (InputKey k : {InputKeyUp, InputKeyOk, InputKeyUp, InputKeyUp, InputKeyBack}) {
            const InputEvent event = key(k);
            EXPECT_TRUE(rig.front_screen() != nullptr);
            (void)widget_input(var_item_list_get_base(front), &event);
            (void)widget_input(var_item_list_get_base(back), &event);
        }
        EXPECT_EQ(var_item_get_value(items[0][1]), 15);
        EXPECT_EQ(var_item_get_value(items[1][1]), 15);
        // The front list's three callbacks are (5, 10), (5, 15) and (0, 15); the back list has
        // none.
        EXPECT_EQ(calls.steps.size(), 3u); // the front list's callbacks only
    });
}

TEST(VarItemListDeathTest, Misuse_IsFatalWithItsMessage) {
    struct Case {
        const char* name;
        void (*call)(VarItemList* list);
        const char* message;
    };
    const Case cases[] = {
        {"ValueOffTheSteps",
         [](VarItemList* list) {
             // (7 - 0) % 5 = 2, so 7 is not on a step.
             var_item_set_value(var_item_list_add_spinbox(list, "A", nullptr, 0, 20, 5, nullptr, nullptr), 7);
         },
         "VarItem: value is not on a step"},
        {"MultipleOfTheStepButNotOnAStep",
         [](VarItemList* list) {
             // 10 is a multiple of 5, but (10 - 3) % 5 = 2, because steps are counted from the
             // minimum 3.
             var_item_set_value(var_item_list_add_spinbox(list, "A", nullptr, 3, 13, 5, nullptr, nullptr),
                                10);
         },
         "VarItem: value is not on a step"},
        {"ValueAboveMax",
         [](VarItemList* list) {
             // A switch's range is 0 to 1, so 2 fails the range check before the step check.
             var_item_set_value(var_item_list_add_switch(list, "A", nullptr, nullptr), 2);
         },
         "VarItem: value out of range"},
        {"UnknownKeyValue",
         [](VarItemList* list) {
             const VarItemKeyValue levels[] = {{"Low", 10}, {"High", 90}};
             VarItem* item =
                 var_item_list_add_selector_key_value(list, "A", nullptr, levels, 2, nullptr, nullptr);
             // No entry in levels has the value 50.
             var_item_set_value_key_value(item, 50, levels);
         },
         "VarItem: no choice has this value"},
        {"StepZero",
         [](VarItemList* list) {
             (void)var_item_list_add_spinbox(list, "A", nullptr, 0, 10, 0, nullptr, nullptr);
         },
         "VarItem: step must be above 0"},
        {"RangeNotWholeSteps",
         [](VarItemList* list) { (void)var_item_list_add_timebox(list, "A", 5, 482, 5, nullptr, nullptr); },
         "VarItem: range is not a whole number of steps"},
        {"MaxBelowMin",
         [](VarItemList* list) {
             (void)var_item_list_add_spinbox(list, "A", nullptr, 5, 0, 5, nullptr, nullptr);
         },
         "VarItem: max below min"},
        {"NoChoices",
         [](VarItemList* list) {
             // The array has an entry, but a count of 0 is what the selector checks.
             const char* const none[] = {"x"};
             (void)var_item_list_add_selector(list, "A", nullptr, none, 0, nullptr, nullptr);
         },
         "VarItem: a selector needs choices"},
    };
    // Each case runs in its own child process. c is captured by reference, which stays valid
    // because EXPECT_EXIT finishes before the loop moves on. The name labels any failure.
    for (const Case& c : cases) {
        EXPECT_EXIT(run_with_gui([&](Rig& rig) { c.call(var_item_list_alloc(rig.back_screen())); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), c.message)
            << c.name;
    }
}

} // namespace
} // namespace gui_test
