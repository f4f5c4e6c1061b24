// SPDX-License-Identifier: Apache-2.0
// Menu and Submenu: keys, callbacks with the row's index, the parts of a row and the focus they follow.

#include "gui_test_fixture.h"
#include "menu_i.h"

#include "graphics/label.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace gui_test {
namespace {

bool press(Widget* widget, InputKey key, InputType type = InputTypeShort) {
    // widget_input reports whether the widget consumed the key.
    const InputEvent event = {key, type, 0, 1};
    return widget_input(widget, &event);
}

// The callback records the index value of the chosen row, not its position.
void record(void* context, uint32_t index) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(index);
}

// The same walk through a menu and a submenu of three rows with the indexes 10, 20 and 30.
struct Kind {
    const char* name;
    std::function<Widget*(Widget* parent, std::vector<uint32_t>* calls)> build;
    std::function<void(Widget* menu, uint32_t position)> select;
    std::function<uint32_t(Widget* menu)> selected;
};

const Kind kKinds[] = {
    {"Menu",
     [](Widget* parent, std::vector<uint32_t>* calls) {
         Menu* menu = menu_alloc(parent);
         for (uint32_t i = 1; i <= 3; i++) {
             // The indexes 10, 20 and 30 differ from the positions 0 to 2, so the calls show which
             // one a callback gets.
             menu_add_item(menu, "Item", nullptr, "/ext/none.bin", i * 10, record, calls);
         }
         return menu_get_base(menu);
     },
     [](Widget* menu, uint32_t position) {
         menu_set_selected_item_index(reinterpret_cast<Menu*>(menu), position);
     },
     [](Widget* menu) { return menu_get_selected_item_index(reinterpret_cast<Menu*>(menu)); }},
    {"Submenu",
     [](Widget* parent, std::vector<uint32_t>* calls) {
         Submenu* submenu = submenu_alloc(parent);
         for (uint32_t i = 1; i <= 3; i++) {
             submenu_add_item(submenu, "Item", i * 10, record, calls);
         }
         return submenu_get_base(submenu);
     },
     [](Widget* menu, uint32_t position) {
         submenu_set_selected_item_index(reinterpret_cast<Submenu*>(menu), position);
     },
     [](Widget* menu) { return submenu_get_selected_item_index(reinterpret_cast<Submenu*>(menu)); }},
};

// Down at position 0 is consumed and stays at 0, and Up moves to 1. Ok calls 20, and two more Ups
// stop at the last row without wrapping. Start calls 30. A long Ok and Back are not consumed and
// call nothing. Selecting position 0 moves back to the first row.
TEST(MenuTest, Keys_UpNextDownPreviousOkAndStartCallWithTheIndex) {
    for (const Kind& kind : kKinds) {
        std::vector<uint32_t> calls;
        std::vector<uint32_t> positions;
        std::vector<bool> consumed;
        run_with_gui([&](Rig& rig) {
            Widget* menu = kind.build(rig.back_screen(), &calls);
            positions.push_back(kind.selected(menu));
            consumed.push_back(press(menu, InputKeyDown)); // already at the first row
            positions.push_back(kind.selected(menu));
            consumed.push_back(press(menu, InputKeyUp));
            positions.push_back(kind.selected(menu));
            consumed.push_back(press(menu, InputKeyOk));
            consumed.push_back(press(menu, InputKeyUp));
            consumed.push_back(press(menu, InputKeyUp)); // no wrap
            positions.push_back(kind.selected(menu));
            consumed.push_back(press(menu, InputKeyStart));
            consumed.push_back(press(menu, InputKeyOk, InputTypeLong));
            consumed.push_back(press(menu, InputKeyBack));
            kind.select(menu, 0);
            positions.push_back(kind.selected(menu));
        });
        EXPECT_EQ(positions, (std::vector<uint32_t>{0, 0, 1, 2, 0})) << kind.name;
        EXPECT_EQ(calls, (std::vector<uint32_t>{20, 30})) << kind.name;
        EXPECT_EQ(consumed, (std::vector<bool>{true, true, true, true, true, true, false, false}))
            << kind.name;
    }
}

TEST(MenuTest, Empty_OkIsNotConsumed) {
    run_with_gui([](Rig& rig) {
        // With no rows there is nothing to call, so Ok is left for other handlers.
        EXPECT_FALSE(press(menu_get_base(menu_alloc(rig.back_screen())), InputKeyOk));
        EXPECT_FALSE(press(submenu_get_base(submenu_alloc(rig.back_screen())), InputKeyOk));
    });
}

