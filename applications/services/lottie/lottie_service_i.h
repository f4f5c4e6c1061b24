// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "lottie_service.h"

#include "lottie_renderer.h"
#include "lottie_slots.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/message_queue.h"

#include <stdint.h>

struct Storage;

#define LOTTIE_SERVICE_QUEUE_LENGTH 1

typedef enum : uint8_t {
    LottieServiceRequestTypeAlloc = 0,
    LottieServiceRequestTypeFree = 1,
    LottieServiceRequestTypeSetSource = 2,
    LottieServiceRequestTypeOverrideSlot = 3,
    LottieServiceRequestTypeGetInfo = 4,
    LottieServiceRequestTypeStart = 5,
} LottieServiceRequestType;

typedef struct {
    LottieServiceRequestType type;
    union {
        struct {
            LottieService* service;
            LottieServiceTaskCallback callback;
            void* context;
        } alloc;
        struct {
            LottieServiceTask* task;
            const char* path; // a volume path, aliases already resolved
        } set_source;
        struct {
            LottieServiceTask* task;
            const char* slot;
        } override_slot;
        struct {
            LottieServiceTask* task;
            LottieServiceTaskInfo* info;
        } get_info;
        LottieServiceTask* task; // Free, Start
    } request;
    union {
        bool* ok;                 // SetSource, OverrideSlot, GetInfo, Start
        LottieServiceTask** task; // Alloc
    } result;
    KivoApiLock lock;
} LottieServiceMessage;

struct LottieService {
    KivoEventLoop* event_loop;
    KivoMessageQueue* message_queue; // LottieServiceMessage, LOTTIE_SERVICE_QUEUE_LENGTH
    // Records
    Storage* storage;
};

struct LottieServiceTask {
    LottieService* owner;
    // Timers
    KivoEventLoopTimer* timer; // periodic, 1000 / fps ms while started
    // Renderer
    LottieRenderer* renderer; // null while there is no source
    LottieSlots* slots;       // the loaded document, for slot overrides; null with the renderer
    uint8_t* canvas_buf;      // info.canvas_buf_size bytes, ARGB8888 premultiplied
    LottieServiceTaskInfo info;
    LottieServiceTaskCallback callback;
    void* callback_context;
    // State
    float fps;                // frames a second, > 0
    float max_frame;          // frames − 1
    float current_frame;      // position in frames, 0 … max_frame
    uint32_t last_frame_time; // kernel tick of the last frame
    bool started;
    bool update_pended; // the first frame of a start waits on the loop
    bool freed;         // freed while update_pended: the pended step releases the task
};
