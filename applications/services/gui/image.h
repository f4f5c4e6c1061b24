// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image: a widget showing a still picture, a ".bin" file read through the graphics library's file system
// (plain storage paths such as "/ext/apps_assets/<app>/images/name_39x16.bin"). A file that cannot be read
// shows the load-error placeholder. Under the graphics library's lock; a null image or path is fatal.

#include "widget.h"

struct Image {
    Widget widget;
    GfxObj* image; // the graphics image child
};

// "widget-image": derived from "widget", as large as its picture.
extern const GfxObjClass image_class;

Image* image_alloc(Widget* parent);
void image_free(Image* image);
Widget* image_get_base(Image* image);
// Clears the source and loads the file anew (so a changed file is read again). False when the file's
// header cannot be read or is invalid: the placeholder is shown then.
bool image_set_source(Image* image, const char* file_path);
