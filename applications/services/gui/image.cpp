// SPDX-License-Identifier: Apache-2.0
#include "image.h"

#include "placeholder_image.h"

#include "core/check.h"
#include "graphics/image.h"

namespace {

// Runs inside gfx_obj_class_create; it creates the graphics image child, centred and without a
// source until image_set_source is called.
void image_constructor(const GfxObjClass*, GfxObj* obj) {
    Image* image = reinterpret_cast<Image*>(obj);
    image->image = gfx_image_create(obj);
    gfx_obj_center(image->image);
}

} // namespace

const GfxObjClass image_class = {
    .base_class = &widget_class,
    .constructor = image_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-image",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(Image),
    .draw_main = nullptr,
    .content_size = nullptr,
};

Image* image_alloc(Widget* parent) {
    kivo_check(parent);
    // image_class has instance_size sizeof(Image), so the created object has room for the whole
    // struct and can be cast to Image.
    return reinterpret_cast<Image*>(gfx_obj_class_create(&image_class, &parent->base));
}

void image_free(Image* image) {
    kivo_check(image);
    gfx_obj_delete(&image->widget.base);
}

Widget* image_get_base(Image* image) {
    kivo_check(image);
    return &image->widget;
}

bool image_set_source(Image* image, const char* file_path) {
    kivo_check(image);
    kivo_check(file_path);
    // Clearing first makes a path equal to the current one load again instead of being kept as the
    // same source.
    gfx_image_clear_src(image->image);
    if (gfx_image_set_src_path(image->image, file_path)) {
        return true;
    }
    // When the path fails, the placeholder picture is set and false is returned.
    gfx_image_set_src_dsc(image->image, &placeholder_image_dsc);
    return false;
}
