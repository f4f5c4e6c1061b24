// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Lottie service "LottieSrv": plays vector animations in the Lottie JSON format. Each animation is a
// task: the service reads the file from the card, renders its frames in its own thread at the animation's
// frame rate and hands every frame to the task's owner through a callback. The frame position follows the
// clock, so a late period skips frames instead of slowing the animation down, and the animation loops for
// ever.
//
// Every call sends one request to the service thread and blocks until the service has handled it, so none
// may be called from an interrupt or from the service thread itself (a frame callback). A null service,
// task, callback, path, slot text or info is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define RECORD_LOTTIE "lottie"

// Largest frame buffer the service renders into and longest side of a canvas (larger animations are
// refused).
#define LOTTIE_SERVICE_CANVAS_MAX_SIZE (256u * 1024u)
#define LOTTIE_SERVICE_CANVAS_MAX_SIDE 1024u
// Largest animation file the service reads.
#define LOTTIE_SERVICE_FILE_MAX_SIZE (512u * 1024u)

typedef struct LottieService LottieService;
typedef struct LottieServiceTask LottieServiceTask;

typedef struct {
    int32_t canvas_width;   // pixels
    int32_t canvas_height;  // pixels
    size_t canvas_buf_size; // bytes: width × height × 4
} LottieServiceTaskInfo;

// Called in the service thread after each rendered frame with the task's frame buffer: width × height
// pixels of ARGB8888 with premultiplied alpha (bytes B, G, R, A), rows of width × 4 bytes. The buffer is
// the service's and is only valid during the call; the callback must return promptly (it delays every other
// animation) and must not call the service.
typedef void (*LottieServiceTaskCallback)(const uint8_t* canvas_buf, void* context);

#ifdef __cplusplus
extern "C" {
#endif

// A new task without a source. Threads only.
LottieServiceTask* lottie_service_task_alloc(LottieService* service, LottieServiceTaskCallback callback,
                                             void* context);

// Stops the task and frees it; no callback of it runs after this returns. Threads only.
void lottie_service_task_free(LottieServiceTask* task);

// Loads the animation file at `path` (a card path; "/data" and "/assets" are those of the calling thread's
// application) and stops the task. True when the file was read and is an animation the service can play:
// at least one frame, a positive frame rate, a size of at least 1 × 1 pixel within
// LOTTIE_SERVICE_CANVAS_MAX_SIDE and LOTTIE_SERVICE_CANVAS_MAX_SIZE. False otherwise (logged); the task then
// has no source. A file open elsewhere counts as unreadable: the service never waits for another's handle.
// Threads only.
bool lottie_service_task_set_source(LottieServiceTask* task, const char* path);

// Replaces slot values of the loaded animation: `slot` is a JSON object {"<slot id>": {"p": <property>}}
// naming slots the animation declares. True when applied; a started task then shows the change at once.
// False, with nothing changed, without a source, for text that is not such an object, or for an unknown
// slot. Overrides last until the next set_source. Threads only.
bool lottie_service_task_override_slot(LottieServiceTask* task, const char* slot);

// Copies the canvas size and frame-buffer size of the loaded animation. False while the task has no source.
// Threads only.
bool lottie_service_task_get_info(LottieServiceTask* task, LottieServiceTaskInfo* info);

// Starts playing: renders the first frame soon after returning and, for an animation of more than one
// frame, one frame each 1000 / frame-rate ms after it. False (nothing rendered) while the task has no
// source. Threads only.
bool lottie_service_task_start(LottieServiceTask* task);

#ifdef __cplusplus
}
#endif