TEST(MenuTest, Row_SubLabelAndArrowWhenGivenAndPartsFollowTheFocus) {
    run_with_gui([](Rig& rig) {
        Menu* menu = menu_alloc(rig.back_screen());
        menu_add_item(menu, "Wi-Fi", "Home", "/ext/none.bin", 0, nullptr, nullptr);
        menu_add_item(menu, "Sound", "", "/ext/none.bin", 1, nullptr, nullptr);
        menu_add_item(menu, "About", nullptr, "/ext/none.bin", 2, nullptr, nullptr);
        auto row = [&](uint32_t i) {
            return reinterpret_cast<MenuItem*>(
                gfx_obj_get_child(&menu->column.widget.base, static_cast<int32_t>(i)));
        };
        struct Expect {
            bool sub_label, arrow;
        };
        // A sub label shows only for a nonempty string: nullptr and "" both hide it. The arrow
        // shows whenever a sub label was passed, even "".
        const Expect expect[] = {{true, true}, {false, true}, {false, false}};
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(gfx_obj_is_visible(row(i)->sub_label), expect[i].sub_label) << i;
            EXPECT_EQ(gfx_obj_is_visible(row(i)->arrow), expect[i].arrow) << i;
        }
        EXPECT_STREQ(gfx_label_get_text(row(0)->sub_label), "Home");
        for (GfxObj* part : {row(0)->icon, row(0)->sub_label, row(0)->arrow}) {
            // The first row starts focused, and its parts carry the focused state too; selecting
            // position 2 moves that state to row 2's parts.
            EXPECT_TRUE(gfx_obj_has_state(part, GfxStateFocused));
        }
        menu_set_selected_item_index(menu, 2);
        for (GfxObj* part : {row(0)->icon, row(0)->sub_label, row(0)->arrow}) {
            EXPECT_FALSE(gfx_obj_has_state(part, GfxStateFocused));
        }
        EXPECT_TRUE(gfx_obj_has_state(row(2)->icon, GfxStateFocused));

        // On the back display the focused row is drawn inverted: a white box behind black text.
        rig.refresh();
        GfxArea box;
        gfx_obj_get_coords(&row(2)->row.widget.base, &box);
        const uint8_t* frame = rig.frame(rig.back);
        // The back frame is 160 bytes per row. The pixel one down and two across inside the
        // focused row's box is white (255); the same spot in an unfocused row is black.
        EXPECT_EQ(frame[(box.y1 + 1) * 160 + box.x1 + 2], 255);
        gfx_obj_get_coords(&row(0)->row.widget.base, &box);
        EXPECT_EQ(frame[(box.y1 + 1) * 160 + box.x1 + 2], 0);
    });
}

TEST(MenuTest, SubmenuCursor_ShownOnTheFocusedRowOnly) {
    run_with_gui([](Rig& rig) {
        Submenu* submenu = submenu_alloc(rig.front_screen());
        submenu_add_item(submenu, "One", 0, nullptr, nullptr);
        submenu_add_item(submenu, "Two", 1, nullptr, nullptr);
        auto cursor = [&](int32_t i) {
            return reinterpret_cast<SubmenuItem*>(gfx_obj_get_child(&submenu->column.widget.base, i))->cursor;
        };
        EXPECT_EQ(gfx_obj_get_style(cursor(0))->text_opa, GFX_OPA_COVER);
        EXPECT_EQ(gfx_obj_get_style(cursor(1))->text_opa, GFX_OPA_TRANSP);
        // Up moves focus to the second row, so the cursors swap opacity.
        press(submenu_get_base(submenu), InputKeyUp);
        EXPECT_EQ(gfx_obj_get_style(cursor(0))->text_opa, GFX_OPA_TRANSP);
        EXPECT_EQ(gfx_obj_get_style(cursor(1))->text_opa, GFX_OPA_COVER);
        EXPECT_STREQ(gfx_label_get_text(cursor(1)), "\u25B9");
    });
}

TEST(MenuDeathTest, SelectedIndexAtTheRowCount_IsFatal) {
    EXPECT_EXIT(run_with_gui([](Rig& rig) {
                    Menu* menu = menu_alloc(rig.back_screen());
                    menu_add_item(menu, "Only", nullptr, "/ext/none.bin", 0, nullptr, nullptr);
                    // With one row, position 1 equals the row count and is therefore out of range.
                    menu_set_selected_item_index(menu, 1);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "Menu: item index out of range");
}

} // namespace
} // namespace gui_test
