// SPDX-License-Identifier: Apache-2.0
#include "var_item_list_i.h"

#include "lvgl_addons/fonts.h"
#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "graphics/display.h"
#include "graphics/label.h"
#include "graphics/style.h"

#include <string.h>

namespace {

// Implements a column of value rows, each holding a cursor label, a text label and an editor child
// that stores the type, range, step, current value, flags, copied suffix and choice texts, and
// callback. The add functions go through add_item, which checks the range, creates the row (its
// constructor creates the editor), starts the value at the minimum and appends the row to the
// list's focus group. Each typed adder then fills in its suffix or choices and only then calls
// var_item_editor_update, because the selector text indexes the choices. Keys arrive through
// list_input: while browsing, Up and Down move focus over visible rows in group order; Ok or Start
// toggles editing, recorded in edited_item; while editing, Up and Down step the value and fire the
// callback. The editor's destructor frees the copied texts.
constexpr const char* kCursor = "\u25B9";
// This text replaces the number when the value sits at an end marked by VarItemFlagMinIsInf or
// VarItemFlagMaxIsInf.
constexpr const char* kInfinity = "\u221E";
// Timebox values are minutes; 60 is where the text switches to hours.
constexpr int32_t kMinutesPerHour = 60;

// The object passed in is one created with var_item_list_class, whose instance_size is
// sizeof(VarItemList).
VarItemList* list_from_obj(GfxObj* obj) {
    return reinterpret_cast<VarItemList*>(obj);
}
VarItem* item_from_obj(GfxObj* obj) {
    return reinterpret_cast<VarItem*>(obj);
}
VarItemEditor* editor_from_obj(GfxObj* obj) {
    return reinterpret_cast<VarItemEditor*>(obj);
}

// A null text gives null, which makes the suffix optional. Otherwise the copy lets callers pass
// strings that die or change after the call; editor_destructor frees these copies with kivo_free.
char* copy_text(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(kivo_malloc(size));
    memcpy(copy, text, size);
    return copy;
}

// Returns true only when the display's theme is one of the two project themes and its normal font
// is lv_font_tiny5_8. With any other theme, or none, the editor uses plain "<" and ">".
bool front_arrows(GfxObj* obj) {
    const GfxTheme* theme = gfx_display_get_theme(gfx_obj_get_display(obj));
    return theme != nullptr && (theme == theme_front_get() || theme == theme_back_get()) &&
           theme_get_normal_font(theme) == &lv_font_tiny5_8;
}

// The list

void list_constructor(const GfxObjClass*, GfxObj* obj) {
    VarItemList* list = list_from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowColumn);
    // The group holds rows in the order they were added, and neighbour walks that order.
    list->group = gfx_group_create();
}

void list_destructor(const GfxObjClass*, GfxObj* obj) {
    gfx_group_delete(list_from_obj(obj)->group);
}

// The next (forward) or previous visible row from the focused one; null when there is none.
VarItem* neighbour(VarItemList* list, bool forward) {
    GfxObj* focused = gfx_group_get_focused(list->group);
    const uint32_t count = gfx_group_get_obj_count(list->group);
    uint32_t at = 0;
    while (at < count && gfx_group_get_obj(list->group, at) != focused) {
        at++;
    }
    if (at == count) {
        return nullptr;
    }
    // The bound is tested before i is moved, so i stays within 0 to count - 1 and never wraps
    // below 0.
    for (uint32_t i = at; forward ? i + 1 < count : i > 0;) {
        i = forward ? i + 1 : i - 1;
        GfxObj* row = gfx_group_get_obj(list->group, i);
        if (!gfx_obj_has_flag(row, GfxObjFlagHidden)) {
            return item_from_obj(row);
        }
    }
    return nullptr;
}

