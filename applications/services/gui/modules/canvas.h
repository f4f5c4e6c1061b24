// SPDX-License-Identifier: Apache-2.0
#pragma once

// Canvas: a picture of width × height pixels (RGB888, black at first) that the program draws into with a
// fill colour, a line colour and a line width (white, white and 1 at first, both colours opaque).
//
// Drawing between canvas_draw_begin and canvas_draw_end is collected and drawn at the outermost end as one
// batch, so a frame never shows half of it; begin and end nest. Outside them each call draws at once.
// Coordinates are canvas pixels; whatever lies outside the canvas is cut off.
//
// Under the GUI lock. A null canvas, a size of 0 and an end without a begin are fatal.

#include "widget.h"

#include <stdint.h>

struct Canvas;

extern const GfxObjClass canvas_view_class; // "widget-canvas", content × content

Canvas* canvas_alloc(Widget* parent, uint16_t width, uint16_t height);
void canvas_free(Canvas* canvas);
Widget* canvas_get_base(Canvas* canvas);

void canvas_draw_begin(Canvas* canvas);
void canvas_draw_end(Canvas* canvas);

// Every pixel black.
void canvas_clear(Canvas* canvas);
// Colours from r, g, b with the opacity a.
void canvas_set_fill_color(Canvas* canvas, Color color);
void canvas_set_line_color(Canvas* canvas, Color color);
void canvas_set_line_width(Canvas* canvas, uint16_t width);
// Every pixel in the fill colour.
void canvas_fill(Canvas* canvas);
// One pixel in color; outside the canvas nothing happens.
void canvas_draw_pixel(Canvas* canvas, int32_t x, int32_t y, Color color);
// A line in the line colour and width, both ends included.
void canvas_draw_line(Canvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// fill: the box in the fill colour; otherwise its outline in the line colour and width.
void canvas_draw_rect(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, bool fill);
