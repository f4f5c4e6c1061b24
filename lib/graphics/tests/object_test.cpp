// SPDX-License-Identifier: Apache-2.0
// Object model: derived classes, constructor / destructor order, recursive delete, themes, events,
// state-specific style values and focus groups.
#include "graphics_test_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

// Log shared by the class callbacks and the delete-event callback; each test clears it right
// before the sequence it checks, so entries from setup don't count.
std::vector<std::string> g_log;

// The GfxObj comes first, so the GfxObj* returned by gfx_obj_class_create can be cast to Thing* to
// reach tag.
struct Thing {
    GfxObj base;
    int tag;
};

// Logs how many children the new object's parent has; the expected "ctor base 1" shows the object
// is already linked under the screen when the base constructor runs.
void base_ctor(const GfxObjClass*, GfxObj* obj) {
    g_log.push_back("ctor base " + std::to_string(gfx_obj_get_child_count(gfx_obj_get_parent(obj))));
}
// Logs tag, which still holds the derived value, so the expected "dtor base 7" proves the derived
// destructor ran first and left tag alone.
void base_dtor(const GfxObjClass*, GfxObj* obj) {
    g_log.push_back("dtor base " + std::to_string(reinterpret_cast<Thing*>(obj)->tag));
}
// Sets tag after base_ctor has run, so base_ctor can never see 7.
void derived_ctor(const GfxObjClass*, GfxObj* obj) {
    g_log.push_back("ctor derived");
    reinterpret_cast<Thing*>(obj)->tag = 7;
}
void derived_dtor(const GfxObjClass*, GfxObj* obj) {
    g_log.push_back("dtor derived " + std::to_string(reinterpret_cast<Thing*>(obj)->tag));
}

// The two gfx_pct(100) values give objects of this class their parent's full size; kDerived leaves
// them 0 and inherits them, which the width check of 20 on a 20-wide screen confirms.
const GfxObjClass kBase = {&gfx_obj_class, base_ctor,    base_dtor,     nullptr, "test-base",
                           gfx_pct(100),   gfx_pct(100), sizeof(Thing), nullptr, nullptr};
// Chains to kBase, so the lookups walk kDerived, then kBase, then gfx_obj_class.
const GfxObjClass kDerived = {&kBase, derived_ctor, derived_dtor, nullptr, "test-derived", 0, 0,
                              0,      nullptr,      nullptr};

TEST(GfxObject, DerivedClass_ConstructsBaseFirstAndDestructsDerivedFirst) {
    run([] {
        g_log.clear();
        TestDisplay d(20, 10, GfxColorFormatL8);
        GfxObj* o = gfx_obj_class_create(&kDerived, d.screen());
        EXPECT_EQ(reinterpret_cast<Thing*>(o)->tag, 7);
        // gfx_obj_check_type accepts only the exact class, while gfx_obj_has_class also accepts
        // any ancestor in the chain.
        EXPECT_TRUE(gfx_obj_check_type(o, &kDerived));
        EXPECT_FALSE(gfx_obj_check_type(o, &kBase));
        EXPECT_TRUE(gfx_obj_has_class(o, &kBase));
        EXPECT_TRUE(gfx_obj_has_class(o, &gfx_obj_class));
        EXPECT_FALSE(gfx_obj_has_class(o, &gfx_label_class));
        EXPECT_STREQ(gfx_obj_get_class_name(o), "test-derived");
        EXPECT_EQ(gfx_obj_get_width(o), 20); // the base's default size, inherited
        gfx_obj_delete(o);
        EXPECT_EQ(g_log,
                  (std::vector<std::string>{"ctor base 1", "ctor derived", "dtor derived 7", "dtor base 7"}));
    });
}

