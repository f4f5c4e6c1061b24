// SPDX-License-Identifier: Apache-2.0
#pragma once

// The gallery's pages of the status timer's widgets (applications/main/vorn/widgets), each on both
// displays. graphics_gallery.cpp lists them in its pages.

#include "gui_test_fixture.h"

#include <string>

namespace gallery {

void build_vorn_overview(gui_test::Rig& rig);
void build_vorn_timer(gui_test::Rig& rig);
void build_vorn_progress(gui_test::Rig& rig);

// Writes the images and the bar animation the status timer pages read under the card of state_dir.
void write_vorn_files(const std::string& state_dir);

} // namespace gallery
