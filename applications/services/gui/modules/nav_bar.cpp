// SPDX-License-Identifier: Apache-2.0
#include "nav_bar_i.h"

#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "core/kivo_string.h"
#include "core/memmgr.h"
#include "graphics/color.h"
#include "graphics/display.h"
#include "graphics/image.h"
#include "graphics/label.h"
#include "graphics/style.h"

#include <initializer_list>

#include <string.h>

namespace {

constexpr GfxCoord kColumnGap = 3;
// The grey used for all breadcrumbs except the last, which the recolour markup in
// update_breadcrumbs turns white.
constexpr uint32_t kBreadcrumbsColor = 0x777777;

NavBar* from_obj(GfxObj* obj) {
    return reinterpret_cast<NavBar*>(obj);
}

void nav_bar_constructor(const GfxObjClass*, GfxObj* obj) {
    NavBar* bar = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_set_style_pad_column(obj, kColumnGap, GfxPartMain);
    // The parts are created in the order image, header text, breadcrumbs, which is their
    // left-to-right order in the flex row.
    bar->header_image = gfx_image_create(obj);
    bar->header_label = gfx_label_create(obj);
    bar->breadcrumbs = gfx_label_create(obj);
    // Recolour must be on so that the "#FFFFFF … #" markup colours the last location.
    gfx_label_set_recolor(bar->breadcrumbs, true);
    gfx_obj_set_style_text_color(bar->breadcrumbs, gfx_color_hex(kBreadcrumbsColor), GfxPartMain);
    const GfxTheme* theme = gfx_display_get_theme(gfx_obj_get_display(obj));
    // The small font is applied only under the front and back themes; otherwise the breadcrumbs
    // keep the inherited font.
    if (theme == theme_front_get() || theme == theme_back_get()) {
        gfx_obj_set_style_text_font(bar->breadcrumbs, theme_get_small_font(theme), GfxPartMain);
    }
    // All three parts start hidden until a setter or a push shows them.
    for (GfxObj* part : {bar->header_image, bar->header_label, bar->breadcrumbs}) {
        gfx_obj_add_flag(part, GfxObjFlagHidden);
    }
}

void nav_bar_destructor(const GfxObjClass*, GfxObj* obj) {
    NavBar* bar = from_obj(obj);
    // Each location is a copy owned by the bar, so every one is freed before the array.
    for (uint32_t i = 0; i < bar->location_count; i++) {
        kivo_free(bar->locations[i]);
    }
    kivo_free(bar->locations);
}

void show(GfxObj* part, bool visible) {
    if (visible) {
        gfx_obj_clear_flag(part, GfxObjFlagHidden);
    } else {
        gfx_obj_add_flag(part, GfxObjFlagHidden);
    }
}

void update_breadcrumbs(NavBar* bar) {
    // The breadcrumbs are hidden when there are no locations.
    show(bar->breadcrumbs, bar->location_count > 0);
    if (bar->location_count == 0) {
        return;
    }
    KivoString* text = kivo_string_alloc();
    // Example: "Settings" then "Wi-Fi" builds ">  Settings  >  #FFFFFF Wi-Fi #", where Settings is
    // grey and Wi-Fi is white.
    for (uint32_t i = 0; i + 1 < bar->location_count; i++) {
        kivo_string_cat_printf(text, ">  %s  ", bar->locations[i]);
    }
    kivo_string_cat_printf(text, ">  #FFFFFF %s #", bar->locations[bar->location_count - 1]);
    gfx_label_set_text(bar->breadcrumbs, kivo_string_get_cstr(text));
    kivo_string_free(text);
}

} // namespace

const GfxObjClass nav_bar_class = {
    .base_class = &widget_class,
    .constructor = nav_bar_constructor,
    .destructor = nav_bar_destructor,
    .event_cb = nullptr,
    .name = "widget-nav-bar",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(NavBar),
    .draw_main = nullptr,
    .content_size = nullptr,
};

NavBar* nav_bar_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&nav_bar_class, &parent->base));
}

void nav_bar_free(NavBar* bar) {
    kivo_check(bar);
    gfx_obj_delete(&bar->widget.base);
}

Widget* nav_bar_get_base(NavBar* bar) {
    kivo_check(bar);
    return &bar->widget;
}

void nav_bar_set_header_image(NavBar* bar, const char* path) {
    kivo_check(bar);
    // A null path clears the source and hides the image.
    if (path == nullptr) {
        gfx_image_clear_src(bar->header_image);
    } else {
        (void)gfx_image_set_src_path(bar->header_image, path); // the loader logs a file it cannot use
    }
    // A non-null path shows the image even when loading failed.
    show(bar->header_image, path != nullptr);
}

void nav_bar_set_header_text(NavBar* bar, const char* text) {
    kivo_check(bar);
    // A null text hides the header but keeps the old text in the label.
    if (text != nullptr) {
        gfx_label_set_text(bar->header_label, text);
    }
    show(bar->header_label, text != nullptr);
}

void nav_bar_push_location(NavBar* bar, const char* name) {
    kivo_check(bar);
    kivo_check(name);
    // Capacity grows 0, 4, 8, 16 and so on. Only the pointers move to the new array, so the copies
    // themselves stay where they are.
    if (bar->location_count == bar->location_capacity) {
        const uint32_t capacity = bar->location_capacity == 0 ? 4 : bar->location_capacity * 2;
        char** grown = static_cast<char**>(kivo_malloc(sizeof(char*) * capacity));
        if (bar->locations != nullptr) {
            memcpy(grown, bar->locations, sizeof(char*) * bar->location_count);
            kivo_free(bar->locations);
        }
        bar->locations = grown;
        bar->location_capacity = capacity;
    }
    // A caller's name may be a buffer it reuses: the breadcrumbs are rebuilt from the copies on every change.
    const size_t size = strlen(name) + 1;
    char* copy = static_cast<char*>(kivo_malloc(size));
    memcpy(copy, name, size);
    bar->locations[bar->location_count++] = copy;
    update_breadcrumbs(bar);
}

void nav_bar_pop_location(NavBar* bar) {
    kivo_check(bar);
    // Popping with no locations is fatal. The capacity is kept, and popping the last location
    // hides the breadcrumbs.
    kivo_check(bar->location_count > 0, "NavBar: no location to pop");
    kivo_free(bar->locations[--bar->location_count]);
    update_breadcrumbs(bar);
}
