// SPDX-License-Identifier: Apache-2.0
#pragma once

// PauseOverlay: covers the front display while the timer is paused: the picture of the moment blurred and
// dimmed, a blinking pause sign with "PAUSED" sliding in, and an additive light sweep over it all. Hidden
// at creation; hiding fades it out over 200 ms.
//
// Under the GUI lock. A null overlay or parent is fatal.

#include "anim_image.h"
#include "image.h"
#include "snap_image.h"

#define PAUSE_OVERLAY_IMAGE_PATH "/ext/apps_assets/vorn/images/pause_5x5.bin"
#define PAUSE_OVERLAY_MASK_PATH "/ext/apps_assets/vorn/animations/transition_pause_72x16.anim"

struct PauseOverlay {
    Widget widget;
    SnapImage* snap; // the display when shown, blurred and dimmed
    AnimImage* mask; // additive, plays once per show
    GfxObj* layout;  // row: the pause image and "PAUSED"
    Image* pause_img;
};

// "widget-pause-overlay": derived from "widget", 100 % × 100 %.
extern const GfxObjClass pause_overlay_class;

PauseOverlay* pause_overlay_alloc(Widget* parent);
void pause_overlay_free(PauseOverlay* overlay);
Widget* pause_overlay_get_base(PauseOverlay* overlay);
// Shows the overlay over a fresh capture of the display, or fades it out.
void pause_overlay_show(PauseOverlay* overlay, bool show);
