// SPDX-License-Identifier: Apache-2.0
#include "desktop_overlay.h"

#include "anim_image.h"
#include "gui.h"
#include "widget.h"

#include "core/memmgr.h"

#include "graphics/anim.h"

// The shared state behind every call: `gui` is the lock that each function takes, and the two
// widgets stay allocated from alloc to free and only change visibility between transitions.
struct DesktopOverlay {
    Gui* gui;
    Widget* fade_out_widget;    // full-size black cover, hidden when idle
    AnimImage* mask_anim_image; // multiplies the new picture in; stopped and hidden when idle
    // Set by every show and cleared by every hide, whatever the transition. It is read and written
    // outside the GUI lock.
    bool show_requested;
};

namespace {

// A frame span handed to anim_image_set_range when hide plays the mask.
struct MaskRange {
    uint32_t begin;
    uint32_t end;
};

// By DesktopOverlayTransitionType (Up, Down).
constexpr MaskRange mask_anim_frame_ranges[] = {{10, 19}, {0, 9}};

// GUI thread, with the lock held.
void desktop_overlay_mask_completed(AnimImage* anim, void* context) {
    (void)context;
    // Runs when the played range ends. It puts the mask back in its idle state, stopped and
    // hidden, and desktop_overlay_is_mask_visible reports that state.
    anim_image_stop(anim);
    widget_set_visible(anim_image_get_base(anim), false);
}

} // namespace

DesktopOverlay* desktop_overlay_alloc(Gui* gui) {
    auto* overlay = static_cast<DesktopOverlay*>(kivo_malloc(sizeof(DesktopOverlay)));
    overlay->gui = gui;
    gui_lock(gui);
    Widget* root = gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdSystem), GuiDisplayIdFront);
    overlay->fade_out_widget = widget_alloc(root);
    // Zeroed, then given full alpha: opaque black. The cover's visible darkness comes from the
    // background opacity that show animates.
    Color black = {};
    black.a = 0xFF;
    widget_set_background_color(overlay->fade_out_widget, black);
    widget_set_visible(overlay->fade_out_widget, false);
    overlay->mask_anim_image = anim_image_alloc(root);
    Widget* mask = anim_image_get_base(overlay->mask_anim_image);
    // Multiply blend lets the mask frames darken the new application's picture beneath them,
    // rather than cover it.
    widget_set_blend_mode(mask, WidgetBlendModeMultiply);
    // Without the file (no asset pack yet) the player shows its placeholder and ignores the range calls.
    (void)anim_image_set_source(overlay->mask_anim_image, DESKTOP_OVERLAY_MASK_PATH);
    // Stopped right after loading, so nothing plays until hide starts a range.
    anim_image_stop(overlay->mask_anim_image);
    anim_image_set_completed_callback(overlay->mask_anim_image, desktop_overlay_mask_completed, overlay);
    widget_set_visible(mask, false);
    gui_unlock(gui);
    return overlay;
}

void desktop_overlay_free(DesktopOverlay* overlay) {
    gui_lock(overlay->gui);
    (void)gfx_anim_delete(widget_get_obj(overlay->fade_out_widget), nullptr);
    anim_image_free(overlay->mask_anim_image);
    widget_free(overlay->fade_out_widget);
    gui_unlock(overlay->gui);
    kivo_free(overlay);
}

// Up or Down make the cover visible and ramp its background opacity from 0 to 255 with
// ease-in-out. None skips the GUI lock entirely.
void desktop_overlay_show(DesktopOverlay* overlay, DesktopOverlayTransitionType transition) {
    if (transition != DesktopOverlayTransitionTypeNone) {
        gui_lock(overlay->gui);
        GfxObj* cover = widget_get_obj(overlay->fade_out_widget);
        widget_set_visible(overlay->fade_out_widget, true);
        GfxAnim fade;
        gfx_anim_init(&fade);
        gfx_anim_set_var(&fade, cover);
        gfx_anim_set_exec_cb(&fade, gfx_anim_exec_bg_opa);
        gfx_anim_set_values(&fade, 0, 255);
        gfx_anim_set_duration(&fade, DESKTOP_OVERLAY_FADE_MS);
        gfx_anim_set_path(&fade, GfxAnimPathEaseInOut);
        (void)gfx_anim_start(&fade);
        gui_unlock(overlay->gui);
    }
    overlay->show_requested = true;
}

void desktop_overlay_hide(DesktopOverlay* overlay, DesktopOverlayTransitionType transition) {
    gui_lock(overlay->gui);
    (void)gfx_anim_delete(widget_get_obj(overlay->fade_out_widget), gfx_anim_exec_bg_opa);
    widget_set_visible(overlay->fade_out_widget, false);
    // An unloaded mask (its file missing) would leave its placeholder over the new picture for good.
    if (transition != DesktopOverlayTransitionTypeNone && overlay->mask_anim_image->is_loaded) {
        // Indexed by the enum value: Up (0) plays frames 10 to 19 and Down (1) plays 0 to 9. None
        // (2) has no entry, and the condition above keeps it out.
        const MaskRange& range = mask_anim_frame_ranges[transition];
        // Shown before it starts; the completion callback hides it again once the range has
        // played.
        widget_set_visible(anim_image_get_base(overlay->mask_anim_image), true);
        anim_image_set_range(overlay->mask_anim_image, range.begin, range.end, false, false);
        anim_image_start(overlay->mask_anim_image);
    }
    gui_unlock(overlay->gui);
    overlay->show_requested = false;
}

bool desktop_overlay_is_show_requested(DesktopOverlay* overlay) {
    return overlay->show_requested;
}

bool desktop_overlay_is_mask_visible(DesktopOverlay* overlay) {
    gui_lock(overlay->gui);
    // Read under the lock because the completion callback changes this visibility on the GUI
    // thread.
    const bool visible = widget_is_visible(anim_image_get_base(overlay->mask_anim_image));
    gui_unlock(overlay->gui);
    return visible;
}
