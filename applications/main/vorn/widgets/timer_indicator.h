// SPDX-License-Identifier: Apache-2.0
#pragma once

// TimerIndicator: the phase word on the front display ("work" or "rest", narrow or wide), an animation per
// state. When a wide Work (an open-ended phase) turns into a narrow one, a transition plays while the widget
// narrows from 70 to 40 px; the narrow Work animation follows it.
//
// Under the GUI lock. A null indicator, parent or sources and a state above TimerIndicatorStateRestBig are
// fatal.

#include "anim_image.h"

#include <stdint.h>

enum TimerIndicatorState : uint8_t {
    TimerIndicatorStateWork = 0,
    TimerIndicatorStateRest = 1,
    TimerIndicatorStateWorkBig = 2,
    TimerIndicatorStateRestBig = 3,
    TimerIndicatorStateMax = 4, // no state yet
};

enum TimerIndicatorTransition : uint8_t {
    TimerIndicatorTransitionOffToSimple = 0,
    TimerIndicatorTransitionMax = 1,
};

// Animation file paths; the widget keeps the pointers, so they must outlive it (constant strings).
struct TimerIndicatorAnimSources {
    const char* states[TimerIndicatorStateMax];
    const char* transitions[TimerIndicatorTransitionMax];
};

// How a transition resizes the widget.
struct TimerTransitionPreset {
    int32_t start_width; // px
    int32_t end_width;   // px
    uint32_t duration_ms;
};

struct TimerIndicator {
    AnimImage anim_image;
    TimerIndicatorAnimSources sources;
    TimerIndicatorState state; // TimerIndicatorStateMax until the first state is set
};

// "widget-timer-indicator": derived from "widget-anim-image", content × content.
extern const GfxObjClass timer_indicator_class;

TimerIndicator* timer_indicator_alloc(Widget* parent);
void timer_indicator_free(TimerIndicator* indicator);
Widget* timer_indicator_get_base(TimerIndicator* indicator);
// Copies the table of paths (not the texts).
void timer_indicator_set_anim_sources(TimerIndicator* indicator, const TimerIndicatorAnimSources* sources);
// Shows the state's animation in a loop (after the transition from WorkBig to Work); the same state again
// changes nothing.
void timer_indicator_set_state(TimerIndicator* indicator, TimerIndicatorState state);
AnimImage* timer_indicator_get_anim_image(TimerIndicator* indicator);
