// SPDX-License-Identifier: Apache-2.0
#include "timer_indicator.h"

#include "core/check.h"
#include "graphics/anim.h"

namespace {

// The only transition's resize: play_transition animates the widget width from 70 to 40 px over
// 666 ms while the one-shot transition animation plays.
constexpr TimerTransitionPreset kOffToSimple = {.start_width = 70, .end_width = 40, .duration_ms = 666};

// The class system creates this class's objects with the size of a TimerIndicator, so the object
// it returns can be read as one.
TimerIndicator* from_obj(GfxObj* obj) {
    return reinterpret_cast<TimerIndicator*>(obj);
}

GfxObj* obj_of(TimerIndicator* indicator) {
    return &indicator->anim_image.widget.base;
}

// Every state change without a transition ends here. A null path is fatal, so the sources must be
// set, with that state's entry filled, before the first set_state. The animation loops until the
// next change.
void play_state(TimerIndicator* indicator, TimerIndicatorState state) {
    const char* path = indicator->sources.states[state];
    kivo_check(path, "TimerIndicator: no animation for the state");
    (void)anim_image_set_source(&indicator->anim_image, path); // a missing file shows the placeholder
    anim_image_set_loop(&indicator->anim_image, true);
    anim_image_start(&indicator->anim_image);
}

// Ready callback of the width animation, run once the 70 to 40 px shrink completes. It starts the
// looping Work animation and returns the width to content size, so the widget no longer keeps the
// fixed 40 px the animation left behind.
void transition_done(GfxAnim* anim) {
    TimerIndicator* indicator = static_cast<TimerIndicator*>(anim->user_data);
    play_state(indicator, TimerIndicatorStateWork);
    widget_set_width_content(&indicator->anim_image.widget);
}

// Two things start together: the transition animation, played once without looping, and a separate
// width animation on the same object.
void play_transition(TimerIndicator* indicator, TimerIndicatorTransition transition,
                     const TimerTransitionPreset& preset) {
    const char* path = indicator->sources.transitions[transition];
    kivo_check(path, "TimerIndicator: no animation for the transition");
    (void)anim_image_set_source(&indicator->anim_image, path);
    anim_image_set_loop(&indicator->anim_image, false);
    anim_image_start(&indicator->anim_image);

    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, obj_of(indicator));
    gfx_anim_set_exec_cb(&anim, gfx_anim_exec_width);
    gfx_anim_set_values(&anim, preset.start_width, preset.end_width);
    gfx_anim_set_duration(&anim, preset.duration_ms);
    gfx_anim_set_bezier(&anim, 307, 0, 307, 1024);
    // transition_done receives the indicator back through user_data.
    gfx_anim_set_user_data(&anim, indicator);
    gfx_anim_set_ready_cb(&anim, transition_done);
    (void)gfx_anim_start(&anim);
}

// The state starts as TimerIndicatorStateMax, which no valid call can pass, so the first set_state
// never takes the early return and always plays something.
void timer_indicator_constructor(const GfxObjClass*, GfxObj* obj) {
    from_obj(obj)->state = TimerIndicatorStateMax;
}

} // namespace

const GfxObjClass timer_indicator_class = {
    .base_class = &anim_image_class,
    .constructor = timer_indicator_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-timer-indicator",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(TimerIndicator),
    .draw_main = nullptr,
    .content_size = nullptr,
};

TimerIndicator* timer_indicator_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&timer_indicator_class, &parent->base));
}

void timer_indicator_free(TimerIndicator* indicator) {
    kivo_check(indicator);
    gfx_obj_delete(obj_of(indicator));
}

Widget* timer_indicator_get_base(TimerIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->anim_image.widget;
}

void timer_indicator_set_anim_sources(TimerIndicator* indicator, const TimerIndicatorAnimSources* sources) {
    kivo_check(indicator);
    kivo_check(sources);
    indicator->sources = *sources;
}

void timer_indicator_set_state(TimerIndicator* indicator, TimerIndicatorState state) {
    kivo_check(indicator);
    kivo_check(state < TimerIndicatorStateMax, "TimerIndicator: state out of range");
    // Repeating the current state leaves a looping animation or a running transition untouched.
    if (state == indicator->state) {
        return;
    }
    // The old state is kept only to choose between a transition and a direct switch.
    const TimerIndicatorState previous = indicator->state;
    indicator->state = state;
    // A change during the transition ends it where it stands.
    if (gfx_anim_delete(obj_of(indicator), gfx_anim_exec_width)) {
        // Deleting the width animation leaves the width wherever the shrink stood, for example
        // somewhere between 70 and 40 px. Resetting it to content size keeps the next animation
        // from being clipped.
        widget_set_width_content(&indicator->anim_image.widget);
    }
    // Only WorkBig to Work gets a transition. Any other change, such as Rest to Work, WorkBig to
    // Rest, or the first state, switches straight to the new loop.
    if (previous == TimerIndicatorStateWorkBig && state == TimerIndicatorStateWork) {
        play_transition(indicator, TimerIndicatorTransitionOffToSimple, kOffToSimple);
    } else {
        play_state(indicator, state);
    }
}

AnimImage* timer_indicator_get_anim_image(TimerIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->anim_image;
}
