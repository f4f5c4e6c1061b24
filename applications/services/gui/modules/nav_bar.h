// SPDX-License-Identifier: Apache-2.0
#pragma once

// NavBar: a row (column gap 3) of a header image, a header text and breadcrumbs of the locations pushed, in
// the theme's small font, grey (#777777) with the last location in white: ">  SETUP  >  TIMER". Each part
// is hidden until used; the breadcrumbs are hidden again when no location is left.
//
// Under the GUI lock. A null bar or name and a pop without a location are fatal.

#include "widget.h"

struct NavBar;

extern const GfxObjClass nav_bar_class; // "widget-nav-bar", 100 % × content

NavBar* nav_bar_alloc(Widget* parent);
void nav_bar_free(NavBar* bar);
Widget* nav_bar_get_base(NavBar* bar);

// path: a ".bin" image; null hides the image.
void nav_bar_set_header_image(NavBar* bar, const char* path);
// null hides the text.
void nav_bar_set_header_text(NavBar* bar, const char* text);
// The bar keeps its own copy of the name.
void nav_bar_push_location(NavBar* bar, const char* name);
void nav_bar_pop_location(NavBar* bar);
