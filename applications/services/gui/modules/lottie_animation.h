// SPDX-License-Identifier: Apache-2.0
#pragma once

// LottieAnimation: a view showing a Lottie animation. A canvas of the animation's size, fed by a task of
// the Lottie service ("lottie"): each frame the service renders is copied into the view's own buffer
// (ARGB8888, premultiplied alpha) and the canvas is redrawn. The copy happens in the service's thread,
// which takes the graphics lock for it waiting at most LOTTIE_ANIMATION_LOCK_TIMEOUT ticks; a frame that
// finds the lock held longer is skipped, so a busy GUI never holds up the service (and a view call made
// under the lock, which waits for the service, never dead-locks with a frame).
//
// Like every view: alloc, free and the setters run under the graphics library's lock, in a thread (they
// wait for the Lottie service). The view holds the record "lottie" while it lives. A null view, parent,
// path or slot text is fatal.

#include "widget.h"

#include "lottie_service.h"

#include <stdint.h>

#define LOTTIE_ANIMATION_LOCK_TIMEOUT 16 // ticks

struct LottieAnimation {
    Widget widget;
    GfxObj* canvas; // the graphics canvas child
    // Records
    LottieService* lottie;
    // State
    LottieServiceTask* task;
    LottieServiceTaskInfo info; // of the source shown; zero before the first
    uint8_t* canvas_buf;        // info.canvas_buf_size bytes, null before the first source
};

// "widget-lottie": derived from "widget", as large as its canvas (0 × 0 before a source).
extern const GfxObjClass lottie_animation_class;

LottieAnimation* lottie_animation_alloc(Widget* parent);
// Stops the animation (no frame arrives after this) and deletes the view.
void lottie_animation_free(LottieAnimation* anim);
Widget* lottie_animation_get_base(LottieAnimation* anim);

// Plays the animation file at `path` in a loop: sets the task's source, reads its canvas size, gives the
// canvas a buffer of that size and starts the task. False at the first failure (a file the service cannot
// play, logged by it); the view then shows nothing.
bool lottie_animation_set_source(LottieAnimation* anim, const char* path);
// Passes slot values to the task (see lottie_service_task_override_slot); the change shows at once.
bool lottie_animation_override_slot(LottieAnimation* anim, const char* slot);
