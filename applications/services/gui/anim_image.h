// SPDX-License-Identifier: Apache-2.0
#pragma once

// AnimImage: a widget that plays a ".anim" file (see anim_file.h) frame by frame on a canvas, streaming
// the frames from the card: one frame buffer per player, the file open only while playing. A missing or
// invalid file shows the load-error placeholder, logs the reason and leaves the player unloaded; start,
// stop, rewind and range calls are then ignored.
//
// Frames advance on a graphics timer, so in the thread that runs gfx_timer_handler, with the library's
// lock held; the storage reads happen there too. Callers hold the lock (gfx_lock) around every call.
// Callbacks run with the lock held and must not take it again. Several players may show the same file:
// they take turns holding it open (see anim_image.cpp), so none waits for another. A null player, path or
// callback owner and a range whose end lies before its begin are fatal.

#include "widget.h"

#include "graphics/timer.h"

struct AnimImage;
struct File;
struct Storage;

typedef void (*AnimImageCompletedCallback)(AnimImage* anim, void* context);
// Returns the index of the frame at which the callback wants to be called next.
typedef uint32_t (*AnimImageFrameCallback)(AnimImage* anim, void* context);

struct AnimImageRange {
    uint32_t begin_idx;
    uint32_t end_idx; // inclusive
    bool loop;
};

struct AnimImage {
    Widget widget;
    GfxObj* canvas;      // shows the current frame
    GfxTimer* timer;     // advances frames; paused while not playing
    uint8_t* canvas_buf; // one frame (frame_size bytes)
    char* file_path;     // own copy
    Storage* storage;    // the record "storage", held for the widget's life
    File* file;          // open only while playing
    AnimImageCompletedCallback completed_callback;
    void* completed_callback_context;
    uint32_t frame_callback_idx;
    AnimImageFrameCallback frame_callback;
    void* frame_callback_context;
    uint32_t frame_rate; // frames per second
    uint32_t frame_count;
    uint32_t frame_size;  // bytes
    uint32_t current_idx; // the next frame to show
    AnimImageRange current_range;
    AnimImageRange waiting_range;
    bool has_waiting_range;
    bool is_loaded;
    bool step_failing;      // the last step failed: further failures are not logged until a frame is read
    AnimImage* next_player; // every player, linked under the graphics lock (see anim_image.cpp)
};

// "widget-anim-image": derived from "widget", as large as its canvas.
extern const GfxObjClass anim_image_class;

AnimImage* anim_image_alloc(Widget* parent);
// Deletes the timer and frees the frame buffer, the path copy and the file handle with the widget.
void anim_image_free(AnimImage* anim);
Widget* anim_image_get_base(AnimImage* anim);

// Loads a ".anim" file: on success frame 0 shows at once and the whole file plays in a loop (with three
// frames or more); callers that want a still picture stop it. False (placeholder shown, reason logged with
// the tag "AnimImage") when the file is missing, short or invalid.
bool anim_image_set_source(AnimImage* anim, const char* file_path);
// Plays frames begin .. end (clamped to the last frame). With wait_end the range is queued to start after
// the current range's last frame; otherwise it starts now, showing its first frame at once.
void anim_image_set_range(AnimImage* anim, uint32_t begin, uint32_t end, bool loop, bool wait_end);
// The loop flag of the current range.
void anim_image_set_loop(AnimImage* anim, bool loop);
// Continues at current_idx (the file is opened again if needed).
void anim_image_start(AnimImage* anim);
// Pauses and closes the file.
void anim_image_stop(AnimImage* anim);
// Drops a queued range; the current range starts over at the next step.
void anim_image_rewind(AnimImage* anim);
// The callback runs when frame_idx is about to be shown; its result is the next frame to call it at.
void anim_image_set_frame_callback(AnimImage* anim, uint32_t frame_idx, AnimImageFrameCallback callback,
                                   void* context);
// Runs once when a range without loop has shown its last frame.
void anim_image_set_completed_callback(AnimImage* anim, AnimImageCompletedCallback callback, void* context);
