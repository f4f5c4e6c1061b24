// SPDX-License-Identifier: Apache-2.0
#pragma once

// TransitionOverlay: the change from one front screen to the next. Shown, it freezes the current picture on
// top while the application builds the next screen underneath; started, it covers the frozen picture with a
// colour or a mask animation, drops the picture at the turning point and uncovers the new screen. A press
// effect also nudges the frozen picture and the pressed widget down and back. Hidden at creation.
//
// Under the GUI lock. A null overlay, parent or preset, an enumeration value out of range and a mask preset
// with normal blending (when started) are fatal.

#include "anim_image.h"
#include "snap_image.h"

#include <stdint.h>

enum TransitionOverlayType : uint8_t {
    TransitionOverlayTypeColor = 0,
    TransitionOverlayTypeMask = 1,
};

enum TransitionOverlayBlendMode : uint8_t {
    TransitionOverlayBlendModeNormal = 0,
    TransitionOverlayBlendModeMultiply = 1,
    TransitionOverlayBlendModeAdd = 2,
};

enum TransitionOverlayEffect : uint8_t {
    TransitionOverlayEffectNone = 0,
    TransitionOverlayEffectPress = 1,
};

struct TransitionOverlayTimings {
    uint32_t in_ms;  // covering
    uint32_t out_ms; // uncovering
};

struct TransitionOverlayPreset {
    TransitionOverlayType type;
    TransitionOverlayBlendMode blend_mode;
    TransitionOverlayTimings timings;
    TransitionOverlayEffect effect;
    union {
        Color color;           // colour type
        const char* file_path; // mask type: the animation (kept as a pointer: a constant string)
    } mask;
};

struct TransitionOverlay {
    Widget widget;
    SnapImage* snap; // the picture frozen by show
    AnimImage* mask;
    GfxObj* color;        // full size, the colour preset's colour
    Widget* press_widget; // moved by the press effect; null for none
    TransitionOverlayPreset preset;
};

// "widget-transition-overlay": derived from "widget", 100 % × 100 %.
extern const GfxObjClass transition_overlay_class;

TransitionOverlay* transition_overlay_alloc(Widget* parent);
void transition_overlay_free(TransitionOverlay* overlay);
Widget* transition_overlay_get_base(TransitionOverlay* overlay);
// Copies the preset; a mask preset loads its animation (stopped).
void transition_overlay_set_preset(TransitionOverlay* overlay, const TransitionOverlayPreset* preset);
void transition_overlay_set_pressed_widget(TransitionOverlay* overlay, Widget* widget);
// Freezes the current picture on top (and ends a transition still running).
void transition_overlay_show(TransitionOverlay* overlay);
// Plays the preset from the frozen picture to the screen beneath; hides the overlay at the end. Does
// nothing unless the overlay is shown.
void transition_overlay_start(TransitionOverlay* overlay);
