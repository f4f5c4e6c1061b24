// SPDX-License-Identifier: Apache-2.0
#include "transition_overlay.h"

#include "widgets_i.h"

#include "core/check.h"
#include "graphics/anim.h"

namespace {

// Distance in px that the press effect moves the snapshot and the pressed widget down before
// bringing them back.
constexpr GfxCoord kPressDepth = 3;

TransitionOverlay* from_obj(GfxObj* obj) {
    return reinterpret_cast<TransitionOverlay*>(obj);
}

GfxObj* obj_of(TransitionOverlay* overlay) {
    return &overlay->widget.base;
}

GfxObj* snap_obj(TransitionOverlay* overlay) {
    return &overlay->snap->widget.base;
}

// Creates the snapshot, a full-size colour box and the mask animation as children. The overlay
// starts hidden, so nothing covers the screen until show.
void transition_overlay_constructor(const GfxObjClass*, GfxObj* obj) {
    TransitionOverlay* overlay = from_obj(obj);
    overlay->snap = snap_image_alloc(&overlay->widget);
    overlay->color = vorn_widgets::plain_alloc(obj);
    gfx_obj_set_size(overlay->color, gfx_pct(100), gfx_pct(100));
    overlay->mask = anim_image_alloc(&overlay->widget);
    gfx_obj_add_flag(obj, GfxObjFlagHidden);
}

// The running animations: the progress runs on the overlay, the press on the snapshot and the widget.
void delete_animations(TransitionOverlay* overlay) {
    (void)gfx_anim_delete(obj_of(overlay), nullptr);
    (void)gfx_anim_delete(overlay->color, nullptr);
    (void)gfx_anim_delete(snap_obj(overlay), nullptr);
    // The pressed widget is optional. Only its translate_y animation is removed, so any other
    // animation it runs keeps going.
    if (overlay->press_widget != nullptr) {
        (void)gfx_anim_delete(&overlay->press_widget->base, gfx_anim_exec_translate_y);
    }
}

// Stops every running animation, rewinds and stops the mask, and clears both translations. A
// transition cut off mid-press would otherwise leave the picture or widget up to 3 px lower.
void reset(TransitionOverlay* overlay) {
    delete_animations(overlay);
    anim_image_rewind(overlay->mask);
    anim_image_stop(overlay->mask);
    if (overlay->press_widget != nullptr) {
        gfx_obj_set_style_translate_y(&overlay->press_widget->base, 0, GfxPartMain);
    }
    gfx_obj_set_style_translate_y(snap_obj(overlay), 0, GfxPartMain);
}

// Normal, and any value outside the two named cases, maps to normal blending.
GfxBlendMode to_gfx(TransitionOverlayBlendMode mode) {
    switch (mode) {
    case TransitionOverlayBlendModeMultiply:
        return GfxBlendModeMultiply;
    case TransitionOverlayBlendModeAdd:
        return GfxBlendModeAdditive;
    default:
        return GfxBlendModeNormal;
    }
}

// Both kinds drop the frozen picture where they turn, so the way back uncovers the new screen.
void color_step(void* var, int32_t value) {
    // var is the overlay, as run_progress sets it, and value is the colour's opacity. It rises
    // from transparent to cover while covering, then falls back during playback.
    TransitionOverlay* overlay = static_cast<TransitionOverlay*>(var);
    gfx_obj_set_style_opa(overlay->color, static_cast<GfxOpa>(value), GfxPartMain);
    if (value == GFX_OPA_COVER) {
        gfx_obj_add_flag(snap_obj(overlay), GfxObjFlagHidden);
    }
}

// The progress runs 0 to 1 and back on a linear path. Reaching 1 marks the turning point, where
// the snapshot is hidden. The mask's own frames play independently of this value.
void mask_step(void* var, int32_t value) {
    if (value == 1) {
        gfx_obj_add_flag(snap_obj(static_cast<TransitionOverlay*>(var)), GfxObjFlagHidden);
    }
}

// Runs after the playback has uncovered the new screen. It makes the snapshot visible again for
// the next show and hides the overlay, so start does nothing until show is called again.
void finished(GfxAnim* anim) {
    TransitionOverlay* overlay = static_cast<TransitionOverlay*>(anim->var);
    gfx_obj_clear_flag(snap_obj(overlay), GfxObjFlagHidden);
    gfx_obj_add_flag(obj_of(overlay), GfxObjFlagHidden);
}

// Covers for in_ms, then plays back for out_ms. The step callback sees the values on both legs,
// and finished runs once both are done.
void run_progress(TransitionOverlay* overlay, GfxAnimExecCb step, int32_t end, GfxAnimPath path) {
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, overlay); // the overlay's object: its animations end with it
    gfx_anim_set_exec_cb(&anim, step);
    gfx_anim_set_values(&anim, 0, end);
    gfx_anim_set_duration(&anim, overlay->preset.timings.in_ms);
    gfx_anim_set_playback_duration(&anim, overlay->preset.timings.out_ms);
    gfx_anim_set_path(&anim, path);
    gfx_anim_set_ready_cb(&anim, finished);
    (void)gfx_anim_start(&anim);
}

