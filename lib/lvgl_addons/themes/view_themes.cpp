// SPDX-License-Identifier: Apache-2.0
// The theme rows of the views, per display. Children are told apart by their own class and their parent's.

#include "themes_i.h"

#include "lvgl_addons/fonts.h"

#include "graphics/color.h"
#include "graphics/style.h"

#include <string.h>

namespace {

// Selectors pair the main part with a state: kMain styles the default state, while kFocused and
// kEdited apply only while the object is in the focused or edited state.
constexpr GfxStyleSelector kMain = GfxPartMain;
constexpr GfxStyleSelector kFocused = static_cast<GfxStyleSelector>(GfxPartMain) | GfxStateFocused;
constexpr GfxStyleSelector kEdited = static_cast<GfxStyleSelector>(GfxPartMain) | GfxStateEdited;

// The parent is checked first, so a layer root, which has no parent, never matches any class name.
bool parent_is(const GfxObj* obj, const char* name) {
    const GfxObj* parent = gfx_obj_get_parent(obj);
    return parent != nullptr && theme_class_is(parent, name);
}

// theme_class_is also matches derived classes, so any class built on either image class counts as
// an image.
bool is_image(const GfxObj* obj) {
    return theme_class_is(obj, "image") || theme_class_is(obj, "widget-image");
}

bool is_menu(const GfxObj* obj) {
    return theme_class_is(obj, "widget-menu") || theme_class_is(obj, "widget-submenu");
}

bool is_menu_row(const GfxObj* obj) {
    return theme_class_is(obj, "widget-menu-item") || theme_class_is(obj, "widget-submenu-item");
}

// Colour and opacity are always set together under one selector, the main part by default; with
// GFX_OPA_TRANSP the colour is stored but not shown.
void fill(GfxObj* obj, uint32_t rgb, GfxOpa opa, GfxStyleSelector selector = kMain) {
    gfx_obj_set_style_bg_color(obj, gfx_color_hex(rgb), selector);
    gfx_obj_set_style_bg_opa(obj, opa, selector);
}

// The arguments run left, right, top, bottom, the same order paddings() uses.
void margins(GfxObj* obj, GfxCoord left, GfxCoord right, GfxCoord top, GfxCoord bottom) {
    gfx_obj_set_style_margin_left(obj, left, kMain);
    gfx_obj_set_style_margin_right(obj, right, kMain);
    gfx_obj_set_style_margin_top(obj, top, kMain);
    gfx_obj_set_style_margin_bottom(obj, bottom, kMain);
}

void paddings(GfxObj* obj, GfxCoord left, GfxCoord right, GfxCoord top, GfxCoord bottom) {
    gfx_obj_set_style_pad_left(obj, left, kMain);
    gfx_obj_set_style_pad_right(obj, right, kMain);
    gfx_obj_set_style_pad_top(obj, top, kMain);
    gfx_obj_set_style_pad_bottom(obj, bottom, kMain);
}

// The branches are tried in order and only the first match applies, so an object matching several
// conditions gets one branch's styles. An object that matches none is left unchanged.
void front(GfxObj* obj) {
    if (is_menu(obj)) {
        gfx_obj_set_scroll_snap_y(obj, GfxScrollSnapCenter);
        if (theme_class_is(obj, "widget-submenu")) {
            gfx_obj_set_style_pad_row(obj, 1, kMain);
        }
    } else if (parent_is(obj, "widget-submenu-item") && gfx_obj_get_index(obj) == 0) { // the cursor
        gfx_obj_set_style_pad_left(obj, 2, kMain);
        gfx_obj_set_style_pad_right(obj, 1, kMain);
    } else if (theme_class_is(obj, "widget-var-item-editor")) {
        gfx_obj_set_style_pad_column(obj, 2, kMain);
        gfx_obj_set_style_text_color(obj, gfx_color_white(), kEdited);
    } else if (theme_class_is(obj, "widget-progress-bar")) {
        fill(obj, 0x333333, GFX_OPA_COVER);
    } else if (parent_is(obj, "widget-progress-bar")) {
        fill(obj, 0x104224, GFX_OPA_COVER);
        gfx_obj_set_style_bg_grad_color(obj, gfx_color_hex(0x16A34A), kMain);
        gfx_obj_set_style_bg_grad_dir(obj, GfxGradDirHor, kMain);
    } else if (theme_class_is(obj, "widget-slider-view")) {
        gfx_obj_set_style_pad_all(obj, 1, kMain);
    } else if (parent_is(obj, "widget-slider-view") && is_image(obj)) {
        // Aligned to the left middle, then moved 1 px right and 1 px up.
        gfx_obj_align(obj, GfxAlignLeftMid, 1, -1);
    } else if (theme_class_is(obj, "widget-slider-view-text")) {
        gfx_obj_align(obj, GfxAlignRightMid, -1, 0);
        gfx_obj_set_style_pad_column(obj, 3, kMain);
        gfx_obj_set_style_text_font(obj, &lv_font_ark_regular_10, kMain);
    } else if (parent_is(obj, "widget-status-view")) {
        const bool text = theme_class_is(obj, "widget-status-view-header") ||
                          theme_class_is(obj, "widget-status-view-text");
        // Header and text children are indented 10 px from the left edge; any other child of the
        // status view sits flush at 0.
        gfx_obj_align(obj, GfxAlignLeftMid, text ? 10 : 0, 0);
        if (theme_class_is(obj, "widget-status-view-header")) {
            gfx_obj_set_style_text_color(obj, gfx_color_white(), kMain);
        } else if (theme_class_is(obj, "widget-status-view-text")) {
            gfx_obj_set_style_text_color(obj, gfx_color_hex(0x666666), kMain);
        }
    } else if (theme_class_is(obj, "widget-timer-label")) {
        gfx_obj_set_style_pad_row(obj, 1, kMain);
        gfx_obj_set_style_text_color(obj, gfx_color_white(), kMain);
    }
}

// Focused menu rows are inverted: white, with black text and black icons.
void back_menu_row(GfxObj* obj) {
    // The arguments are left 3, right 3, top 2, bottom 1. Unlike the background and text colour,
    // these paddings and the radius apply in every state.
    paddings(obj, 3, 3, 2, 1);
    gfx_obj_set_style_radius(obj, 4, kMain);
    fill(obj, 0xFFFFFF, GFX_OPA_COVER, kFocused);
    gfx_obj_set_style_text_color(obj, gfx_color_black(), kFocused);
}

// Children of menu rows get black text while focused. An image directly inside a menu item is
// fully recoloured grey normally and black while focused, with 6 px kept to its right.
void back_menu_row_part(GfxObj* obj) {
    gfx_obj_set_style_text_color(obj, gfx_color_black(), kFocused);
    // back() reaches this function only after checking that the parent exists, so these parent
    // lookups have a parent to test.
    if (is_image(obj) && theme_class_is(gfx_obj_get_parent(obj), "widget-menu-item")) {
        gfx_obj_set_style_image_recolor(obj, gfx_color_hex(0xAAAAAA), kMain);
        gfx_obj_set_style_image_recolor_opa(obj, GFX_OPA_COVER, kMain);
        gfx_obj_set_style_image_recolor(obj, gfx_color_black(), kFocused);
        gfx_obj_set_style_margin_right(obj, 6, kMain);
    } else if (theme_class_is(gfx_obj_get_parent(obj), "widget-submenu-item") &&
               gfx_obj_get_index(obj) == 0) {
        // A zero width hides the cursor, and the -3 right margin takes 3 px back from the space it
        // leaves.
        gfx_obj_set_width(obj, 0); // the cursor: the inverted row shows the focus
        gfx_obj_set_style_margin_right(obj, -3, kMain);
    }
}

// As in front(), the first matching branch wins. A menu row is tested before a child of a row, and
// any child of a row is caught by the row-part branch. So the editor, image and other branches
// below apply only to objects whose parent is not a menu row.
void back(GfxObj* obj) {
    if (is_menu(obj)) {
        gfx_obj_set_style_pad_left(obj, 2, kMain);
        gfx_obj_set_style_pad_top(obj, 2, kMain);
        gfx_obj_set_style_pad_right(obj, 8, kMain);
        gfx_obj_set_style_pad_row(obj, 2, kMain);
    } else if (is_menu_row(obj)) {
        back_menu_row(obj);
    } else if (gfx_obj_get_parent(obj) != nullptr && is_menu_row(gfx_obj_get_parent(obj))) {
        back_menu_row_part(obj);
    } else if (theme_class_is(obj, "widget-var-item-editor")) {
        // The margins pull the editor's box out around its text by as much as the padding pushes the text
        // in, so the row keeps its layout and the edited value stands in a white box.
        gfx_obj_set_style_pad_column(obj, 4, kMain);
        margins(obj, -3, -3, -2, -1);
        paddings(obj, 3, 3, 2, 1);
        gfx_obj_set_style_radius(obj, 4, kMain);
        fill(obj, 0xFFFFFF, GFX_OPA_COVER, kEdited);
        gfx_obj_set_style_text_color(obj, gfx_color_black(), kEdited);
    } else if (theme_class_is(obj, "widget-qr-code")) {
        fill(obj, 0xFFFFFF, GFX_OPA_COVER);
        gfx_obj_set_style_radius(obj, 4, kMain);
        gfx_obj_set_style_pad_all(obj, 4, kMain);
    } else if (theme_class_is(obj, "widget-progress-bar")) {
        // The track is a faint white, so the fully opaque white indicator stands out against it.
        fill(obj, 0xFFFFFF, 51);
        gfx_obj_set_style_radius(obj, 3, kMain);
    } else if (parent_is(obj, "widget-progress-bar")) {
        fill(obj, 0xFFFFFF, GFX_OPA_COVER);
        gfx_obj_set_style_radius(obj, 3, kMain);
    } else if (theme_class_is(obj, "widget-slider-view")) {
        // Column-reverse flow stacks the children from the bottom up, so the first child ends up
        // lowest.
        gfx_obj_set_flex_flow(obj, GfxFlexFlowColumnReverse);
        gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
        gfx_obj_set_style_margin_right(obj, 4, kMain);
        gfx_obj_set_style_pad_row(obj, 6, kMain);
    } else if (parent_is(obj, "widget-slider-view") && theme_class_is(obj, "bar")) {
        // The bar is 12 px tall, with 4 px margins at the sides and a -2 px top margin that pulls
        // it up toward the row above.
        gfx_obj_set_height(obj, 12);
        gfx_obj_set_style_radius(obj, 4, kMain);
        fill(obj, 0x444444, GFX_OPA_COVER);
        margins(obj, 4, 4, -2, 0);
    } else if (theme_class_is(obj, "widget-slider-view-text")) {
        gfx_obj_set_style_pad_column(obj, 3, kMain);
    } else if (parent_is(obj, "widget-status-view")) {
        const bool header = theme_class_is(obj, "widget-status-view-header");
        const bool text = theme_class_is(obj, "widget-status-view-text");
        // These are vertical offsets from the centre: the header +2, the text +15, and any other
        // child (neither header nor text) -15.
        gfx_obj_align(obj, GfxAlignCenter, 0, header ? 2 : (text ? 15 : -15));
        if (header) {
            gfx_obj_set_style_text_color(obj, gfx_color_white(), kMain);
        } else if (text) {
            gfx_obj_set_style_text_color(obj, gfx_color_hex(0xAAAAAA), kMain);
        }
    } else if (theme_class_is(obj, "widget-battery-status-indicator")) {
        gfx_obj_set_flex_flow(obj, GfxFlexFlowColumn);
        gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    } else if (parent_is(obj, "widget-battery-status-indicator") && theme_class_is(obj, "label")) {
        gfx_obj_set_style_text_font(obj, &lv_font_tiny5_8, kMain); // the back display's small font
        gfx_obj_set_style_text_color(obj, gfx_color_white(), kMain);
        gfx_obj_set_style_margin_top(obj, 1, kMain);
        gfx_obj_set_style_pad_left(obj, 1, kMain);
    } else if (theme_class_is(obj, "bar") && gfx_obj_get_parent(obj) != nullptr &&
               parent_is(gfx_obj_get_parent(obj), "widget-battery-status-indicator")) {
        // The charge inside the battery outline.
        paddings(obj, 2, 2, 3, 2);
        // The bar's own background is transparent, so only its white indicator part is drawn, kept
        // inside by the paddings.
        fill(obj, 0x000000, GFX_OPA_TRANSP);
        fill(obj, 0xFFFFFF, GFX_OPA_COVER, GfxPartIndicator);
    } else if (theme_class_is(obj, "widget-timer-card")) {
        fill(obj, 0xFFFFFF, GFX_OPA_COVER);
        gfx_obj_set_style_radius(obj, 4, kMain);
        gfx_obj_set_style_pad_row(obj, 8, kMain);
        gfx_obj_set_style_pad_ver(obj, 4, kMain);
        // The card is drawn 2 px lower than its position.
        gfx_obj_set_style_translate_y(obj, 2, kMain);
    }
}

} // namespace

// The loop walks from the object's own class through each base_class until it reaches null.
// Unnamed classes are skipped, and the first name that matches returns true. For example, a class
// derived from "bar" matches both its own name and "bar".
bool theme_class_is(const GfxObj* obj, const char* name) {
    for (const GfxObjClass* cls = gfx_obj_get_class(obj); cls != nullptr; cls = cls->base_class) {
        if (cls->name != nullptr && strcmp(cls->name, name) == 0) {
            return true;
        }
    }
    return false;
}

// Any value other than ThemeDisplayFront, including ThemeDisplayBack, selects the back display's
// styles.
void theme_apply_views(ThemeDisplay display, GfxObj* obj) {
    if (display == ThemeDisplayFront) {
        front(obj);
    } else {
        back(obj);
    }
}
