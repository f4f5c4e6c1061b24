// SPDX-License-Identifier: Apache-2.0
#include "progress_view.h"

#include "widgets_i.h"

#include "lvgl_addons/fonts.h"

#include "core/check.h"
#include "graphics/anim.h"
#include "graphics/label.h"

namespace {

// The bars are 4 px tall inside a 6 px row. The slider uses the full 6 px, so it stands above
// them.
constexpr GfxCoord kBarHeight = 4;
constexpr GfxCoord kRowHeight = 6;
constexpr uint32_t kNextColor = 0x6F6F6F;
// The rest bar's colour, and one end of the next bar's blink.
constexpr uint32_t kRestColor = 0x333333;
constexpr uint32_t kGrowMs = 500;
constexpr int32_t kGrowDelayMs = 500;
constexpr uint32_t kBlinkMs = 1000;
constexpr int32_t kBlinkDelayMs = 700;

ProgressView* from_obj(GfxObj* obj) {
    return reinterpret_cast<ProgressView*>(obj);
}

// The label for "DONE" and for the progress count.
GfxObj* white_label(GfxObj* parent, const char* text) {
    GfxObj* label = gfx_label_create(parent);
    gfx_label_set_text(label, text);
    gfx_obj_set_style_text_color(label, gfx_color_white(), GfxPartMain);
    return label;
}

// Starts at zero width. Later widths come from grow_step or, for the rest bar, from flex grow.
GfxObj* bar(GfxObj* parent, uint32_t rgb, GfxCoord height) {
    GfxObj* obj = vorn_widgets::plain_alloc(parent);
    gfx_obj_set_size(obj, 0, height);
    vorn_widgets::fill(obj, rgb);
    return obj;
}

// "DONE" takes all spare width, which pushes the tick and the count to the right edge.
void build_top_row(ProgressView* view, GfxObj* parent) {
    GfxObj* row = vorn_widgets::plain_alloc(parent);
    gfx_obj_set_size(row, gfx_pct(100), GFX_SIZE_CONTENT);
    gfx_obj_set_flex_flow(row, GfxFlexFlowRow);
    gfx_obj_set_flex_align(row, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_set_style_pad_column(row, 2, GfxPartMain);
    gfx_obj_set_flex_grow(white_label(row, "DONE"), 1);
    (void)image_set_source(image_alloc(widget_from_obj(row)),
                           PROGRESS_VIEW_TICK_PATH); // placeholder until present
    view->progress_label = white_label(row, "");
    gfx_obj_set_style_text_font(view->progress_label, &lv_font_somybmp_7, GfxPartMain);
    gfx_obj_set_style_margin_right(view->progress_label, -1, GfxPartMain);
}

// Children from left to right: done bar, a 1 px slider, next bar, then a rest bar that grows into
// whatever width is left.
void build_bar_row(ProgressView* view, GfxObj* parent) {
    GfxObj* row = vorn_widgets::plain_alloc(parent);
    gfx_obj_set_size(row, gfx_pct(100), kRowHeight);
    gfx_obj_set_flex_flow(row, GfxFlexFlowRow);
    gfx_obj_set_flex_align(row, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    view->bar_row = row;
    view->done_bar = bar(row, 0x910000, kBarHeight);
    gfx_obj_set_style_bg_grad_color(view->done_bar, gfx_color_make(255, 32, 32), GfxPartMain);
    gfx_obj_set_style_bg_grad_dir(view->done_bar, GfxGradDirHor, GfxPartMain);
    view->slider = bar(row, 0xFF7778, kRowHeight);
    gfx_obj_set_width(view->slider, 1);
    view->next_bar = bar(row, kNextColor, kBarHeight);
    gfx_obj_set_flex_grow(bar(row, kRestColor, kBarHeight), 1);
}

void progress_view_constructor(const GfxObjClass*, GfxObj* obj) {
    ProgressView* view = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowColumn);
    gfx_obj_set_style_pad_left(obj, 2, GfxPartMain);
    gfx_obj_set_style_pad_right(obj, 2, GfxPartMain);
    gfx_obj_set_style_pad_ver(obj, 1, GfxPartMain);
    gfx_obj_set_style_pad_row(obj, 1, GfxPartMain);
    build_top_row(view, obj);
    build_bar_row(view, obj);
}

// The value is the done edge's position. The done bar takes one pixel less, never below zero.
// While phases remain, the next bar gets 2·grow_end − done − grow_start. For a 60 px row, total 4
// and done 1, grow_end is 15 and grow_start is 0. At value 15 the done bar is 14 px and the next
// bar 16 px. Once all are done, grow_end equals the row width and the next bar is left alone.
void grow_step(void* var, int32_t value) {
    ProgressView* view = static_cast<ProgressView*>(var);
    const GfxCoord done_width = value - 1 > 0 ? value - 1 : 0;
    gfx_obj_set_width(view->done_bar, done_width);
    if (view->grow_end < view->row_width) {
        gfx_obj_set_width(view->next_bar, 2 * view->grow_end - done_width - view->grow_start);
    }
}

// Computes the done edge's end as done/total of the row width. The multiply is done in 64 bits so
// done × width cannot overflow. The start lies one phase's width earlier. For 60 px, done 2 and
// total 4, the edge grows from 15 to 30 after a 500 ms wait.
void start_grow(ProgressView* view, uint32_t done, uint32_t total) {
    const GfxCoord row_width = gfx_obj_get_content_width(view->bar_row);
    view->row_width = row_width;
    // No phases at all: nothing to divide the row by, so both bars stay empty.
    view->grow_end = total == 0 ? 0 : static_cast<GfxCoord>(static_cast<int64_t>(done) * row_width / total);
    view->grow_start =
        total == 0 ? 0 : view->grow_end - static_cast<GfxCoord>(row_width / static_cast<int64_t>(total));
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, view); // the view's object: its animations end with it
    gfx_anim_set_exec_cb(&anim, grow_step);
    gfx_anim_set_values(&anim, view->grow_start, view->grow_end);
    gfx_anim_set_duration(&anim, kGrowMs);
    gfx_anim_set_delay(&anim, kGrowDelayMs);
    // The curve's last value differs between phases remaining and all done.
    gfx_anim_set_bezier(&anim, 378, 0, 307, done < total ? 1822 : 1433);
    (void)gfx_anim_start(&anim);
}

// The var is the next bar. The value, 0..255, sets the mix between the rest and next colours.
void blink_step(void* var, int32_t value) {
    gfx_obj_set_style_bg_color(
        static_cast<GfxObj*>(var),
        gfx_color_mix(gfx_color_hex(kRestColor), gfx_color_hex(kNextColor), static_cast<uint8_t>(value)),
        GfxPartMain);
}

// After 700 ms, swings the next bar's colour over 1000 ms each way, repeating until the next
// progress update removes it.
void start_blink(ProgressView* view) {
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, view->next_bar);
    gfx_anim_set_exec_cb(&anim, blink_step);
    gfx_anim_set_values(&anim, 0, 255);
    gfx_anim_set_duration(&anim, kBlinkMs);
    gfx_anim_set_playback_duration(&anim, kBlinkMs);
    gfx_anim_set_delay(&anim, kBlinkDelayMs);
    gfx_anim_set_repeat_count(&anim, GFX_ANIM_REPEAT_INFINITE);
    gfx_anim_set_path(&anim, GfxAnimPathEaseInOut);
    (void)gfx_anim_start(&anim);
}

} // namespace