// Moves obj down kPressDepth px over ms, then back over ms with the same easing.
void press(GfxObj* obj, uint32_t ms) {
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, obj);
    gfx_anim_set_exec_cb(&anim, gfx_anim_exec_translate_y);
    gfx_anim_set_values(&anim, 0, kPressDepth);
    gfx_anim_set_duration(&anim, ms);
    gfx_anim_set_playback_duration(&anim, ms);
    gfx_anim_set_path(&anim, GfxAnimPathEaseIn);
    (void)gfx_anim_start(&anim);
}

} // namespace

const GfxObjClass transition_overlay_class = {
    .base_class = &widget_class,
    .constructor = transition_overlay_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-transition-overlay",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(TransitionOverlay),
    .draw_main = nullptr,
    .content_size = nullptr,
};

TransitionOverlay* transition_overlay_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&transition_overlay_class, &parent->base));
}

void transition_overlay_free(TransitionOverlay* overlay) {
    kivo_check(overlay);
    gfx_obj_delete(obj_of(overlay));
}

Widget* transition_overlay_get_base(TransitionOverlay* overlay) {
    kivo_check(overlay);
    return &overlay->widget;
}

// Checks every enumeration against its last value before copying the preset. Only the union member
// matching the type is read: the file path for a mask, the colour otherwise.
void transition_overlay_set_preset(TransitionOverlay* overlay, const TransitionOverlayPreset* preset) {
    kivo_check(overlay);
    kivo_check(preset);
    kivo_check(preset->type <= TransitionOverlayTypeMask, "TransitionOverlay: type out of range");
    kivo_check(preset->blend_mode <= TransitionOverlayBlendModeAdd,
               "TransitionOverlay: blend mode out of range");
    kivo_check(preset->effect <= TransitionOverlayEffectPress, "TransitionOverlay: effect out of range");
    overlay->preset = *preset;
    if (preset->type == TransitionOverlayTypeMask) {
        // A mask needs its file path. The animation is loaded here but stays stopped until start.
        kivo_check(preset->mask.file_path);
        (void)anim_image_set_source(overlay->mask, preset->mask.file_path); // placeholder when missing
        anim_image_set_loop(overlay->mask, false);
        anim_image_stop(overlay->mask);
    } else {
        widget_set_background_color(widget_from_obj(overlay->color), preset->mask.color);
    }
}

void transition_overlay_set_pressed_widget(TransitionOverlay* overlay, Widget* widget) {
    kivo_check(overlay);
    // A null widget is accepted and turns the press effect off for anything but the snapshot.
    overlay->press_widget = widget;
}

void transition_overlay_show(TransitionOverlay* overlay) {
    kivo_check(overlay);
    // Ends any transition still running before capturing, so leftover animations do not carry over
    // into the new one.
    reset(overlay);
    snap_image_capture_display(overlay->snap);
    gfx_obj_clear_flag(snap_obj(overlay), GfxObjFlagHidden);
    // Only the frozen picture shows until start. The colour box and mask stay hidden.
    gfx_obj_add_flag(overlay->color, GfxObjFlagHidden);
    gfx_obj_add_flag(&overlay->mask->widget.base, GfxObjFlagHidden);
    gfx_obj_clear_flag(obj_of(overlay), GfxObjFlagHidden);
}

void transition_overlay_start(TransitionOverlay* overlay) {
    kivo_check(overlay);
    // A hidden overlay was either never shown or has already finished its last run.
    if (gfx_obj_has_flag(obj_of(overlay), GfxObjFlagHidden)) {
        return;
    }
    const TransitionOverlayPreset& preset = overlay->preset;
    const GfxBlendMode blend = to_gfx(preset.blend_mode);
    if (preset.type == TransitionOverlayTypeColor) {
        gfx_obj_set_style_blend_mode(overlay->color, blend, GfxPartMain);
        // The colour starts fully transparent, and color_step raises its opacity.
        gfx_obj_set_style_opa(overlay->color, GFX_OPA_TRANSP, GfxPartMain);
        gfx_obj_clear_flag(overlay->color, GfxObjFlagHidden);
        run_progress(overlay, color_step, GFX_OPA_COVER, GfxAnimPathEaseInOut);
    } else {
        // Normal blending is allowed for colour presets but fatal for a mask.
        kivo_check(preset.blend_mode != TransitionOverlayBlendModeNormal,
                   "TransitionOverlay: a mask needs multiply or add blending");
        gfx_obj_set_style_blend_mode(&overlay->mask->widget.base, blend, GfxPartMain);
        anim_image_start(overlay->mask);
        gfx_obj_clear_flag(&overlay->mask->widget.base, GfxObjFlagHidden);
        run_progress(overlay, mask_step, 1, GfxAnimPathLinear);
    }
    // Both presses last in_ms each way, whatever out_ms is, so they need not end with the
    // progress.
    if (preset.effect == TransitionOverlayEffectPress) {
        press(snap_obj(overlay), preset.timings.in_ms);
        if (overlay->press_widget != nullptr) {
            press(&overlay->press_widget->base, preset.timings.in_ms);
        }
    }
}
