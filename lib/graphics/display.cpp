// SPDX-License-Identifier: Apache-2.0
#include "draw.h"

#include <string.h>

// The four roots are created bottom to top, the order refresh draws them in. The display is pushed
// onto the front of the global list and fully invalidated, and layout is marked dirty so the first
// refresh lays it out.
GfxDisplay* gfx_display_create(GfxCoord width, GfxCoord height, GfxColorFormat cf) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    kivo_check(width > 0 && height > 0 && width <= 4096 && height <= 4096, "gfx: display size");
    kivo_check(cf == GfxColorFormatRgb888 || cf == GfxColorFormatL8, "gfx: display colour format");
    auto* d = static_cast<GfxDisplay*>(kivo_malloc(sizeof(GfxDisplay)));
    d->width = width;
    d->height = height;
    d->cf = cf;
    d->px_size = cf == GfxColorFormatRgb888 ? 3 : 1;
    d->stride = (uint32_t)width * d->px_size;
    d->layer_bottom = gfx_obj_create_root(d);
    d->screen = gfx_obj_create_root(d);
    d->layer_top = gfx_obj_create_root(d);
    d->layer_sys = gfx_obj_create_root(d);
    d->layout_dirty = true;
    d->next = g_gfx.displays;
    g_gfx.displays = d;
    gfx_display_invalidate(d, nullptr);
    return d;
}

// The roots are deleted top layer first, then the display is unlinked and freed. A display not in
// the list is still freed.
void gfx_display_delete(GfxDisplay* display) {
    kivo_check(display != nullptr);
    gfx_obj_delete_root(display->layer_sys);
    gfx_obj_delete_root(display->layer_top);
    gfx_obj_delete_root(display->screen);
    gfx_obj_delete_root(display->layer_bottom);
    for (GfxDisplay** link = &g_gfx.displays; *link != nullptr; link = &(*link)->next) {
        if (*link == display) {
            *link = display->next;
            break;
        }
    }
    kivo_free(display);
}

void gfx_display_delete_all(void) {
    while (g_gfx.displays != nullptr) {
        gfx_display_delete(g_gfx.displays);
    }
}

// The size must match stride × height exactly, and the whole screen is redrawn into the new
// buffer.
void gfx_display_set_buffer(GfxDisplay* display, uint8_t* buffer, uint32_t size) {
    kivo_check(display != nullptr && buffer != nullptr);
    kivo_check(size == display->stride * (uint32_t)display->height, "gfx: frame buffer size");
    display->buffer = buffer;
    display->buffer_size = size;
    gfx_display_invalidate(display, nullptr);
}

uint8_t* gfx_display_get_buffer(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->buffer;
}

uint32_t gfx_display_get_buffer_size(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->stride * (uint32_t)display->height;
}

void gfx_display_set_flush_cb(GfxDisplay* display, GfxFlushCb cb) {
    kivo_check(display != nullptr);
    display->flush_cb = cb;
}

// Until this is called after a flush, gfx_display_refresh_now does nothing and dirty areas keep
// collecting.
void gfx_display_flush_ready(GfxDisplay* display) {
    kivo_check(display != nullptr);
    display->flushing = false;
}

void gfx_display_add_event_cb(GfxDisplay* display, GfxDisplayEventCb cb, void* user_data) {
    kivo_check(display != nullptr && cb != nullptr);
    kivo_check(display->event_count < GFX_DISPLAY_EVENT_MAX, "gfx: too many display callbacks");
    // Registrations are kept in call order, and the same pair may be added more than once.
    display->events[display->event_count++] = GfxDisplayEventDsc{cb, user_data};
}

bool gfx_display_remove_event_cb(GfxDisplay* display, GfxDisplayEventCb cb, void* user_data) {
    kivo_check(display != nullptr && cb != nullptr);
    // Only the first matching pair is removed, and later entries shift down to keep their order.
    for (uint8_t i = 0; i < display->event_count; i++) {
        if (display->events[i].cb == cb && display->events[i].user_data == user_data) {
            for (uint8_t j = i; j + 1 < display->event_count; j++) {
                display->events[j] = display->events[j + 1];
            }
            display->event_count--;
            return true;
        }
    }
    return false;
}

void gfx_display_set_user_data(GfxDisplay* display, void* user_data) {
    kivo_check(display != nullptr);
    display->user_data = user_data;
}

void* gfx_display_get_user_data(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->user_data;
}

GfxCoord gfx_display_get_width(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->width;
}

GfxCoord gfx_display_get_height(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->height;
}

GfxColorFormat gfx_display_get_color_format(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->cf;
}

uint32_t gfx_display_get_stride(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->stride;
}

// The theme is applied to all four roots. A null theme, or one without apply_cb, is stored but
// applies nothing.
void gfx_display_set_theme(GfxDisplay* display, GfxTheme* theme) {
    kivo_check(display != nullptr);
    display->theme = theme;
    if (theme == nullptr || theme->apply_cb == nullptr) {
        return;
    }
    GfxObj* roots[4] = {display->layer_bottom, display->screen, display->layer_top, display->layer_sys};
    for (GfxObj* root : roots) {
        theme->apply_cb(theme, root);
    }
}

GfxTheme* gfx_display_get_theme(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->theme;
}

GfxObj* gfx_display_get_layer_bottom(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->layer_bottom;
}

GfxObj* gfx_display_get_screen_active(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->screen;
}

GfxObj* gfx_display_get_layer_top(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->layer_top;
}

GfxObj* gfx_display_get_layer_sys(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->layer_sys;
}

