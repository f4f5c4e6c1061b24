// SPDX-License-Identifier: Apache-2.0
// The widget: its class, key delivery through the widget tree with the default scrolling, the flex layout,
// alignment bits and misuse.

#include "flex_layout.h"
#include "gui_test_fixture.h"

#include "graphics/label.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace gui_test {
namespace {

// Key and press type matter here; all are short presses except kLongDown.
constexpr InputEvent kShortDown = {InputKeyDown, InputTypeShort, 0, 1};
constexpr InputEvent kLongDown = {InputKeyDown, InputTypeLong, 0, 1};
constexpr InputEvent kShortUp = {InputKeyUp, InputTypeShort, 0, 2};
constexpr InputEvent kShortOk = {InputKeyOk, InputTypeShort, 0, 3};

// Hooks that record their widget in its user data's counter and answer as told.
struct HookLog {
    std::string calls;
};
// The hooks receive only the widget and the event, so they reach the log through this global,
// which each test sets first.
HookLog* g_hooks;

// Appends the widget's name, stored as its user data, and reports the event consumed.
bool hook_consume(Widget* widget, const InputEvent*) {
    g_hooks->calls += static_cast<const char*>(gfx_obj_get_user_data(&widget->base));
    return true;
}
bool hook_pass(Widget* widget, const InputEvent*) {
    g_hooks->calls += static_cast<const char*>(gfx_obj_get_user_data(&widget->base));
    return false;
}

Widget* named(Widget* parent, const char* name, WidgetInputFeedCallback hook) {
    Widget* widget = widget_alloc(parent);
    // The name is a string literal, so it outlives the widget; the hooks only read it.
    gfx_obj_set_user_data(&widget->base, const_cast<char*>(name));
    widget_set_input_feed_callback(widget, hook);
    return widget;
}

TEST(WidgetTest, Class_FillsParentWithScrollbarOff) {
    run_with_gui([](Rig& rig) {
        Widget* widget = widget_alloc(rig.back_screen());
        EXPECT_STREQ(gfx_obj_get_class_name(&widget->base), "widget");
        // A new widget fills its parent, the 160 × 80 back screen.
        EXPECT_EQ(widget_get_width(widget), 160);
        EXPECT_EQ(widget_get_height(widget), 80);
        EXPECT_EQ(gfx_obj_get_scrollbar_mode(&widget->base), GfxScrollbarModeOff);
        widget_set_size(widget, 20, 10);
        widget_set_align(widget, AlignBottomRight);
        widget_set_pos(widget, -2, -1);
        gfx_obj_update_layout(&widget->base);
        // Bottom-right alignment makes the position an offset from that corner: 160 − 20 − 2 = 138
        // and 80 − 10 − 1 = 69.
        EXPECT_EQ(gfx_obj_get_x(&widget->base), 160 - 20 - 2);
        EXPECT_EQ(gfx_obj_get_y(&widget->base), 80 - 10 - 1);
        widget_set_visible(widget, false);
        EXPECT_FALSE(widget_is_visible(widget));
        widget_free(widget);
        // Freeing the widget removes it from its parent.
        EXPECT_EQ(gfx_obj_get_child_count(&rig.back_screen()->base), 0u);
    });
}

TEST(WidgetTest, Input_HookFirstThenAllChildren) {
    run_with_gui([](Rig& rig) {
        HookLog log;
        g_hooks = &log;
        // Tree: T (passes) with children a (consumes, holding x) and b (passes), plus a label that
        // is not a widget.
        Widget* top = named(rig.back_screen(), "T", hook_pass);
        Widget* a = named(top, "a", hook_consume);
        named(top, "b", hook_pass);
        named(a, "x", hook_consume);  // below a consuming hook: never asked
        gfx_label_create(&top->base); // not a widget: skipped

        EXPECT_TRUE(widget_input(top, &kShortOk));
        // T's hook runs first, then each widget child in order; the result is true because a
        // consumed.
        EXPECT_EQ(log.calls, "Tab") << "b is asked although a consumed";

        log.calls.clear();
        widget_set_input_feed_callback(top, hook_consume);
        EXPECT_TRUE(widget_input(top, &kShortOk));
        EXPECT_EQ(log.calls, "T") << "a consuming hook keeps the children out";

        // Hidden: nothing is asked and nothing consumed, though a child would consume.
        log.calls.clear();
        widget_set_input_feed_callback(top, nullptr);
        widget_set_visible(top, false);
        // A hidden widget returns false without running any hook.
        EXPECT_FALSE(widget_input(top, &kShortOk));
        EXPECT_EQ(log.calls, "");

        // A hidden child consumes nothing either.
        widget_set_visible(top, true);
        widget_set_visible(a, false);
        EXPECT_FALSE(widget_input(top, &kShortOk));
        // Hidden a is skipped together with x; b passes, so nothing consumes.
        EXPECT_EQ(log.calls, "b");
    });
}

// The list fills its display and a 200-high child makes it scrollable. From 30 a short down gives
// 20 and a short up 40 on the 80-high back display (80 / 8 = 10); on the 16-high front a step is
// 2, so 28.
TEST(WidgetTest, Input_ShortUpDownScrollsAnEighthOfTheDisplay) {
    struct Case {
        const char* name;
        bool back;
        InputEvent event;
        WidgetScrollBarMode mode;
        bool consumed;
        GfxCoord scroll_after; // from 30
    };
    const Case cases[] = {
        {"back short down", true, kShortDown, WidgetScrollBarModeOn, true, 20},
        {"back short up", true, kShortUp, WidgetScrollBarModeAuto, true, 40},
        {"back long down", true, kLongDown, WidgetScrollBarModeOn, false, 30},
        {"back ok", true, kShortOk, WidgetScrollBarModeOn, false, 30},
        {"scrollbar off", true, kShortDown, WidgetScrollBarModeOff, false, 30},
        {"front short down", false, kShortDown, WidgetScrollBarModeActive, true, 28},
    };
    for (const Case& c : cases) {
        run_with_gui([&](Rig& rig) {
            Widget* list = widget_alloc(c.back ? rig.back_screen() : rig.front_screen());
            Widget* content = widget_alloc(list);
            widget_set_height(content, 200);
            // On, Auto and Active all let short presses scroll; Off leaves the event unconsumed.
            widget_set_scrollbar_mode(list, c.mode);
            gfx_obj_scroll_to(&list->base, 0, 30);
            EXPECT_EQ(widget_input(list, &c.event), c.consumed) << c.name;
            EXPECT_EQ(gfx_obj_get_scroll_y(&list->base), c.scroll_after) << c.name;
        });
    }
}

TEST(WidgetTest, FlexLayout_ChildrenSpanTheCrossAxis) {
    run_with_gui([](Rig& rig) {
        // Labels size to their text by themselves; inside a layout they span the cross axis.
        FlexLayout* column = flex_layout_alloc(rig.back_screen(), FlexLayoutTypeColumn);
        EXPECT_STREQ(gfx_obj_get_class_name(&column->widget.base), "widget-flex-layout");
        widget_set_size(flex_layout_get_base(column), 60, 80);
        flex_layout_set_spacing(column, 3);
        GfxObj* first = gfx_label_create(&column->widget.base);
        GfxObj* second = gfx_label_create(&column->widget.base);
        gfx_label_set_text(first, "a");
        gfx_label_set_text(second, "b");
        gfx_obj_set_width(second, 20); // set afterwards: kept
        gfx_obj_update_layout(&column->widget.base);
        // The label spans the column's full 60-pixel width, its cross axis.
        EXPECT_EQ(gfx_obj_get_width(first), 60);
        EXPECT_EQ(gfx_obj_get_width(second), 20);
        // The second label starts below the first by the spacing of 3.
        EXPECT_EQ(gfx_obj_get_y(second), gfx_obj_get_height(first) + 3) << "row gap of a column";

        FlexLayout* row = flex_layout_alloc(rig.front_screen(), FlexLayoutTypeRow);
        widget_set_size(flex_layout_get_base(row), 72, 12);
        flex_layout_set_spacing(row, 2);
        GfxObj* left = gfx_obj_create(&row->widget.base);
        Widget* right = widget_alloc(flex_layout_get_base(row));
        gfx_obj_set_width(left, 10);
        widget_set_width(right, 10);
        flex_layout_set_child_widget_grow(row, right, 1);
        Widget* stranger = widget_alloc(rig.front_screen());
        flex_layout_set_child_widget_grow(row, stranger, 1); // not its child: nothing happens
        gfx_obj_update_layout(&row->widget.base);
        // The plain object spans the row's full 12-pixel height.
        EXPECT_EQ(gfx_obj_get_height(left), 12);
        // 10 for the left object plus the spacing of 2.
        EXPECT_EQ(gfx_obj_get_x(&right->base), 12) << "column gap of a row";
        // The free space is 72 − 12 = 60, all taken by the growing child.
        EXPECT_EQ(widget_get_width(right), 72 - 12) << "grows into the free space";
        EXPECT_EQ(stranger->base.flex_grow, 0);
    });
}

TEST(WidgetTest, AlignToBitmask_Table) {
    // One entry per Align value from 0 to AlignMax; 11 values make AlignMax 10, matching the
    // "align 10" death case, and it maps to 0.
    const uint8_t expected[AlignMax + 1] = {9, 9, 10, 12, 33, 34, 36, 17, 20, 18, 0};
    for (uint8_t align = 0; align <= AlignMax; align++) {
        EXPECT_EQ(widget_align_to_bitmask(static_cast<Align>(align)), expected[align]) << int(align);
    }
}

TEST(WidgetTest, BackgroundColor_FromArgb) {
    run_with_gui([](Rig& rig) {
        Widget* widget = widget_alloc(rig.front_screen());
        Color color;
        color.value = 0x80102030;
        // ARGB: the top byte 0x80 becomes the opacity, the rest red, green and blue.
        widget_set_background_color(widget, color);
        const GfxStyleValues* style = gfx_obj_get_style(&widget->base);
        EXPECT_EQ(style->bg_color.red, 0x10);
        EXPECT_EQ(style->bg_color.green, 0x20);
        EXPECT_EQ(style->bg_color.blue, 0x30);
        EXPECT_EQ(style->bg_opa, 0x80);
    });
}

TEST(WidgetDeathTest, Misuse_Crashes) {
    struct Case {
        const char* name;
        void (*call)(Rig& rig);
    };
    // Each case passes a null or a value just past its enum's range.
    const Case cases[] = {
        {"null widget", [](Rig&) { widget_set_visible(nullptr, true); }},
        {"null parent", [](Rig&) { (void)widget_alloc(nullptr); }},
        {"align 10", [](Rig& r) { widget_set_align(widget_alloc(r.front_screen()), AlignMax); }},
        {"scrollbar 4",
         [](Rig& r) {
             widget_set_scrollbar_mode(widget_alloc(r.front_screen()), static_cast<WidgetScrollBarMode>(4));
         }},
        {"blend 5",
         [](Rig& r) {
             widget_set_blend_mode(widget_alloc(r.front_screen()), static_cast<WidgetBlendMode>(5));
         }},
        {"flex type 2",
         [](Rig& r) { (void)flex_layout_alloc(r.front_screen(), static_cast<FlexLayoutType>(2)); }},
    };
    for (const Case& c : cases) {
        // Each case runs in a child process, which must exit with the host crash status and print
        // a failed kivo_check.
        EXPECT_EXIT(run_with_gui([&](Rig& rig) { c.call(rig); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), "kivo_check failed")
            << c.name;
    }
}

} // namespace
} // namespace gui_test
