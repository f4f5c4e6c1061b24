// SPDX-License-Identifier: Apache-2.0
#include "menu_i.h"

#include "core/check.h"
#include "graphics/label.h"
#include "graphics/style.h"

namespace {

SubmenuItem* item_from_obj(GfxObj* obj) {
    return reinterpret_cast<SubmenuItem*>(obj);
}

// The shared row constructor runs first. The cursor is then added as a child, then the label, so
// the two come after whatever children that constructor creates.
void item_constructor(const GfxObjClass* cls, GfxObj* obj) {
    menu_row_constructor(cls, obj);
    SubmenuItem* item = item_from_obj(obj);
    item->cursor = gfx_label_create(obj);
    gfx_label_set_text(item->cursor, "\u25B9");
    // Only the focused row shows its cursor.
    gfx_obj_set_style_text_opa(item->cursor, GFX_OPA_TRANSP, GfxPartMain);
    // The cursor is hidden in its main part and opaque only in the focused state. It becomes
    // visible only when item_event sets that state on the cursor itself.
    gfx_obj_set_style_text_opa(item->cursor, GFX_OPA_COVER, static_cast<GfxStyleSelector>(GfxStateFocused));
    item->label = gfx_label_create(obj);
    gfx_label_set_long_mode(item->label, GfxLabelLongModeWrap);
    // Flex grow 1 lets the label take the row's remaining width, and wrap mode breaks long text
    // onto more lines, so the row does not grow wider.
    gfx_obj_set_flex_grow(item->label, 1);
}

// Focus events reach the row, not the cursor, so this handler copies the row's focus onto the
// cursor. Without it, the focused-state opacity would never apply. All other event codes are
// ignored.
void item_event(const GfxObjClass*, GfxEvent* event) {
    if (event->code == GfxEventFocused || event->code == GfxEventDefocused) {
        gfx_obj_set_state(item_from_obj(event->target)->cursor, GfxStateFocused,
                          event->code == GfxEventFocused);
    }
}

Submenu* from_obj(GfxObj* obj) {
    return reinterpret_cast<Submenu*>(obj);
}

} // namespace

const GfxObjClass submenu_class = {
    .base_class = &widget_class,
    .constructor = menu_column_constructor,
    .destructor = menu_column_destructor,
    .event_cb = nullptr,
    .name = "widget-submenu",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(Submenu),
    .draw_main = nullptr,
    .content_size = nullptr,
};

const GfxObjClass submenu_item_class = {
    .base_class = &widget_class,
    .constructor = item_constructor,
    .destructor = nullptr,
    .event_cb = item_event,
    .name = "widget-submenu-item",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(SubmenuItem),
    .draw_main = nullptr,
    .content_size = nullptr,
};

Submenu* submenu_alloc(Widget* parent) {
    kivo_check(parent);
    Submenu* submenu = from_obj(gfx_obj_class_create(&submenu_class, &parent->base));
    // The key handler is attached after the object is created. Every key goes through the shared
    // menu_column_input, which handles movement, callbacks and whether a key is consumed.
    widget_set_input_feed_callback(&submenu->column.widget, menu_column_input);
    return submenu;
}

void submenu_free(Submenu* submenu) {
    kivo_check(submenu);
    gfx_obj_delete(&submenu->column.widget.base);
}

Widget* submenu_get_base(Submenu* submenu) {
    kivo_check(submenu);
    return &submenu->column.widget;
}

// index is the value handed to callback when the row is chosen; it is not the row's position.
// menu_column_add_row builds the row from submenu_item_class, which is why the cast to SubmenuItem
// holds.
void submenu_add_item(Submenu* submenu, const char* label, uint32_t index, MenuItemCallback callback,
                      void* context) {
    kivo_check(submenu);
    kivo_check(label);
    SubmenuItem* item = reinterpret_cast<SubmenuItem*>(
        menu_column_add_row(&submenu->column, &submenu_item_class, index, callback, context));
    gfx_label_set_text(item->label, label);
}

// index here is a position among the rows, counting from 0, not the value given to
// submenu_add_item.
void submenu_set_selected_item_index(Submenu* submenu, uint32_t index) {
    kivo_check(submenu);
    menu_column_select(&submenu->column, index);
}

uint32_t submenu_get_selected_item_index(Submenu* submenu) {
    kivo_check(submenu);
    return menu_column_selected(&submenu->column);
}
