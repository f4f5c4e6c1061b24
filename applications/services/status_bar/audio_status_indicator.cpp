// SPDX-License-Identifier: Apache-2.0
#include "audio_status_indicator.h"

#include "status_bar_images.h"

#include "core/check.h"

namespace {

// Creates an image centred in its parent; the result of image_set_source is ignored.
Image* centred_image(Widget* parent, const char* path) {
    Image* image = image_alloc(parent);
    widget_set_align(image_get_base(image), AlignCenter);
    (void)image_set_source(image, path); // a missing file shows the placeholder
    return image;
}

// Both images are built at construction time with the sound-off one hidden, so the indicator
// starts out showing sound on.
void constructor(const GfxObjClass*, GfxObj* obj) {
    auto* indicator = reinterpret_cast<AudioStatusIndicator*>(obj);
    indicator->sound_on = centred_image(&indicator->widget, STATUS_BAR_IMAGE_SOUND_ON);
    indicator->sound_off = centred_image(&indicator->widget, STATUS_BAR_IMAGE_SOUND_OFF);
    widget_set_visible(image_get_base(indicator->sound_off), false);
}

} // namespace

// The indicator takes the full width of its parent and sizes its height to its content.
const GfxObjClass audio_status_indicator_class = {
    .base_class = &widget_class,
    .constructor = constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-audio-status-indicator",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(AudioStatusIndicator),
    .draw_main = nullptr,
    .content_size = nullptr,
};

AudioStatusIndicator* audio_status_indicator_alloc(Widget* parent) {
    kivo_check(parent);
    return reinterpret_cast<AudioStatusIndicator*>(
        gfx_obj_class_create(&audio_status_indicator_class, &parent->base));
}

Widget* audio_status_indicator_get_base(AudioStatusIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->widget;
}

// Exactly one image is visible after each call. Any volume above zero shows sound on. Zero,
// negative values and NaN all fail the comparison and show sound off.
void audio_status_indicator_set_volume(AudioStatusIndicator* indicator, float volume) {
    kivo_check(indicator);
    const bool on = volume > 0.0f;
    widget_set_visible(image_get_base(indicator->sound_on), on);
    widget_set_visible(image_get_base(indicator->sound_off), !on);
}
