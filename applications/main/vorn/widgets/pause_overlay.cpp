// SPDX-License-Identifier: Apache-2.0
#include "pause_overlay.h"

#include "widgets_i.h"

#include "core/check.h"
#include "graphics/anim.h"
#include "graphics/label.h"

namespace {

// Used at full strength on the captured picture.
constexpr uint8_t kBlur = 255;
constexpr uint8_t kDim = 160;
// Each half of the blink, fading out and back in, lasts this long.
constexpr uint32_t kBlinkMs = 666;
// The blink starts 416 ms after a show. That is the slide's 83 ms delay plus its 333 ms.
constexpr int32_t kBlinkDelayMs = 416;
constexpr uint32_t kSlideMs = 333;
constexpr int32_t kSlideDelayMs = 83;
// The slide goes from kSlideFrom to kRowY, a 3 px move down to the row's resting offset.
constexpr GfxCoord kSlideFrom = -4;
constexpr GfxCoord kRowY = -1;
constexpr uint32_t kFadeOutMs = 200;

PauseOverlay* from_obj(GfxObj* obj) {
    return reinterpret_cast<PauseOverlay*>(obj);
}

GfxObj* obj_of(PauseOverlay* overlay) {
    return &overlay->widget.base;
}

// Creates the parts in this order: snapshot, then the row, then the mask. The additive mask
// therefore comes after the picture and sign it lightens.
void pause_overlay_constructor(const GfxObjClass*, GfxObj* obj) {
    PauseOverlay* overlay = from_obj(obj);
    overlay->snap = snap_image_alloc(&overlay->widget);
    snap_image_set_effect(overlay->snap, SnapImageEffectBlur, kBlur);
    snap_image_set_effect(overlay->snap, SnapImageEffectDim, kDim);

    overlay->layout = vorn_widgets::plain_alloc(obj);
    gfx_obj_set_flex_flow(overlay->layout, GfxFlexFlowRow);
    gfx_obj_set_flex_align(overlay->layout, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_set_style_pad_column(overlay->layout, 4, GfxPartMain);
    gfx_obj_align(overlay->layout, GfxAlignCenter, 0, kRowY);
    overlay->pause_img = image_alloc(widget_from_obj(overlay->layout));
    (void)image_set_source(overlay->pause_img, PAUSE_OVERLAY_IMAGE_PATH); // the placeholder until it exists
    GfxObj* text = gfx_label_create(overlay->layout);
    gfx_label_set_text(text, "PAUSED");
    gfx_obj_set_style_text_color(text, gfx_color_white(), GfxPartMain);

    overlay->mask = anim_image_alloc(&overlay->widget);
    widget_set_blend_mode(&overlay->mask->widget, WidgetBlendModeAdditive);
    (void)anim_image_set_source(overlay->mask, PAUSE_OVERLAY_MASK_PATH);
    // Loop off and stopped, so the sweep plays once and only when pause_overlay_show rewinds and
    // starts it.
    anim_image_set_loop(overlay->mask, false);
    anim_image_stop(overlay->mask);

    // Starts hidden; only pause_overlay_show unhides it.
    gfx_obj_add_flag(obj, GfxObjFlagHidden);
}

// Ends the fade on the overlay, the slide on the row and the blink on the image. This keeps a new
// show or hide from running alongside an earlier one. The image is reset to full opacity because a
// blink cut off midway leaves it partly transparent.
void stop_animations(PauseOverlay* overlay) {
    (void)gfx_anim_delete(obj_of(overlay), nullptr);
    (void)gfx_anim_delete(overlay->layout, nullptr);
    (void)gfx_anim_delete(overlay->pause_img->image, nullptr);
    gfx_obj_set_style_image_opa(overlay->pause_img->image, GFX_OPA_COVER, GfxPartMain);
}

// The var is the pause image's object; the value is the opacity to set.
void blink_image_opa(void* var, int32_t value) {
    gfx_obj_set_style_image_opa(static_cast<GfxObj*>(var), static_cast<GfxOpa>(value), GfxPartMain);
}

// Waits 416 ms, then fades the pause sign out and back in over 666 ms each, repeating without end
// until stop_animations.
void start_blink(PauseOverlay* overlay) {
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, overlay->pause_img->image);
    gfx_anim_set_exec_cb(&anim, blink_image_opa);
    gfx_anim_set_values(&anim, GFX_OPA_COVER, GFX_OPA_TRANSP);
    gfx_anim_set_duration(&anim, kBlinkMs);
    gfx_anim_set_playback_duration(&anim, kBlinkMs);
    gfx_anim_set_delay(&anim, kBlinkDelayMs);
    gfx_anim_set_repeat_count(&anim, GFX_ANIM_REPEAT_INFINITE);
    gfx_anim_set_path(&anim, GfxAnimPathEaseInOut);
    (void)gfx_anim_start(&anim);
}

// Runs when the slide's delay ends, so the row appears only once it is at its starting offset.
void slide_started(GfxAnim* anim) {
    gfx_obj_clear_flag(static_cast<GfxObj*>(anim->var), GfxObjFlagHidden);
}

// Hides the row first so it is not seen at its old place during the 83 ms delay.
void start_slide(PauseOverlay* overlay) {
    gfx_obj_add_flag(overlay->layout, GfxObjFlagHidden);
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, overlay->layout);
    gfx_anim_set_exec_cb(&anim, gfx_anim_exec_y);
    gfx_anim_set_values(&anim, kSlideFrom, kRowY);
    gfx_anim_set_duration(&anim, kSlideMs);
    gfx_anim_set_delay(&anim, kSlideDelayMs);
    // This curve carries the row past its resting offset before it settles there. The pause test
    // checks the overshoot.
    gfx_anim_set_bezier(&anim, 614, 0, 307, 3072);
    gfx_anim_set_start_cb(&anim, slide_started);
    (void)gfx_anim_start(&anim);
}

