// SPDX-License-Identifier: Apache-2.0
#pragma once

// DisplayMirror: the front display's picture on another display, each pixel drawn as 2 × 2 (144 × 32, no
// smoothing), centred in the widget ("widget-display-mirror", full width, as high as the picture). It shows
// the front display's frame buffer itself and draws it again on every second refresh of the front display.
// It holds the record "gui".
//
// Under the GUI lock. A null mirror is fatal.

#include "widget.h"

struct DisplayMirror;

extern const GfxObjClass display_mirror_class; // "widget-display-mirror", 100 % × content

void display_mirror_free(DisplayMirror* mirror);
Widget* display_mirror_get_base(DisplayMirror* mirror);