// The row loses its focused state while edited, and the editor and cursor carry the edited state
// instead; group focus itself is left alone, so browsing resumes from the same row.
void set_editing(VarItemList* list, VarItem* item, bool editing) {
    list->edited_item = editing ? item : nullptr;
    gfx_obj_set_state(&item->widget.base, GfxStateFocused, !editing);
    gfx_obj_set_state(&item->editor->widget.base, GfxStateEdited, editing);
    gfx_obj_set_state(item->cursor, GfxStateFocused, !editing);
    gfx_obj_set_state(item->cursor, GfxStateEdited, editing);
}

// At the end being approached, nothing changes and no callback fires. Otherwise the value moves by
// one step and is redrawn, and the callback gets the signed step and the new value. Because ranges
// are whole steps and set values lie on steps, value plus step never passes the end: with 2 to 4
// in steps of 1, Up goes 2, 3, 4 and then stops.
void step_value(VarItem* item, bool up) {
    VarItemEditor* editor = item->editor;
    if (up ? editor->value >= editor->max : editor->value <= editor->min) {
        return;
    }
    const int32_t step = up ? editor->step : -editor->step;
    editor->value += step;
    var_item_editor_update(editor);
    if (editor->callback != nullptr) {
        editor->callback(item, step, editor->value, editor->context);
    }
}

bool list_input(Widget* widget, const InputEvent* event) {
    // Only short presses are handled; every other press type returns false and is left to the
    // caller.
    if (event->type != InputTypeShort) {
        return false;
    }
    VarItemList* list = list_from_obj(&widget->base);
    VarItem* edited = list->edited_item;
    switch (event->key) {
    case InputKeyUp:
    case InputKeyDown:
        // Up and Down are consumed even when nothing can move, so the scene never sees them.
        if (edited != nullptr) {
            step_value(edited, event->key == InputKeyUp);
        } else if (VarItem* next = neighbour(list, event->key == InputKeyUp)) {
            gfx_group_focus_obj(&next->widget.base);
        }
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        if (edited != nullptr) {
            // Leaving with Ok or Start keeps the edited value and fires no callback.
            set_editing(list, edited, false);
            return true;
        }
        GfxObj* focused = gfx_group_get_focused(list->group);
        // With nothing focused, or with a hidden row focused, the key is not consumed.
        if (focused == nullptr || gfx_obj_has_flag(focused, GfxObjFlagHidden)) {
            return false;
        }
        set_editing(list, item_from_obj(focused), true);
        return true;
    }
    case InputKeyBack:
        // Back while browsing is not consumed, so it reaches the scene.
        if (edited == nullptr) {
            return false;
        }
        set_editing(list, edited, false);
        if (edited->editor->callback != nullptr) {
            // Leaving with Back tells the callback through step 0, together with the current
            // value.
            edited->editor->callback(edited, 0, edited->editor->value, edited->editor->context);
        }
        return true;
    default:
        return false;
    }
}

// The row

void item_constructor(const GfxObjClass*, GfxObj* obj) {
    VarItem* item = item_from_obj(obj);
    // Children are created as cursor, then label, then editor, which sets their left-to-right
    // order in the row.
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_clear_flag(obj, GfxObjFlagScrollable);

    item->cursor = gfx_label_create(obj);
    gfx_label_set_text(item->cursor, kCursor);
    // Only the focused row shows its cursor; it stays while that row is edited.
    gfx_obj_set_style_text_opa(item->cursor, GFX_OPA_TRANSP, GfxPartMain);
    gfx_obj_set_style_text_opa(item->cursor, GFX_OPA_COVER, static_cast<GfxStyleSelector>(GfxStateFocused));
    gfx_obj_set_style_text_opa(item->cursor, GFX_OPA_COVER, static_cast<GfxStyleSelector>(GfxStateEdited));

    item->label = gfx_label_create(obj);
    // The label wraps and takes all space the cursor and editor leave.
    gfx_label_set_long_mode(item->label, GfxLabelLongModeWrap);
    gfx_obj_set_flex_grow(item->label, 1);

    // The editor is created with default fields; add_item fills in its type, range and value
    // afterwards.
    item->editor = editor_from_obj(gfx_obj_class_create(&var_item_editor_class, obj));
}

