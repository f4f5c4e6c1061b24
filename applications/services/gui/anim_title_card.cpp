// SPDX-License-Identifier: Apache-2.0
#include "anim_title_card.h"

#include "core/check.h"
#include "graphics/color.h"
#include "graphics/label.h"
#include "graphics/style.h"

namespace {

// One row of the bounce table: the wave's frame callback runs at `frame`, moves the icon and the
// title to `offset`, and returns `next` so that the player calls it again at that frame.
struct BounceStep {
    uint32_t frame;  // the wave frame at which this step runs
    GfxCoord offset; // how far down the icon and the title sit from then on
    uint32_t next;   // the frame of the following step
};

// Each row's `next` equals the following row's `frame` (6, 8, 12, 24, 30), and the last row points
// back to frame 2. The callback picks its row by index, not by the frame the player reports, so
// the two must stay in step. The offsets end at 0 (frame 30), so the icon and the title come to
// rest when the wave ends.
constexpr BounceStep kBounce[] = {
    {2, 1, 6}, {6, 2, 8}, {8, 1, 12}, {12, 0, 24}, {24, 1, 30}, {30, 0, 2},
};
// The number of rows, used to wrap the row index back to 0 after the last row.
constexpr uint32_t kBounceSteps = sizeof(kBounce) / sizeof(kBounce[0]);
// This must equal kBounce[0].frame, because a run resets the row index to 0 and registers the
// callback at this frame.
constexpr uint32_t kBounceFirstFrame = 2;

AnimTitleCard* from_obj(GfxObj* obj) {
    return reinterpret_cast<AnimTitleCard*>(obj);
}

// Applies the row at background_anim_frame_idx and advances the index with wrap-around. For
// example, with index 3 the row is {12, 0, 24}: the offset becomes 0, the index becomes 4 and the
// next call comes at frame 24. After index 5 the index wraps to 0.
uint32_t bounce_callback(AnimImage*, void* context) {
    AnimTitleCard* card = static_cast<AnimTitleCard*>(context);
    const BounceStep& step = kBounce[card->background_anim_frame_idx];
    card->background_anim_frame_idx = (card->background_anim_frame_idx + 1) % kBounceSteps;
    gfx_obj_set_style_translate_y(&card->icon_anim_image->widget.base, step.offset, GfxPartMain);
    gfx_obj_set_style_translate_y(card->title_label, step.offset, GfxPartMain);
    return step.next;
}

// Runs after the wave's last frame, because the wave's range does not loop. The wave then stays
// hidden until anim_title_card_run_background_anim shows it again.
void wave_completed(AnimImage* anim, void*) {
    widget_set_visible(&anim->widget, false);
}

// The icon is created before the label, so it comes first in the centred row. The wave is created
// last and ignores the layout, so it takes no slot in the row.
void anim_title_card_constructor(const GfxObjClass*, GfxObj* obj) {
    AnimTitleCard* card = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    gfx_obj_set_flex_align(obj, GfxFlexAlignCenter, GfxFlexAlignCenter, GfxFlexAlignCenter);

    card->icon_anim_image = anim_image_alloc(reinterpret_cast<Widget*>(obj));
    card->title_label = gfx_label_create(obj);
    gfx_obj_set_style_text_color(card->title_label, gfx_color_white(), GfxPartMain);

    AnimImage* wave = anim_image_alloc(reinterpret_cast<Widget*>(obj));
    card->background_anim_image = wave;
    widget_set_ignore_layout(&wave->widget, true);
    widget_set_visible(&wave->widget, false);
    widget_set_blend_mode(&wave->widget, WidgetBlendModeAdditive);
    (void)anim_image_set_source(wave, ANIM_TITLE_CARD_WAVE_PATH); // a missing wave logs and shows nothing
    // set_source starts the whole file looping at once; stopping here keeps the wave still, with
    // its file closed, until a run is requested.
    anim_image_stop(wave);
    // Turning the loop off on the range that set_source installed lets the completed callback
    // fire. If the file failed to load, the player ignores these calls.
    anim_image_set_loop(wave, false);
    anim_image_set_frame_callback(wave, kBounceFirstFrame, bounce_callback, card);
    anim_image_set_completed_callback(wave, wave_completed, nullptr);
}

} // namespace

const GfxObjClass anim_title_card_class = {
    .base_class = &widget_class,
    .constructor = anim_title_card_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-anim-title-card",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(AnimTitleCard),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Creating through the class runs anim_title_card_constructor, which builds the icon, the label
// and the wave.
AnimTitleCard* anim_title_card_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&anim_title_card_class, &parent->base));
}

void anim_title_card_free(AnimTitleCard* card) {
    kivo_check(card);
    gfx_obj_delete(&card->widget.base);
}

Widget* anim_title_card_get_base(AnimTitleCard* card) {
    kivo_check(card);
    return &card->widget;
}

// set_source shows frame 0 at once; the stop that follows keeps it as a still picture.
void anim_title_card_set_icon(AnimTitleCard* card, const char* file_path) {
    kivo_check(card);
    kivo_check(file_path);
    (void)anim_image_set_source(card->icon_anim_image, file_path); // a bad file shows the placeholder
    anim_image_stop(card->icon_anim_image);
}

void anim_title_card_set_title(AnimTitleCard* card, const char* title) {
    kivo_check(card);
    kivo_check(title);
    gfx_label_set_text(card->title_label, title);
}

// Order matters here: the row index and the callback are reset first. The wave is then shown, and
// rewind makes the current range start over at the next step. Start then reopens the file and
// continues from there.
void anim_title_card_run_background_anim(AnimTitleCard* card) {
    kivo_check(card);
    AnimImage* wave = card->background_anim_image;
    card->background_anim_frame_idx = 0;
    // A run cut short left the callback waiting for a later row: start the table over too.
    anim_image_set_frame_callback(wave, kBounceFirstFrame, bounce_callback, card);
    widget_set_visible(&wave->widget, true);
    anim_image_rewind(wave);
    anim_image_start(wave);
}

// There is no loop and no wait_end, so the range replaces any playing range at once and shows
// `start` immediately. No completed callback is set on the icon.
void anim_title_card_run_icon_anim(AnimTitleCard* card, uint32_t start, uint32_t stop) {
    kivo_check(card);
    anim_image_set_range(card->icon_anim_image, start, stop, false, false);
}
