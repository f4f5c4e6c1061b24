// SPDX-License-Identifier: Apache-2.0
#include "anim_image.h"

#include "anim_file.h"
#include "placeholder_image.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "graphics/canvas.h"
#include "storage.h"

#include <strings.h>

#define TAG "AnimImage"

namespace {

AnimImage* from_obj(GfxObj* obj) {
    return reinterpret_cast<AnimImage*>(obj);
}

// Hands the canvas a new buffer before the old one is freed, so it never points at freed memory.
uint8_t* replace_canvas_buffer(AnimImage* anim, uint32_t size) {
    uint8_t* old = anim->canvas_buf;
    anim->canvas_buf = static_cast<uint8_t*>(kivo_malloc(size));
    return old;
}

void show_placeholder(AnimImage* anim) {
    const GfxImageDsc& dsc = placeholder_image_dsc;
    uint8_t* old = replace_canvas_buffer(anim, static_cast<uint32_t>(dsc.w) * dsc.h * 4);
    for (uint32_t y = 0; y < dsc.h; y++) {
        for (uint32_t x = 0; x < dsc.w; x++) {
            const GfxPixel pixel = gfx_image_dsc_get_pixel(&dsc, x, y);
            uint8_t* out = anim->canvas_buf + (y * dsc.w + x) * 4;
            out[0] = pixel.b;
            out[1] = pixel.g;
            out[2] = pixel.r;
            out[3] = pixel.a;
        }
    }
    gfx_canvas_set_buffer(anim->canvas, anim->canvas_buf, dsc.w, dsc.h, GfxColorFormatArgb8888);
    kivo_free(old);
}

void close_file(AnimImage* anim) {
    if (storage_file_is_open(anim->file)) {
        (void)storage_file_close(anim->file); // the handle is closed whatever the result
    }
}

// The storage service makes a second open of a path wait until the first handle closes. Players run in
// one thread under the graphics lock, so a player waiting there for another player's handle would wait
// for ever. Before opening, a player therefore takes the file from any other player that holds it open;
// that one opens it again (and seeks to its frame) at its next step, taking it back in turn.
AnimImage* g_players;

void players_add(AnimImage* anim) {
    anim->next_player = g_players;
    g_players = anim;
}

void players_remove(AnimImage* anim) {
    for (AnimImage** link = &g_players; *link != nullptr; link = &(*link)->next_player) {
        if (*link == anim) {
            *link = anim->next_player;
            return;
        }
    }
}

// Paths on the card ignore letter case.
void take_file_from_other_players(AnimImage* anim, const char* path) {
    for (AnimImage* other = g_players; other != nullptr; other = other->next_player) {
        if (other != anim && other->file_path != nullptr && strcasecmp(other->file_path, path) == 0) {
            close_file(other);
        }
    }
}

bool open_file(AnimImage* anim, const char* path) {
    take_file_from_other_players(anim, path);
    if (storage_file_open(anim->file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        return true;
    }
    // A failed open still holds the path in the service's open list until the handle is closed.
    close_file(anim);
    return false;
}

bool seek_frame(AnimImage* anim, uint32_t index) {
    const uint64_t offset = anim_file_frame_offset(anim->frame_size, index);
    return offset <= UINT32_MAX && storage_file_seek(anim->file, static_cast<uint32_t>(offset), true);
}

// Opens the file again after a stop or a failed step and puts it at current_idx. Quiet: callers that
// start playing try again at the next step.
bool ensure_file_ready(AnimImage* anim) {
    if (storage_file_is_open(anim->file)) {
        return true;
    }
    if (!open_file(anim, anim->file_path)) {
        return false;
    }
    if (!seek_frame(anim, anim->current_idx)) {
        close_file(anim);
        return false;
    }
    return true;
}

// A file that stays short or unreadable fails every step: only the first failure of a run is logged.
bool first_failure(AnimImage* anim) {
    const bool first = !anim->step_failing;
    anim->step_failing = true;
    return first;
}

void update(AnimImage* anim) {
    // A failed read or seek closed the file: this step starts over from a fresh open.
    if (!storage_file_is_open(anim->file)) {
        if (!ensure_file_ready(anim)) {
            // The file is gone (deleted, card removed): stop instead of failing on every period. The
            // player stays loaded; a later start or range opens it again.
            if (first_failure(anim)) {
                KIVO_LOG_E(TAG, "Failed to open file %s", anim->file_path);
            }
            gfx_timer_pause(anim->timer);
            return;
        }
    }
    if (anim->current_idx == anim->current_range.begin_idx && !seek_frame(anim, anim->current_idx)) {
        if (first_failure(anim)) {
            KIVO_LOG_E(TAG, "Failed to seek file %s", anim->file_path);
        }
        close_file(anim);
        return;
    }
    if (anim->frame_callback && anim->current_idx == anim->frame_callback_idx) {
        anim->frame_callback_idx = anim->frame_callback(anim, anim->frame_callback_context);
    }
    if (storage_file_read(anim->file, anim->canvas_buf, anim->frame_size) != anim->frame_size) {
        if (first_failure(anim)) {
            KIVO_LOG_E(TAG, "Failed to read a frame from file");
        }
        close_file(anim);
        return;
    }
    anim->step_failing = false;
    gfx_obj_invalidate(anim->canvas);

    anim->current_idx++;
    if (anim->current_idx <= anim->current_range.end_idx) {
        return;
    }
    const bool took_waiting = anim->has_waiting_range;
    if (took_waiting) {
        anim->current_range = anim->waiting_range;
        anim->has_waiting_range = false;
    }
    anim->current_idx = anim->current_range.begin_idx;
    if (took_waiting || anim->current_range.loop) {
        return;
    }
    gfx_timer_pause(anim->timer);
    close_file(anim);
    if (anim->completed_callback) {
        anim->completed_callback(anim, anim->completed_callback_context);
    }
}

void timer_callback(GfxTimer* timer) {
    update(static_cast<AnimImage*>(gfx_timer_get_user_data(timer)));
}

void set_range(AnimImage* anim, uint32_t begin, uint32_t end, bool loop, bool wait_end) {
    if (!ensure_file_ready(anim)) {
        return;
    }
    const uint32_t last = anim->frame_count - 1;
    const AnimImageRange range = {
        .begin_idx = begin < last ? begin : last, .end_idx = end < last ? end : last, .loop = loop};
    if (wait_end) {
        anim->waiting_range = range;
        anim->has_waiting_range = true;
    } else {
        anim->current_range = range;
        anim->current_idx = range.begin_idx;
        anim->has_waiting_range = false;
        update(anim);
    }
    if (anim->current_idx < anim->current_range.end_idx && gfx_timer_is_paused(anim->timer)) {
        gfx_timer_resume(anim->timer);
    }
}

void anim_image_constructor(const GfxObjClass*, GfxObj* obj) {
    AnimImage* anim = from_obj(obj);
    anim->storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    anim->file = storage_file_alloc(anim->storage);
    anim->canvas = gfx_canvas_create(obj);
    anim->timer = gfx_timer_create(timer_callback, 0, anim);
    gfx_timer_pause(anim->timer);
    players_add(anim);
}

void anim_image_destructor(const GfxObjClass*, GfxObj* obj) {
    AnimImage* anim = from_obj(obj);
    players_remove(anim);
    gfx_timer_delete(anim->timer);
    storage_file_free(anim->file);
    kivo_free(anim->canvas_buf);
    kivo_free(anim->file_path);
    kivo_record_close(RECORD_STORAGE);
}

} // namespace

const GfxObjClass anim_image_class = {
    .base_class = &widget_class,
    .constructor = anim_image_constructor,
    .destructor = anim_image_destructor,
    .event_cb = nullptr,
    .name = "widget-anim-image",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(AnimImage),
    .draw_main = nullptr,
    .content_size = nullptr,
};

AnimImage* anim_image_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&anim_image_class, &parent->base));
}