TEST(GfxObject, Delete_GoesChildrenFirstAndTellsEveryObject) {
    run([] {
        g_log.clear();
        TestDisplay d(20, 10, GfxColorFormatL8);
        GfxObj* top = gfx_obj_create(d.screen());
        GfxObj* mid = gfx_obj_class_create(&kDerived, top);
        // Overrides the 7 set by derived_ctor, so each log entry names the object it came from.
        reinterpret_cast<Thing*>(mid)->tag = 1;
        GfxObj* leaf = gfx_obj_class_create(&kDerived, mid);
        reinterpret_cast<Thing*>(leaf)->tag = 2;
        GfxObj* sibling = gfx_obj_class_create(&kDerived, top);
        reinterpret_cast<Thing*>(sibling)->tag = 3;
        auto on_delete = [](GfxEvent* e) {
            g_log.push_back("event " + std::to_string(reinterpret_cast<Thing*>(e->target)->tag));
        };
        // top gets no callback because it is a plain object, not a Thing, and casting its target
        // to Thing* would read past it.
        for (GfxObj* o : {mid, leaf, sibling}) {
            gfx_obj_add_event_cb(o, on_delete, GfxEventDelete, nullptr);
        }
        // An animation of a deleted object goes with it.
        GfxAnim a;
        // The delay of 10 keeps the animation pending when leaf is deleted; the check at the end
        // shows deleting leaf removed it.
        gfx_anim_init(&a);
        gfx_anim_set_var(&a, leaf);
        gfx_anim_set_exec_cb(&a, gfx_anim_exec_opa);
        gfx_anim_set_delay(&a, 10);
        (void)gfx_anim_start(&a);
        g_log.clear();
        gfx_obj_delete(top);
        // Each object hears its delete event before its destructors run, the deepest child goes
        // first (leaf before mid), and siblings follow in creation order.
        EXPECT_EQ(g_log, (std::vector<std::string>{"event 2", "dtor derived 2", "dtor base 2", "event 1",
                                                   "dtor derived 1", "dtor base 1", "event 3",
                                                   "dtor derived 3", "dtor base 3"}));
        EXPECT_EQ(gfx_obj_get_child_count(d.screen()), 0u);
        EXPECT_EQ(gfx_anim_count_running(), 0u);
    });
}

GfxObj* g_created_child = nullptr;

TEST(GfxObject, Theme_StylesNewObjectsByClassBeforeTheParentHearsOfThem) {
    run([] {
        TestDisplay d(20, 10, GfxColorFormatL8);
        // A lambda without captures converts to the theme's function pointer; static keeps the
        // theme alive for as long as the display holds its address.
        static GfxTheme theme = {[](GfxTheme*, GfxObj* obj) {
                                     if (gfx_obj_has_class(obj, &gfx_label_class)) {
                                         gfx_obj_set_style_text_color(obj, gfx_color_hex(0x666666), 0);
                                     }
                                 },
                                 nullptr};
        gfx_display_set_theme(d.display, &theme);
        GfxObj* parent = gfx_obj_create(d.screen());
        g_created_child = nullptr;
        gfx_obj_add_event_cb(
            parent,
            [](GfxEvent* e) {
                // param carries the new child; the check inside runs while the child is being
                // created, before gfx_label_create returns.
                g_created_child = static_cast<GfxObj*>(e->param);
                // The theme has run already: the rule of a flex parent may override it.
                EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(g_created_child)), 0x666666u);
            },
            GfxEventChildCreated, nullptr);
        GfxObj* label = gfx_label_create(parent);
        EXPECT_EQ(g_created_child, label);
        // The theme styles only labels, so the plain parent keeps the default black.
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(parent)), 0x000000u);
    });
}

