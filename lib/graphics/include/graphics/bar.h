// SPDX-License-Identifier: Apache-2.0
#pragma once

// Bar: a horizontal track (main part) and an indicator (GfxPartIndicator) filled from the left over the
// value's share of the range, inside the track's padding. Under the library lock.

#include <stdint.h>

#include "graphics/obj.h"

extern const GfxObjClass gfx_bar_class; // "bar", 100 × 10 px

GfxObj* gfx_bar_create(GfxObj* parent);
// min < max; the value is clamped into the new range.
void gfx_bar_set_range(GfxObj* bar, int32_t min, int32_t max);
// Clamped into the range.
void gfx_bar_set_value(GfxObj* bar, int32_t value);
int32_t gfx_bar_get_value(const GfxObj* bar);
int32_t gfx_bar_get_min_value(const GfxObj* bar);
int32_t gfx_bar_get_max_value(const GfxObj* bar);