void anim_image_free(AnimImage* anim) {
    kivo_check(anim);
    gfx_obj_delete(&anim->widget.base);
}

Widget* anim_image_get_base(AnimImage* anim) {
    kivo_check(anim);
    return &anim->widget;
}

bool anim_image_set_source(AnimImage* anim, const char* file_path) {
    kivo_check(anim);
    kivo_check(file_path);
    anim->is_loaded = false;
    char* old_path = anim->file_path;
    anim->file_path = kivo_strdup(file_path);
    kivo_free(old_path);
    close_file(anim);
    gfx_timer_pause(anim->timer);
    anim->current_idx = 0;
    anim->current_range = {};
    anim->has_waiting_range = false;
    anim->step_failing = false;

    uint8_t bytes[ANIM_FILE_HEADER_SIZE];
    AnimFileHeader header;
    if (!open_file(anim, file_path)) {
        KIVO_LOG_E(TAG, "Failed to open file %s", file_path);
    } else if (storage_file_read(anim->file, bytes, sizeof(bytes)) != sizeof(bytes)) {
        KIVO_LOG_E(TAG, "Failed to read file header");
    } else {
        anim_file_header_decode(bytes, &header);
        if (!anim_file_header_validate(&header, storage_file_size(anim->file))) {
            KIVO_LOG_E(TAG, "Corrupt or invalid file");
        } else {
            anim->is_loaded = true;
        }
    }
    if (!anim->is_loaded) {
        close_file(anim);
        show_placeholder(anim);
        return false;
    }

    // The checks bound the frame to ANIM_FILE_MAX_FRAME_SIZE bytes and the sides to 1024 pixels.
    anim->frame_size = static_cast<uint32_t>(anim_file_frame_size(&header));
    anim->frame_rate = header.fps;
    anim->frame_count = header.frame_count;
    uint8_t* old = replace_canvas_buffer(anim, anim->frame_size);
    gfx_canvas_set_buffer(anim->canvas, anim->canvas_buf, static_cast<uint16_t>(header.width),
                          static_cast<uint16_t>(header.height),
                          header.bytes_per_pixel == 3 ? GfxColorFormatRgb888 : GfxColorFormatL8);
    kivo_free(old);
    gfx_timer_set_period(anim->timer, header.fps == 0 ? 0 : 1000 / header.fps);
    set_range(anim, 0, anim->frame_count - 1, true, false);
    return true;
}