const GfxObjClass progress_view_class = {
    .base_class = &widget_class,
    .constructor = progress_view_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-progress-view",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(ProgressView),
    .draw_main = nullptr,
    .content_size = nullptr,
};

ProgressView* progress_view_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&progress_view_class, &parent->base));
}

void progress_view_free(ProgressView* view) {
    kivo_check(view);
    gfx_obj_delete(&view->widget.base);
}

Widget* progress_view_get_base(ProgressView* view) {
    kivo_check(view);
    return &view->widget;
}

// The text is updated and the layout refreshed before start_grow, so the bar row's content width
// it reads is current. Any earlier blink is removed by its callback. When all phases are done, the
// colour is fixed at mix level 0 instead of blinking again.
void progress_view_set_progress(ProgressView* view, uint32_t done, uint32_t total) {
    kivo_check(view);
    // done may equal total; 0 of 0 passes and shows empty bars.
    kivo_check(done <= total, "ProgressView: done above total");
    gfx_label_set_text_fmt(view->progress_label, "%lu/%lu", static_cast<unsigned long>(done),
                           static_cast<unsigned long>(total));
    gfx_obj_update_layout(&view->widget.base);
    start_grow(view, done, total);
    (void)gfx_anim_delete(view->next_bar, blink_step);
    if (done == total) {
        blink_step(view->next_bar, 0);
    } else {
        start_blink(view);
    }
}
