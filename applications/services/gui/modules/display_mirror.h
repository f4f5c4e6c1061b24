// SPDX-License-Identifier: Apache-2.0
#pragma once

// DisplayMirror: the front display's picture on another display, each pixel drawn as 2 × 2 (144 × 32, no
// smoothing), centred in the widget ("widget-display-mirror", full width, as high as the picture). It shows
// the front display's frame buffer itself and draws it again on every second refresh of the front display,
// and 20 ms after an odd one when no other followed (the front refreshes only when it changed, so its last
// change is never left out).
// It holds the record "gui".
//
// Under the GUI lock. A null mirror is fatal.

#include "widget.h"

struct DisplayMirror;

extern const GfxObjClass display_mirror_class; // "widget-display-mirror", 100 % × content

// Takes the record "gui" without waiting (the caller holds the GUI lock, so the GUI exists); a system
// without it is fatal.
DisplayMirror* display_mirror_alloc(Widget* parent);
void display_mirror_free(DisplayMirror* mirror);
Widget* display_mirror_get_base(DisplayMirror* mirror);
