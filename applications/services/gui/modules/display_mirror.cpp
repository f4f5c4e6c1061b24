// SPDX-License-Identifier: Apache-2.0
#include "display_mirror_i.h"

#include "gui.h"

#include "core/check.h"
#include "core/record.h"
#include "graphics/image.h"

namespace {

constexpr uint8_t kScale = 2;

DisplayMirror* from_obj(GfxObj* obj) {
    return reinterpret_cast<DisplayMirror*>(obj);
}

// Runs in the GUI thread after each refresh of the front display.
void front_refreshed(GfxDisplay*, GfxDisplayEventCode code, void* user_data) {
    if (code != GfxDisplayEventRefreshReady) {
        return;
    }
    DisplayMirror* mirror = static_cast<DisplayMirror*>(user_data);
    // A redraw happens on every second front refresh. For refreshes 1, 2, 3: 1 starts catch_up, 2
    // redraws and pauses it, 3 starts it again; if no fourth refresh comes within
    // DISPLAY_MIRROR_CATCH_UP_MS, catch_up draws the last change.
    if (++mirror->refresh_count % 2 == 0) {
        gfx_timer_pause(mirror->catch_up);
        gfx_obj_invalidate(mirror->image);
    } else {
        // The front refreshes only when it changed: a last change on an odd refresh must still show.
        gfx_timer_resume(mirror->catch_up);
    }
}

void catch_up(GfxTimer* timer) {
    DisplayMirror* mirror = static_cast<DisplayMirror*>(gfx_timer_get_user_data(timer));
    // The timer pauses itself before invalidating, so it fires once for each odd refresh.
    gfx_timer_pause(timer);
    gfx_obj_invalidate(mirror->image);
}

void display_mirror_destructor(const GfxObjClass*, GfxObj* obj) {
    DisplayMirror* mirror = from_obj(obj);
    // front is set only by display_mirror_alloc_for, which also creates the timer and registers
    // the callback; removing the callback stops the display from calling into the freed mirror.
    if (mirror->front != nullptr) {
        (void)gfx_display_remove_event_cb(mirror->front, front_refreshed, mirror);
        gfx_timer_delete(mirror->catch_up);
    }
    // Set only by display_mirror_alloc, which is the only path that opens the "gui" record.
    if (mirror->holds_gui) {
        kivo_record_close(RECORD_GUI);
    }
}

} // namespace

const GfxObjClass display_mirror_class = {
    .base_class = &widget_class,
    .constructor = nullptr,
    .destructor = display_mirror_destructor,
    .event_cb = nullptr,
    .name = "widget-display-mirror",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(DisplayMirror),
    .draw_main = nullptr,
    .content_size = nullptr,
};

DisplayMirror* display_mirror_alloc_for(Widget* parent, GfxDisplay* front) {
    kivo_check(parent);
    kivo_check(front);
    // The mirror reads the front's buffer as RGB888 directly, so any other format is rejected.
    kivo_check(gfx_display_get_color_format(front) == GfxColorFormatRgb888, "DisplayMirror: front is RGB888");
    DisplayMirror* mirror = from_obj(gfx_obj_class_create(&display_mirror_class, &parent->base));
    gfx_obj_clear_flag(&mirror->widget.base, GfxObjFlagScrollable);
    mirror->front = front;
    // The descriptor points straight at the front display's buffer with no copy, so each redraw
    // shows whatever that buffer holds at that moment.
    mirror->frame = {
        .cf = GfxColorFormatRgb888,
        .w = static_cast<uint16_t>(gfx_display_get_width(front)),
        .h = static_cast<uint16_t>(gfx_display_get_height(front)),
        .stride = gfx_display_get_stride(front),
        .data = gfx_display_get_buffer(front),
        .data_size = gfx_display_get_buffer_size(front),
    };
    mirror->image = gfx_image_create(&mirror->widget.base);
    gfx_image_set_src_dsc(mirror->image, &mirror->frame);
    gfx_image_set_scale(mirror->image, kScale);
    gfx_obj_center(mirror->image);
    mirror->catch_up = gfx_timer_create(catch_up, DISPLAY_MIRROR_CATCH_UP_MS, mirror);
    gfx_timer_pause(mirror->catch_up);
    // The callback is registered last, after the timer it resumes has been created and paused.
    gfx_display_add_event_cb(front, front_refreshed, mirror);
    return mirror;
}

DisplayMirror* display_mirror_alloc(Widget* parent) {
    kivo_check(parent);
    // The record is opened without waiting; a GUI that is not published is fatal.
    Gui* gui = static_cast<Gui*>(kivo_record_try_open(RECORD_GUI));
    kivo_check(gui, "DisplayMirror: no GUI");
    // The front display is found as the display that owns the Main layer's front root.
    Widget* front_root = gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront);
    DisplayMirror* mirror = display_mirror_alloc_for(parent, gfx_obj_get_display(&front_root->base));
    // Set after alloc_for so that the destructor closes the "gui" record this call opened.
    mirror->holds_gui = true;
    return mirror;
}

void display_mirror_free(DisplayMirror* mirror) {
    kivo_check(mirror);
    gfx_obj_delete(&mirror->widget.base);
}

Widget* display_mirror_get_base(DisplayMirror* mirror) {
    kivo_check(mirror);
    return &mirror->widget;
}