void anim_image_set_range(AnimImage* anim, uint32_t begin, uint32_t end, bool loop, bool wait_end) {
    kivo_check(anim);
    kivo_check(end >= begin);
    if (anim->is_loaded) {
        set_range(anim, begin, end, loop, wait_end);
    }
}

void anim_image_set_loop(AnimImage* anim, bool loop) {
    kivo_check(anim);
    anim->current_range.loop = loop;
}

void anim_image_start(AnimImage* anim) {
    kivo_check(anim);
    if (!anim->is_loaded) {
        return;
    }
    (void)ensure_file_ready(anim); // a failure is retried by the next step
    gfx_timer_resume(anim->timer);
}

void anim_image_stop(AnimImage* anim) {
    kivo_check(anim);
    if (!anim->is_loaded) {
        return;
    }
    gfx_timer_pause(anim->timer);
    close_file(anim);
}

void anim_image_rewind(AnimImage* anim) {
    kivo_check(anim);
    if (!anim->is_loaded) {
        return;
    }
    anim->has_waiting_range = false;
    anim->current_idx = anim->current_range.begin_idx;
}

void anim_image_set_frame_callback(AnimImage* anim, uint32_t frame_idx, AnimImageFrameCallback callback,
                                   void* context) {
    kivo_check(anim);
    anim->frame_callback_idx = frame_idx;
    anim->frame_callback = callback;
    anim->frame_callback_context = context;
}

void anim_image_set_completed_callback(AnimImage* anim, AnimImageCompletedCallback callback, void* context) {
    kivo_check(anim);
    anim->completed_callback = callback;
    anim->completed_callback_context = context;
}