void item_event(const GfxObjClass*, GfxEvent* event) {
    VarItem* item = item_from_obj(event->target);
    // The cursor mirrors the row's group focus; losing focus also clears the edited state set by
    // set_editing.
    if (event->code == GfxEventFocused) {
        gfx_obj_add_state(item->cursor, GfxStateFocused);
    } else if (event->code == GfxEventDefocused) {
        gfx_obj_clear_state(item->cursor, GfxStateFocused | GfxStateEdited);
    }
}

// The editor

void editor_constructor(const GfxObjClass*, GfxObj* obj) {
    VarItemEditor* editor = editor_from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    // The arrow texts are chosen once here, from the theme the display has when the editor is
    // created.
    const bool front = front_arrows(obj);
    editor->left_arrow = gfx_label_create(obj);
    gfx_label_set_text(editor->left_arrow, front ? "\u25C3" : "<");
    editor->value_label = gfx_label_create(obj);
    editor->right_arrow = gfx_label_create(obj);
    gfx_label_set_text(editor->right_arrow, front ? "\u25B9" : ">");
}

// Frees the copied suffix, each copied choice and the choice array, which come from copy_text and
// add_selector.
void editor_destructor(const GfxObjClass*, GfxObj* obj) {
    VarItemEditor* editor = editor_from_obj(obj);
    kivo_free(editor->suffix);
    for (uint32_t i = 0; i < editor->choice_count; i++) {
        kivo_free(editor->choices[i]);
    }
    kivo_free(editor->choices);
}

void check_range(int32_t min, int32_t max, int32_t step) {
    // The step is checked first, so the modulo below never divides by zero.
    kivo_check(step > 0, "VarItem: step must be above 0");
    kivo_check(max >= min, "VarItem: max below min");
    // The difference is taken in 64 bits, so extreme int32 ends cannot overflow. Example: 5 to 482
    // in steps of 5 leaves 477 % 5 = 2, which is fatal.
    kivo_check((static_cast<int64_t>(max) - min) % step == 0,
               "VarItem: range is not a whole number of steps");
}

// The checks run before anything is created, so a bad range leaves the list untouched. The value
// starts at min but is not drawn here; each caller draws it once its own fields are set.
VarItem* add_item(VarItemList* list, const char* label, VarItemType type, int32_t min, int32_t max,
                  int32_t step, VarItemCallback callback, void* context) {
    kivo_check(list);
    kivo_check(label);
    check_range(min, max, step);
    VarItem* item = item_from_obj(gfx_obj_class_create(&var_item_class, &list->widget.base));
    gfx_label_set_text(item->label, label);
    VarItemEditor* editor = item->editor;
    editor->type = type;
    editor->min = min;
    editor->max = max;
    editor->step = step;
    editor->value = min;
    editor->callback = callback;
    editor->context = context;
    // Adding the row to the group is what makes it reachable by the keys; the first row added
    // takes focus.
    gfx_group_add_obj(list->group, &item->widget.base);
    return item;
}

VarItem* add_selector(VarItemList* list, const char* label, const char* suffix, uint32_t choice_count,
                      VarItemCallback callback, void* context) {
    // The count is checked before the minus one below, so 0 cannot wrap to the largest uint32_t.
    kivo_check(choice_count > 0, "VarItem: a selector needs choices");
    kivo_check(choice_count <= INT32_MAX);
    // A selector's value is a choice index from 0 to count - 1 in steps of 1.
    VarItem* item = add_item(list, label, VarItemTypeSelector, 0, static_cast<int32_t>(choice_count - 1), 1,
                             callback, context);
    item->editor->suffix = copy_text(suffix);
    // The array is allocated here, but its entries are filled by the caller before the first draw.
    item->editor->choices = static_cast<char**>(kivo_malloc(sizeof(char*) * choice_count));
    item->editor->choice_count = choice_count;
    return item;
}

} // namespace

