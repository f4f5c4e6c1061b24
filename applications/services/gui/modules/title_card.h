// SPDX-License-Identifier: Apache-2.0
#pragma once

// TitleCard: an icon and a white title in a row, centred, as the display's theme styles title cards. Under
// the GUI lock; a null card, path or title is fatal.

#include "image.h"

struct TitleCard {
    Widget widget;
    Image* icon;
    GfxObj* title_label;
};

extern const GfxObjClass title_card_class; // "widget-title-card", 100 % × 100 %

TitleCard* title_card_alloc(Widget* parent);
void title_card_free(TitleCard* card);
Widget* title_card_get_base(TitleCard* card);
// A ".bin" image; a file that cannot be read shows the load-error placeholder.
void title_card_set_icon(TitleCard* card, const char* path);
void title_card_set_title(TitleCard* card, const char* text);
