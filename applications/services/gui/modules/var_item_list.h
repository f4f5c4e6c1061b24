// SPDX-License-Identifier: Apache-2.0
#pragma once

// The value-item list: a column of rows, each a label and a value the user changes with the keys, for
// settings screens.
//
//   VarItemList        the column ("widget-var-item-list"), with a focus group that does not wrap; it jumps
//                      to the focused row and remembers the row being edited (none at start)
//   VarItem            a row ("widget-var-item", not scrollable): a cursor "▹" shown on the focused row,
//                      the item label (grows, wraps) and the editor
//   VarItemEditor      "widget-var-item-editor": a left arrow, the value text and a right arrow; "◃" and "▹"
//                      where the display's normal font is lv_font_tiny5_8 (the front), "<" and ">" elsewhere
//
// Keys (the list's input hook; Short presses only, others are not consumed):
//
//   key         not editing                           editing
//   Up          focus the next row                    value + step when below max, callback, redraw
//   Down        focus the previous row                value − step when above min, callback, redraw
//   Ok, Start   start editing the focused row         stop editing (no callback)
//   Back        not consumed                          stop editing, callback once more
//
// Hidden rows are skipped when the focus moves. Values are int32; the valid values of an item are min, min
// + step, ... up to max. Several lists may take the same keys (one per display, kept in step by the keys).
//
// Under the GUI lock; callbacks run in the thread that delivers the key (the GUI thread). A null list, item,
// label or array, a range that steps cannot cover and a value that is not one of the item's values are
// fatal.

#include "widget.h"

#include <stdint.h>

struct VarItemList;
struct VarItem;

enum VarItemType : uint8_t {
    VarItemTypeSpinbox = 0,  // numbers, "%ld %s" with a suffix
    VarItemTypeTimebox = 1,  // minutes: "45 m", "2 h", "1:05"
    VarItemTypeSelector = 2, // one of a list of texts; the value is the index
    VarItemTypeSwitch = 3,   // "Off" 0, "On" 1
};

enum VarItemFlag : uint8_t {
    VarItemFlagMinIsInf = 1, // the minimum reads "∞"
    VarItemFlagMaxIsInf = 2, // the maximum reads "∞"
};

struct VarItemKeyValue {
    const char* key;
    int32_t value;
};

// Called after the value changed by a key (step: +step or −step, value: the new value) and once more when
// editing ends with Back (step 0, value: the current value).
typedef void (*VarItemCallback)(VarItem* item, int32_t step, int32_t value, void* context);

extern const GfxObjClass var_item_list_class;   // "widget-var-item-list", 100 % × 100 %
extern const GfxObjClass var_item_class;        // "widget-var-item", 100 % × content
extern const GfxObjClass var_item_editor_class; // "widget-var-item-editor", content × content

VarItemList* var_item_list_alloc(Widget* parent);
void var_item_list_free(VarItemList* list);
Widget* var_item_list_get_base(VarItemList* list);

// Numbers from min to max in steps of step (step > 0, max ≥ min, (max − min) a multiple of step); the value
// starts at min. suffix may be null.
VarItem* var_item_list_add_spinbox(VarItemList* list, const char* label, const char* suffix, int32_t min,
                                   int32_t max, int32_t step, VarItemCallback callback, void* context);
// Minutes, with the checks of a spinbox.
VarItem* var_item_list_add_timebox(VarItemList* list, const char* label, int32_t min_mn, int32_t max_mn,
                                   int32_t step_mn, VarItemCallback callback, void* context);
// One of choice_count texts (copied; count not 0); the value is the index. suffix may be null.
VarItem* var_item_list_add_selector(VarItemList* list, const char* label, const char* suffix,
                                    const char* const* choice_text, uint32_t choice_count,
                                    VarItemCallback callback, void* context);
// As a selector over the keys; var_item_set_value_key_value picks a choice by its value.
VarItem* var_item_list_add_selector_key_value(VarItemList* list, const char* label, const char* suffix,
                                              const VarItemKeyValue* choice_key_val, uint32_t choice_count,
                                              VarItemCallback callback, void* context);
// Off (0) and On (1).
VarItem* var_item_list_add_switch(VarItemList* list, const char* label, VarItemCallback callback,
                                  void* context);

// value must be one of the item's values (fatal otherwise); redraws only when it changes.
void var_item_set_value(VarItem* item, int32_t value);
// Sets the index of the choice in choice_key_val (the item's choice count long) whose value is value; a value
// that matches no choice is fatal.
void var_item_set_value_key_value(VarItem* item, int32_t value, const VarItemKeyValue* choice_key_val);
int32_t var_item_get_value(VarItem* item);
// VarItemFlag bits.
void var_item_set_flags(VarItem* item, uint8_t flags);
Widget* var_item_get_base(VarItem* item);
