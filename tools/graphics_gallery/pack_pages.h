// SPDX-License-Identifier: Apache-2.0
#pragma once

// The gallery's contact sheet of the asset pack (tools/assetpack): its icons, images and a frame of its
// main animations, read from a card that holds the built pack. graphics_gallery.cpp lists the pages.

#include "gui_test_fixture.h"

namespace gallery {

void build_pack_icons(gui_test::Rig& rig);
void build_pack_start(gui_test::Rig& rig);
void build_pack_status(gui_test::Rig& rig);

} // namespace gallery
