// SPDX-License-Identifier: Apache-2.0
#pragma once

// The gallery's pages of the status timer's widgets (applications/main/vorn/widgets), each on both
// displays, with the asset pack's pictures. graphics_gallery.cpp lists them in its pages.

#include "gui_test_fixture.h"

namespace gallery {

void build_vorn_overview(gui_test::Rig& rig);
void build_vorn_timer(gui_test::Rig& rig);
void build_vorn_progress(gui_test::Rig& rig);

} // namespace gallery
