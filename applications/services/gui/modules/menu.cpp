// SPDX-License-Identifier: Apache-2.0
#include "menu_i.h"

#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "graphics/display.h"
#include "graphics/image.h"
#include "graphics/label.h"
#include "graphics/style.h"

#include <initializer_list>

namespace {

MenuItem* item_from_obj(GfxObj* obj) {
    // Valid only for objects of menu_item_class, which start with a MenuRow.
    return reinterpret_cast<MenuItem*>(obj);
}

const GfxFont* small_font(GfxObj* obj) {
    const GfxTheme* theme = gfx_display_get_theme(gfx_obj_get_display(obj));
    // The small-font lookup is used only for the front and back themes. Under any other theme this
    // returns null and the arrow keeps its inherited font.
    return theme == theme_front_get() || theme == theme_back_get() ? theme_get_small_font(theme) : nullptr;
}

void item_constructor(const GfxObjClass* cls, GfxObj* obj) {
    // menu_item_class does not derive from a row class, so the shared flex-row setup is called
    // here before the parts are made.
    menu_row_constructor(cls, obj);
    MenuItem* item = item_from_obj(obj);
    // The parts are created in the order icon, label, sub-label, arrow, which is their order in
    // the flex row.
    item->icon = gfx_image_create(obj);
    item->label = gfx_label_create(obj);
    gfx_obj_set_flex_grow(item->label, 1);
    gfx_label_set_long_mode(item->label, GfxLabelLongModeClip);
    item->sub_label = gfx_label_create(obj);
    gfx_label_set_long_mode(item->sub_label, GfxLabelLongModeClip);
    // The sub-label and the arrow stay hidden until menu_add_item receives a sub-label.
    gfx_obj_add_flag(item->sub_label, GfxObjFlagHidden);
    item->arrow = gfx_label_create(obj);
    gfx_label_set_text(item->arrow, ">");
    if (const GfxFont* font = small_font(obj)) {
        gfx_obj_set_style_text_font(item->arrow, font, GfxPartMain);
    }
    gfx_obj_add_flag(item->arrow, GfxObjFlagHidden);
}

void item_event(const GfxObjClass*, GfxEvent* event) {
    if (event->code != GfxEventFocused && event->code != GfxEventDefocused) {
        return;
    }
    MenuItem* item = item_from_obj(event->target);
    const bool focused = event->code == GfxEventFocused;
    // The row's focus is copied to these three parts so their focused-state styles apply; the
    // label is not in this list.
    for (GfxObj* part : {item->icon, item->sub_label, item->arrow}) {
        gfx_obj_set_state(part, GfxStateFocused, focused);
    }
}

Menu* from_obj(GfxObj* obj) {
    return reinterpret_cast<Menu*>(obj);
}

} // namespace

// The column constructor and destructor create and delete the focus group together with the menu.
const GfxObjClass menu_class = {
    .base_class = &widget_class,
    .constructor = menu_column_constructor,
    .destructor = menu_column_destructor,
    .event_cb = nullptr,
    .name = "widget-menu",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(Menu),
    .draw_main = nullptr,
    .content_size = nullptr,
};

const GfxObjClass menu_item_class = {
    .base_class = &widget_class,
    .constructor = item_constructor,
    .destructor = nullptr,
    .event_cb = item_event,
    .name = "widget-menu-item",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(MenuItem),
    .draw_main = nullptr,
    .content_size = nullptr,
};

Menu* menu_alloc(Widget* parent) {
    kivo_check(parent);
    Menu* menu = from_obj(gfx_obj_class_create(&menu_class, &parent->base));
    // The feed is installed after creation, so from then on keys reach menu_column_input.
    widget_set_input_feed_callback(&menu->column.widget, menu_column_input);
    return menu;
}

void menu_free(Menu* menu) {
    kivo_check(menu);
    gfx_obj_delete(&menu->column.widget.base);
}

Widget* menu_get_base(Menu* menu) {
    kivo_check(menu);
    return &menu->column.widget;
}

void menu_add_item(Menu* menu, const char* label, const char* sub_label, const char* icon_source,
                   uint32_t index, MenuItemCallback callback, void* context) {
    kivo_check(menu);
    kivo_check(label);
    kivo_check(icon_source);
    MenuItem* item = reinterpret_cast<MenuItem*>(
        menu_column_add_row(&menu->column, &menu_item_class, index, callback, context));
    (void)gfx_image_set_src_path(item->icon, icon_source); // the loader logs a file it cannot use
    gfx_label_set_text(item->label, label);
    if (sub_label != nullptr) {
        gfx_label_set_text(item->sub_label, sub_label);
        // A null sub-label leaves both the sub-label and the arrow hidden. An empty one shows only
        // the arrow. Any other text shows both.
        if (sub_label[0] != '\0') {
            gfx_obj_clear_flag(item->sub_label, GfxObjFlagHidden);
        }
        gfx_obj_clear_flag(item->arrow, GfxObjFlagHidden);
    }
}

void menu_set_selected_item_index(Menu* menu, uint32_t index) {
    kivo_check(menu);
    // position is a place in the order added, not the index passed to menu_add_item.
    menu_column_select(&menu->column, index);
}

uint32_t menu_get_selected_item_index(Menu* menu) {
    kivo_check(menu);
    // Also 0 when no row is focused, the same as the first row.
    return menu_column_selected(&menu->column);
}
