// SPDX-License-Identifier: Apache-2.0
#include "draw.h"
#include "image_obj_private.h"

namespace {

// Implements the image object class, which draws a GfxImageDsc inside its content box: either a
// descriptor the caller keeps, stored by pointer, or one loaded from a file, whose data block the
// object then owns and frees on replacement or destruction. Changing the source or scale
// invalidates the object and marks layout, because the content size is the source size times the
// integer scale; changing the alignment only invalidates. Drawing centres the scaled image in the
// content box for the centre alignment and otherwise maps the source over the whole box.
GfxImage* as_image(const GfxObj* obj) {
    kivo_check(obj != nullptr && gfx_obj_has_class(obj, &gfx_image_class), "gfx: not an image");
    return reinterpret_cast<GfxImage*>(const_cast<GfxObj*>(obj));
}

// Frees only a block loaded from a file; a caller's descriptor is never freed here.
void release_block(GfxImage* image) {
    if (image->block != nullptr) {
        kivo_free(image->block);
        image->block = nullptr;
    }
}

void source_changed(GfxImage* image) {
    gfx_obj_invalidate(&image->obj);
    gfx_obj_mark_layout(&image->obj);
}

void image_constructor(const GfxObjClass*, GfxObj* obj) {
    // Scale starts at 1 and images never scroll.
    reinterpret_cast<GfxImage*>(obj)->scale = 1;
    obj->flags &= (uint16_t)~GfxObjFlagScrollable;
}

void image_destructor(const GfxObjClass*, GfxObj* obj) {
    release_block(reinterpret_cast<GfxImage*>(obj));
}

void image_content_size(GfxObj* obj, GfxCoord, GfxCoord* width, GfxCoord* height) {
    const GfxImage* image = reinterpret_cast<GfxImage*>(obj);
    // No source gives a 0×0 content size; a 20×10 source at scale 3 asks for 60×30.
    if (image->src == nullptr) {
        *width = 0;
        *height = 0;
        return;
    }
    *width = (GfxCoord)image->src->w * image->scale;
    *height = (GfxCoord)image->src->h * image->scale;
}

void image_draw(GfxObj* obj, GfxDrawCtx* ctx) {
    const GfxImage* image = reinterpret_cast<GfxImage*>(obj);
    if (image->src == nullptr) {
        return;
    }
    const GfxStyleValues* s = &obj->style;
    GfxArea box;
    gfx_obj_get_content_area(obj, &box);
    GfxArea dest = box;
    // Box 100 wide and image 60 wide give x1 = box.x1 + 20 and x2 = x1 + 59; an image wider than
    // the box starts left of it and the clip cuts the excess. Any other alignment stretches the
    // source over the whole content box.
    if (image->inner_align == GfxImageAlignCenter) {
        const GfxCoord w = (GfxCoord)image->src->w * image->scale;
        const GfxCoord h = (GfxCoord)image->src->h * image->scale;
        dest.x1 = box.x1 + (gfx_area_width(&box) - w) / 2;
        dest.y1 = box.y1 + (gfx_area_height(&box) - h) / 2;
        dest.x2 = dest.x1 + w - 1;
        dest.y2 = dest.y1 + h - 1;
    }
    gfx_draw_image(ctx, image->src, &dest, s->image_opa, s->image_recolor, s->image_recolor_opa);
}

} // namespace

const GfxObjClass gfx_image_class = {
    .base_class = &gfx_obj_class,
    .constructor = image_constructor,
    .destructor = image_destructor,
    .event_cb = nullptr,
    .name = "image",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(GfxImage),
    .draw_main = image_draw,
    .content_size = image_content_size,
};

GfxObj* gfx_image_create(GfxObj* parent) {
    return gfx_obj_class_create(&gfx_image_class, parent);
}

bool gfx_image_set_src_path(GfxObj* obj, const char* path) {
    GfxImage* image = as_image(obj);
    kivo_check(path != nullptr);
    GfxImageDsc dsc;
    void* block = nullptr;
    // The old block is freed only after the load has finished, and on failure the image is left
    // with no source.
    const bool ok = gfx_bin_load(path, &dsc, &block);
    release_block(image);
    if (ok) {
        // The descriptor is copied into the object so src points at storage the object owns,
        // alongside the block it refers to.
        image->loaded = dsc;
        image->block = block;
        image->src = &image->loaded;
    } else {
        image->src = nullptr;
    }
    source_changed(image);
    return ok;
}

void gfx_image_set_src_dsc(GfxObj* obj, const GfxImageDsc* dsc) {
    GfxImage* image = as_image(obj);
    release_block(image);
    // A descriptor whose data does not fit its size fields is logged and dropped, leaving no
    // source; a valid one is stored by pointer, so it must outlive its use here.
    if (dsc != nullptr && !gfx_image_dsc_is_valid(dsc)) {
        gfx_log(GfxLogLevelWarn, "Image %ux%u (format 0x%02X, stride %lu) does not fit its %lu data bytes",
                (unsigned)dsc->w, (unsigned)dsc->h, (unsigned)dsc->cf, (unsigned long)dsc->stride,
                (unsigned long)dsc->data_size);
        dsc = nullptr;
    }
    image->src = dsc;
    source_changed(image);
}

void gfx_image_clear_src(GfxObj* obj) {
    gfx_image_set_src_dsc(obj, nullptr);
}

const GfxImageDsc* gfx_image_get_src(const GfxObj* obj) {
    return as_image(obj)->src;
}

void gfx_image_set_scale(GfxObj* obj, uint8_t scale) {
    GfxImage* image = as_image(obj);
    // Scale stays between 1 and 8.
    kivo_check(scale >= 1 && scale <= 8, "gfx: image scale out of range");
    if (image->scale != scale) {
        image->scale = scale;
        source_changed(image);
    }
}

void gfx_image_set_inner_align(GfxObj* obj, GfxImageAlign align) {
    GfxImage* image = as_image(obj);
    kivo_check(align <= GfxImageAlignStretch, "gfx: image alignment out of range");
    if (image->inner_align != align) {
        image->inner_align = align;
        // Alignment changes only where the image sits within its box, so layout is not marked.
        gfx_obj_invalidate(obj);
    }
}

GfxImageAlign gfx_image_get_inner_align(const GfxObj* obj) {
    return as_image(obj)->inner_align;
}
