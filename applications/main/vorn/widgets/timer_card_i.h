// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "timer_card.h"

// A card mirroring `front` without the GUI service (tests and the gallery, which draw the displays
// themselves).
TimerCard* timer_card_alloc_for(Widget* parent, GfxDisplay* front);
