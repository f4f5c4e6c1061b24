// SPDX-License-Identifier: Apache-2.0
#pragma once

// The gallery's pages of the views (applications/services/gui/modules), one or two per view, each on both
// displays. graphics_gallery.cpp lists them in its pages.

#include "gui_test_fixture.h"

#include <string>

namespace gallery {

void build_var_item_list(gui_test::Rig& rig);
void build_var_item_list_edit(gui_test::Rig& rig);
void build_menu(gui_test::Rig& rig);
void build_submenu(gui_test::Rig& rig);
void build_nav_bar_label(gui_test::Rig& rig);
void build_countdown(gui_test::Rig& rig);
void build_progress_qr(gui_test::Rig& rig);
void build_still_title_card(gui_test::Rig& rig);
void build_canvas_view(gui_test::Rig& rig);
void build_display_mirror(gui_test::Rig& rig);

// Writes the files the view pages read (icons) under the card of state_dir.
void write_view_files(const std::string& state_dir);

} // namespace gallery
