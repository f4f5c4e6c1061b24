// SPDX-License-Identifier: Apache-2.0
#pragma once

// Classes of views whose widgets are built elsewhere (the settings screens' slider and status views, the
// status timer's timer label and timer card). Each widget derives its own class from one of these (or uses
// its name), and the display themes style it and the parts named here by these class names:
//
//   "widget-slider-view"         the view; its image (an "image" or "widget-image" child), its bar (a "bar"
//                                child, back display) and its text container:
//   "widget-slider-view-text"      the row of arrows and value
//   "widget-status-view"         the view; its icon (any other child) and:
//   "widget-status-view-header"    the header label
//   "widget-status-view-text"      the additional text label
//   "widget-timer-label"         content × content
//   "widget-timer-card"          100 % × content
//
// The label classes derive from the graphics label; the others from "widget".

#include "widget.h"

extern const GfxObjClass slider_view_class;
extern const GfxObjClass slider_view_text_class;
extern const GfxObjClass status_view_class;
extern const GfxObjClass status_view_header_class;
extern const GfxObjClass status_view_text_class;
extern const GfxObjClass timer_label_class;
extern const GfxObjClass timer_card_class;
