// SPDX-License-Identifier: Apache-2.0
#pragma once

// AnimTitleCard: an icon animation and a title in a row, centred, over a decorative wave animation that
// plays once on request while the icon and the title bounce with it. Under the graphics library's lock;
// a null card, path or title is fatal.

#include "anim_image.h"

#define ANIM_TITLE_CARD_WAVE_PATH "/ext/apps_assets/gui/animations/wave_invitation_72x16.anim"

struct AnimTitleCard {
    Widget widget;
    AnimImage* background_anim_image; // the wave: ignores the layout, additive, hidden while idle
    AnimImage* icon_anim_image;
    GfxObj* title_label;
    uint32_t background_anim_frame_idx; // the next row of the bounce table
};

// "widget-anim-title-card": derived from "widget", 100 % × 100 %.
extern const GfxObjClass anim_title_card_class;

AnimTitleCard* anim_title_card_alloc(Widget* parent);
void anim_title_card_free(AnimTitleCard* card);
Widget* anim_title_card_get_base(AnimTitleCard* card);
// Loads the icon animation and stops it (a still picture until run_icon_anim).
void anim_title_card_set_icon(AnimTitleCard* card, const char* file_path);
void anim_title_card_set_title(AnimTitleCard* card, const char* title);
// Shows the wave and plays it once from its first frame, bouncing the icon and the title.
void anim_title_card_run_background_anim(AnimTitleCard* card);
// Plays the icon frames start .. stop once.
void anim_title_card_run_icon_anim(AnimTitleCard* card, uint32_t start, uint32_t stop);