// The area is clipped to the screen, a null area means the whole screen, and an area fully
// off-screen is ignored.
void gfx_display_invalidate(GfxDisplay* display, const GfxArea* area) {
    kivo_check(display != nullptr);
    const GfxArea screen = {0, 0, display->width - 1, display->height - 1};
    GfxArea a;
    if (area == nullptr) {
        a = screen;
    } else if (!gfx_area_intersect(&a, area, &screen)) {
        return;
    }
    // Merge with every area it touches; keep the list short so each pixel is drawn about once.
    bool merged = true;
    while (merged) {
        merged = false;
        for (uint8_t i = 0; i < display->dirty_count; i++) {
            GfxArea common;
            // An area already covered by a dirty area adds nothing.
            if (gfx_area_is_in(&a, &display->dirty[i])) {
                return;
            }
            // An overlapping entry is joined into a and replaced by the last entry. The scan then
            // restarts, since the larger area may now overlap others.
            if (gfx_area_intersect(&common, &a, &display->dirty[i])) {
                gfx_area_join(&a, &a, &display->dirty[i]);
                display->dirty[i] = display->dirty[--display->dirty_count];
                merged = true;
                break;
            }
        }
    }
    // When the list is full, everything collapses into one bounding box, trading overdraw for a
    // bounded list.
    if (display->dirty_count == GFX_DIRTY_MAX) {
        for (uint8_t i = 0; i < display->dirty_count; i++) {
            gfx_area_join(&a, &a, &display->dirty[i]);
        }
        display->dirty_count = 0;
    }
    display->dirty[display->dirty_count++] = a;
}

// The visible area is clipped by every ancestor, so hidden objects and objects fully outside a
// parent invalidate nothing.
void gfx_display_invalidate_obj(GfxObj* obj) {
    if (!gfx_obj_is_visible(obj) || gfx_area_is_empty(&obj->coords)) {
        return;
    }
    GfxArea a = obj->coords;
    for (const GfxObj* p = obj->parent; p != nullptr; p = p->parent) {
        if (!gfx_area_intersect(&a, &a, &p->coords)) {
            return;
        }
    }
    gfx_display_invalidate(obj->display, &a);
}

// Layout runs even when nothing will be drawn. The function returns false without a buffer, while
// a flush is pending, or when nothing is dirty.
bool gfx_display_refresh_now(GfxDisplay* display) {
    kivo_check(display != nullptr);
    if (display->layout_dirty) {
        gfx_layout_update(display);
    }
    if (display->buffer == nullptr || display->flushing || display->dirty_count == 0) {
        return false;
    }
    GfxArea areas[GFX_DIRTY_MAX];
    const uint8_t count = display->dirty_count;
    memcpy(areas, display->dirty, count * sizeof(GfxArea));
    // The list is copied and cleared first, so invalidations made while drawing go to the next
    // frame.
    display->dirty_count = 0;

    GfxDrawCtx ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.display = display;
    ctx.buffer = display->buffer;
    ctx.stride = display->stride;
    ctx.format = display->cf == GfxColorFormatL8 ? GfxDrawFormat::L8 : GfxDrawFormat::Rgb888;
    ctx.px_size = display->px_size;
    // all becomes the bounding box of every redrawn area, and that box is what flush_cb receives.
    GfxArea all = areas[0];
    GfxObj* roots[4] = {display->layer_bottom, display->screen, display->layer_top, display->layer_sys};
    for (uint8_t i = 0; i < count; i++) {
        const GfxArea* a = &areas[i];
        gfx_area_join(&all, &all, a);
        // Every redrawn pixel starts black, so nothing of the previous frame shows through transparent
        // layers or accumulates under additive blending.
        const uint32_t bytes = (uint32_t)gfx_area_width(a) * display->px_size;
        for (GfxCoord y = a->y1; y <= a->y2; y++) {
            memset(display->buffer + (uint32_t)y * display->stride + (uint32_t)a->x1 * display->px_size, 0,
                   bytes);
        }
        // The context is reset before each root, since drawing a tree may leave the clip, opacity
        // or blend mode changed.
        for (GfxObj* root : roots) {
            ctx.clip = *a;
            ctx.opa = GFX_OPA_COVER;
            ctx.blend = GfxBlendModeNormal;
            ctx.round_clip = false;
            gfx_draw_obj(root, &ctx);
        }
    }
    display->refresh_count++;
    if (display->flush_cb != nullptr) {
        // flushing is set before the call, so flush_cb may call gfx_display_flush_ready at once.
        display->flushing = true;
        display->flush_cb(display, &all, display->buffer);
    }
    // Event callbacks run after the flush starts and only when something was redrawn.
    for (uint8_t i = 0; i < display->event_count; i++) {
        display->events[i].cb(display, GfxDisplayEventRefreshReady, display->events[i].user_data);
    }
    return true;
}

void gfx_refresh_all(void) {
    for (GfxDisplay* d = g_gfx.displays; d != nullptr; d = d->next) {
        (void)gfx_display_refresh_now(d);
    }
}

uint32_t gfx_display_get_refresh_count(const GfxDisplay* display) {
    kivo_check(display != nullptr);
    return display->refresh_count;
}

void gfx_display_snapshot(const GfxDisplay* display, uint8_t* out, uint32_t size) {
    kivo_check(display != nullptr && out != nullptr && display->buffer != nullptr);
    // The size must equal the buffer size recorded by gfx_display_set_buffer.
    kivo_check(size == display->buffer_size, "gfx: snapshot size");
    memcpy(out, display->buffer, size);
}