TEST(GfxObject, StateStyles_FocusedAndDisabledValuesWinWhileTheStateHolds) {
    run([] {
        TestDisplay d(20, 10, GfxColorFormatL8);
        GfxObj* o = gfx_obj_create(d.screen());
        // Selector 0 sets the value used when no listed state holds.
        gfx_obj_set_style_text_color(o, gfx_color_hex(0xAAAAAA), 0);
        gfx_obj_set_style_text_color(o, gfx_color_white(), GfxStateFocused);
        gfx_obj_set_style_text_color(o, gfx_color_hex(0x444444), GfxStateDisabled);
        GfxObj* child = gfx_label_create(o);
        // Counts style-changed events on o; the lambda reaches the local counter through user_data
        // because it captures nothing.
        int changes = 0;
        gfx_obj_add_event_cb(
            o, [](GfxEvent* e) { (*static_cast<int*>(e->user_data))++; }, GfxEventStyleChanged, &changes);
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(o)), 0xAAAAAAu);
        gfx_obj_add_state(o, GfxStateFocused);
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(o)), 0xFFFFFFu);
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(child)), 0xFFFFFFu); // inherited
        gfx_obj_add_state(o, GfxStateDisabled);
        // Focused and Disabled both hold here, and the Disabled value wins.
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(o)), 0x444444u);
        gfx_obj_clear_state(o, GfxStateDisabled | GfxStateFocused);
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(o)), 0xAAAAAAu);
        // Three state calls, three events: add Focused, add Disabled, then one clear of both bits.
        EXPECT_EQ(changes, 3);
        // An own value of the child beats the inherited one.
        gfx_obj_set_style_text_color(child, gfx_color_hex(0x123456), 0);
        gfx_obj_add_state(o, GfxStateFocused);
        // The child now has its own value, so the parent's Focused value is not inherited even
        // though Focused holds again.
        EXPECT_EQ(gfx_color_to_hex(gfx_obj_get_style_text_color(child)), 0x123456u);
    });
}

TEST(GfxGroup, FocusDoesNotWrapAndEditingMarksTheFocusedObject) {
    run([] {
        TestDisplay d(20, 10, GfxColorFormatL8);
        GfxObj* objs[3];
        GfxGroup* g = gfx_group_create();
        for (GfxObj*& o : objs) {
            o = gfx_obj_create(d.screen());
            gfx_group_add_obj(g, o);
        }
        // The first object added gets the focus and the Focused state without an explicit focus
        // call.
        EXPECT_EQ(gfx_group_get_focused(g), objs[0]);
        EXPECT_TRUE(gfx_obj_has_state(objs[0], GfxStateFocused));
        gfx_group_focus_prev(g); // at the start: stays
        EXPECT_EQ(gfx_group_get_focused(g), objs[0]);
        gfx_group_focus_next(g);
        gfx_group_focus_next(g);
        gfx_group_focus_next(g); // at the end: stays
        EXPECT_EQ(gfx_group_get_focused(g), objs[2]);
        EXPECT_FALSE(gfx_obj_has_state(objs[0], GfxStateFocused));
        gfx_group_set_editing(g, true);
        EXPECT_TRUE(gfx_obj_has_state(objs[2], GfxStateEdited));
        // Focus moves back from objs[2] to objs[1], so objs[1] is the focused object deleted
        // below.
        gfx_group_focus_prev(g); // moving ends editing
        EXPECT_FALSE(gfx_group_get_editing(g));
        EXPECT_FALSE(gfx_obj_has_state(objs[2], GfxStateEdited));
        // Deleting the focused object moves the focus on.
        gfx_obj_delete(objs[1]);
        EXPECT_EQ(gfx_group_get_obj_count(g), 2u);
        // Focus passes forward to objs[2], not back to objs[0].
        EXPECT_EQ(gfx_group_get_focused(g), objs[2]);
        gfx_group_delete(g);
        // Deleting the group clears the Focused state it set on its object.
        EXPECT_FALSE(gfx_obj_has_state(objs[2], GfxStateFocused));
    });
}

TEST(GfxGroup, DeletingAListWithItsFocusedRow_LeavesTheGroupEmpty) {
    run([] {
        TestDisplay d(20, 10, GfxColorFormatL8);
        GfxObj* list = gfx_obj_create(d.screen());
        gfx_obj_set_flex_flow(list, GfxFlexFlowColumn);
        GfxGroup* g = gfx_group_create();
        for (int i = 0; i < 4; i++) {
            gfx_group_add_obj(g, gfx_obj_create(list));
        }
        // Row 1 takes the focus, so the group's focused row is among the four children deleted
        // with the list.
        gfx_group_focus_obj(gfx_obj_get_child(list, 1));
        gfx_obj_delete(list);
        // All four rows leave the group, and no focus is left pointing at a deleted row.
        EXPECT_EQ(gfx_group_get_obj_count(g), 0u);
        EXPECT_EQ(gfx_group_get_focused(g), nullptr);
        gfx_group_delete(g);
    });
}

} // namespace
