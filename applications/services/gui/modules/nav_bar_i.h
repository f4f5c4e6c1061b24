// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "nav_bar.h"

#include <stdint.h>

struct NavBar {
    Widget widget;
    GfxObj* header_image;
    GfxObj* header_label;
    GfxObj* breadcrumbs;
    char** locations; // own copies, oldest first
    uint32_t location_count, location_capacity;
};
