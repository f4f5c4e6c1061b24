// SPDX-License-Identifier: Apache-2.0
#pragma once

// AudioStatusIndicator: the sound symbol of the status bar, on or off. Under the GUI lock; a null parent
// or indicator is fatal.

#include "image.h"
#include "widget.h"

struct AudioStatusIndicator {
    Widget widget;
    Image* sound_on;
    Image* sound_off;
};

extern const GfxObjClass audio_status_indicator_class; // "widget-audio-status-indicator", 100 % × content

AudioStatusIndicator* audio_status_indicator_alloc(Widget* parent);
Widget* audio_status_indicator_get_base(AudioStatusIndicator* indicator);
// Exactly one picture shows: sound on for a volume above 0, sound off otherwise.
void audio_status_indicator_set_volume(AudioStatusIndicator* indicator, float volume);