// Hides the overlay once it is fully transparent. Its opacity stays at zero, which is why a show
// resets it.
void fade_out_done(GfxAnim* anim) {
    gfx_obj_add_flag(static_cast<GfxObj*>(anim->var), GfxObjFlagHidden);
}

// Fades the whole overlay, snapshot and mask included, from full to no opacity over 200 ms.
void fade_out(PauseOverlay* overlay) {
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, obj_of(overlay));
    gfx_anim_set_exec_cb(&anim, gfx_anim_exec_opa);
    gfx_anim_set_values(&anim, GFX_OPA_COVER, GFX_OPA_TRANSP);
    gfx_anim_set_duration(&anim, kFadeOutMs);
    gfx_anim_set_path(&anim, GfxAnimPathEaseInOut);
    gfx_anim_set_ready_cb(&anim, fade_out_done);
    (void)gfx_anim_start(&anim);
}

} // namespace

const GfxObjClass pause_overlay_class = {
    .base_class = &widget_class,
    .constructor = pause_overlay_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-pause-overlay",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(PauseOverlay),
    .draw_main = nullptr,
    .content_size = nullptr,
};

PauseOverlay* pause_overlay_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&pause_overlay_class, &parent->base));
}

void pause_overlay_free(PauseOverlay* overlay) {
    kivo_check(overlay);
    gfx_obj_delete(obj_of(overlay));
}

Widget* pause_overlay_get_base(PauseOverlay* overlay) {
    kivo_check(overlay);
    return &overlay->widget;
}

// Always stops running animations first. A hide then only fades. A show captures the display while
// the overlay is still hidden, unless it is already shown. It then restores full opacity after a
// previous fade-out and replays the sweep from its first frame.
void pause_overlay_show(PauseOverlay* overlay, bool show) {
    kivo_check(overlay);
    stop_animations(overlay);
    if (!show) {
        fade_out(overlay);
        return;
    }
    snap_image_capture_display(overlay->snap);
    start_blink(overlay);
    start_slide(overlay);
    gfx_obj_set_style_opa(obj_of(overlay), GFX_OPA_COVER, GfxPartMain);
    anim_image_rewind(overlay->mask);
    anim_image_start(overlay->mask);
    gfx_obj_clear_flag(obj_of(overlay), GfxObjFlagHidden);
}
