// SPDX-License-Identifier: Apache-2.0
#pragma once

// The graphics library: everything in one include.

#include "graphics/anim.h"
#include "graphics/bar.h"
#include "graphics/canvas.h"
#include "graphics/color.h"
#include "graphics/core.h"
#include "graphics/display.h"
#include "graphics/font.h"
#include "graphics/fs.h"
#include "graphics/group.h"
#include "graphics/image.h"
#include "graphics/image_dsc.h"
#include "graphics/label.h"
#include "graphics/obj.h"
#include "graphics/qrcode.h"
#include "graphics/style.h"
#include "graphics/timer.h"
#include "graphics/types.h"