const GfxObjClass var_item_list_class = {
    .base_class = &widget_class,
    .constructor = list_constructor,
    .destructor = list_destructor,
    .event_cb = nullptr,
    .name = "widget-var-item-list",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(VarItemList),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Rows span the list's width and are as tall as their content.
const GfxObjClass var_item_class = {
    .base_class = &widget_class,
    .constructor = item_constructor,
    .destructor = nullptr,
    .event_cb = item_event,
    .name = "widget-var-item",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(VarItem),
    .draw_main = nullptr,
    .content_size = nullptr,
};

const GfxObjClass var_item_editor_class = {
    .base_class = &widget_class,
    .constructor = editor_constructor,
    .destructor = editor_destructor,
    .event_cb = nullptr,
    .name = "widget-var-item-editor",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(VarItemEditor),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Redraws the arrows and the value text from the editor's fields. The arrows are disabled at the
// ends, and the infinity check comes before any type-specific formatting.
void var_item_editor_update(VarItemEditor* editor) {
    gfx_obj_set_state(editor->left_arrow, GfxStateDisabled, editor->value <= editor->min);
    gfx_obj_set_state(editor->right_arrow, GfxStateDisabled, editor->value >= editor->max);
    // The value is widened to long to match the %ld conversions below.
    const long value = editor->value;
    if ((editor->value == editor->min && (editor->flags & VarItemFlagMinIsInf) != 0) ||
        (editor->value == editor->max && (editor->flags & VarItemFlagMaxIsInf) != 0)) {
        gfx_label_set_text(editor->value_label, kInfinity);
        return;
    }
    switch (editor->type) {
    case VarItemTypeSpinbox:
        if (editor->suffix != nullptr) {
            gfx_label_set_text_fmt(editor->value_label, "%ld %s", value, editor->suffix);
        } else {
            gfx_label_set_text_fmt(editor->value_label, "%ld", value);
        }
        break;
    case VarItemTypeTimebox:
        // Trace: 125 is at least 60 and 125 % 60 = 5, so it shows "2:05"; 480 divides evenly and
        // shows "8 h"; 55 shows "55 m".
        if (value < kMinutesPerHour) {
            gfx_label_set_text_fmt(editor->value_label, "%ld m", value);
        } else if (value % kMinutesPerHour == 0) {
            gfx_label_set_text_fmt(editor->value_label, "%ld h", value / kMinutesPerHour);
        } else {
            gfx_label_set_text_fmt(editor->value_label, "%ld:%02ld", value / kMinutesPerHour,
                                   value % kMinutesPerHour);
        }
        break;
    case VarItemTypeSelector: {
        // This guards the array index against a value that is not a valid choice.
        kivo_check(editor->value >= 0 && static_cast<uint32_t>(editor->value) < editor->choice_count,
                   "VarItem: choice index out of range");
        const char* choice = editor->choices[editor->value];
        if (editor->suffix != nullptr) {
            gfx_label_set_text_fmt(editor->value_label, "%s %s", choice, editor->suffix);
        } else {
            gfx_label_set_text(editor->value_label, choice);
        }
        break;
    }
    case VarItemTypeSwitch:
        gfx_label_set_text(editor->value_label, editor->value != 0 ? "On" : "Off");
        break;
    }
}

VarItemList* var_item_list_alloc(Widget* parent) {
    kivo_check(parent);
    VarItemList* list = list_from_obj(gfx_obj_class_create(&var_item_list_class, &parent->base));
    // Keys reach the list only through this feed callback.
    widget_set_input_feed_callback(&list->widget, list_input);
    return list;
}

void var_item_list_free(VarItemList* list) {
    kivo_check(list);
    gfx_obj_delete(&list->widget.base);
}

Widget* var_item_list_get_base(VarItemList* list) {
    kivo_check(list);
    return &list->widget;
}

VarItem* var_item_list_add_spinbox(VarItemList* list, const char* label, const char* suffix, int32_t min,
                                   int32_t max, int32_t step, VarItemCallback callback, void* context) {
    VarItem* item = add_item(list, label, VarItemTypeSpinbox, min, max, step, callback, context);
    // The suffix is copied before the first draw, so the number shows with it from the start.
    item->editor->suffix = copy_text(suffix);
    var_item_editor_update(item->editor);
    return item;
}

VarItem* var_item_list_add_timebox(VarItemList* list, const char* label, int32_t min_mn, int32_t max_mn,
                                   int32_t step_mn, VarItemCallback callback, void* context) {
    VarItem* item = add_item(list, label, VarItemTypeTimebox, min_mn, max_mn, step_mn, callback, context);
    var_item_editor_update(item->editor);
    return item;
}

VarItem* var_item_list_add_selector(VarItemList* list, const char* label, const char* suffix,
                                    const char* const* choice_text, uint32_t choice_count,
                                    VarItemCallback callback, void* context) {
    // A null array, or a null entry in it, is fatal; each text is copied.
    kivo_check(choice_text);
    VarItem* item = add_selector(list, label, suffix, choice_count, callback, context);
    for (uint32_t i = 0; i < choice_count; i++) {
        kivo_check(choice_text[i]);
        item->editor->choices[i] = copy_text(choice_text[i]);
    }
    var_item_editor_update(item->editor);
    return item;
}

VarItem* var_item_list_add_selector_key_value(VarItemList* list, const char* label, const char* suffix,
                                              const VarItemKeyValue* choice_key_val, uint32_t choice_count,
                                              VarItemCallback callback, void* context) {
    kivo_check(choice_key_val);
    // Only the keys are copied. The values are not kept, so var_item_set_value_key_value must be
    // given the same array again.
    VarItem* item = add_selector(list, label, suffix, choice_count, callback, context);
    for (uint32_t i = 0; i < choice_count; i++) {
        kivo_check(choice_key_val[i].key);
        item->editor->choices[i] = copy_text(choice_key_val[i].key);
    }
    var_item_editor_update(item->editor);
    return item;
}

VarItem* var_item_list_add_switch(VarItemList* list, const char* label, VarItemCallback callback,
                                  void* context) {
    // A switch is a range of 0 to 1 in steps of 1, drawn as "Off" or "On".
    VarItem* item = add_item(list, label, VarItemTypeSwitch, 0, 1, 1, callback, context);
    var_item_editor_update(item->editor);
    return item;
}

// The range is checked before the step. Steps are counted from min, so with 3 to 13 in steps of 5
// the value 10 fails, since (10 - 3) % 5 = 2. Setting the current value skips the redraw, and no
// callback fires here.
void var_item_set_value(VarItem* item, int32_t value) {
    kivo_check(item);
    VarItemEditor* editor = item->editor;
    kivo_check(value >= editor->min && value <= editor->max, "VarItem: value out of range");
    // Valid values are min, min + step, ...: a range that starts off a multiple of the step has them too.
    kivo_check((static_cast<int64_t>(value) - editor->min) % editor->step == 0,
               "VarItem: value is not on a step");
    if (value != editor->value) {
        editor->value = value;
        var_item_editor_update(editor);
    }
}

void var_item_set_value_key_value(VarItem* item, int32_t value, const VarItemKeyValue* choice_key_val) {
    kivo_check(item);
    kivo_check(choice_key_val);
    // The search is linear, and the first entry with a matching value wins; its index becomes the
    // stored value.
    for (uint32_t i = 0; i < item->editor->choice_count; i++) {
        if (choice_key_val[i].value == value) {
            var_item_set_value(item, static_cast<int32_t>(i));
            return;
        }
    }
    kivo_crash("VarItem: no choice has this value");
}

int32_t var_item_get_value(VarItem* item) {
    kivo_check(item);
    return item->editor->value;
}

// The flags replace the old ones instead of being added to them, and the text is redrawn at once.
void var_item_set_flags(VarItem* item, uint8_t flags) {
    kivo_check(item);
    item->editor->flags = flags;
    var_item_editor_update(item->editor);
}

Widget* var_item_get_base(VarItem* item) {
    kivo_check(item);
    return &item->widget;
}
