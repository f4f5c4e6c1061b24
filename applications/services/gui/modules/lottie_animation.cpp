// SPDX-License-Identifier: Apache-2.0
#include "lottie_animation.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "graphics/canvas.h"
#include "graphics/core.h"
#include "graphics/image.h"

#include <cstring>

namespace {

// Runs in the Lottie service's thread.
void lottie_animation_frame(const uint8_t* frame, void* context) {
    auto* anim = static_cast<LottieAnimation*>(context);
    // The view's own calls hold the lock while they wait for the service: waiting here without a limit
    // would dead-lock with them.
    if (!gfx_lock_timeout(LOTTIE_ANIMATION_LOCK_TIMEOUT)) {
        return;
    }
    // Buffer and size change together under the lock (a new source); a frame of another size would be a
    // frame of the previous source, which the service no longer renders once the new one is set.
    if (anim->canvas_buf != nullptr) {
        std::memcpy(anim->canvas_buf, frame, anim->info.canvas_buf_size);
        gfx_obj_invalidate(anim->canvas);
    }
    gfx_unlock();
}

void lottie_animation_constructor(const GfxObjClass*, GfxObj* obj) {
    auto* anim = reinterpret_cast<LottieAnimation*>(obj);
    anim->canvas = gfx_canvas_create(obj);
    gfx_obj_center(anim->canvas);
    anim->lottie = static_cast<LottieService*>(kivo_record_open(RECORD_LOTTIE));
    anim->task = lottie_service_task_alloc(anim->lottie, lottie_animation_frame, anim);
}

void lottie_animation_destructor(const GfxObjClass*, GfxObj* obj) {
    auto* anim = reinterpret_cast<LottieAnimation*>(obj);
    lottie_service_task_free(anim->task);
    anim->task = nullptr;
    if (anim->canvas_buf != nullptr) {
        kivo_free(anim->canvas_buf);
        anim->canvas_buf = nullptr;
    }
    kivo_record_close(RECORD_LOTTIE);
}

void lottie_animation_clear(LottieAnimation* anim) {
    gfx_image_clear_src(anim->canvas);
    if (anim->canvas_buf != nullptr) {
        kivo_free(anim->canvas_buf);
        anim->canvas_buf = nullptr;
    }
    anim->info = {};
}

} // namespace

const GfxObjClass lottie_animation_class = {
    .base_class = &widget_class,
    .constructor = lottie_animation_constructor,
    .destructor = lottie_animation_destructor,
    .event_cb = nullptr,
    .name = "widget-lottie",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(LottieAnimation),
    .draw_main = nullptr,
    .content_size = nullptr,
};

LottieAnimation* lottie_animation_alloc(Widget* parent) {
    kivo_check(parent);
    return reinterpret_cast<LottieAnimation*>(gfx_obj_class_create(&lottie_animation_class, &parent->base));
}

void lottie_animation_free(LottieAnimation* anim) {
    kivo_check(anim);
    gfx_obj_delete(&anim->widget.base);
}

Widget* lottie_animation_get_base(LottieAnimation* anim) {
    kivo_check(anim);
    return &anim->widget;
}

bool lottie_animation_set_source(LottieAnimation* anim, const char* path) {
    kivo_check(anim);
    kivo_check(path);
    // The task stops with the new source, so no frame of the old one arrives after this.
    const bool loaded = lottie_service_task_set_source(anim->task, path);
    lottie_animation_clear(anim);
    if (!loaded || !lottie_service_task_get_info(anim->task, &anim->info)) {
        anim->info = {};
        return false;
    }
    anim->canvas_buf = static_cast<uint8_t*>(kivo_malloc(anim->info.canvas_buf_size));
    gfx_canvas_set_buffer(anim->canvas, anim->canvas_buf, static_cast<uint16_t>(anim->info.canvas_width),
                          static_cast<uint16_t>(anim->info.canvas_height),
                          GfxColorFormatArgb8888Premultiplied);
    return lottie_service_task_start(anim->task);
}

bool lottie_animation_override_slot(LottieAnimation* anim, const char* slot) {
    kivo_check(anim);
    kivo_check(slot);
    return lottie_service_task_override_slot(anim->task, slot);
}
