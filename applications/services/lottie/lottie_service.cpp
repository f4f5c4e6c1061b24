// SPDX-License-Identifier: Apache-2.0
// The Lottie service thread: one event loop taking requests and running a periodic timer per playing task.
// All renderer work and all task state stay in this thread.

#include "lottie_service_i.h"

#include "applications_entries.h"
#include "storage.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <cmath>
#include <cstring>

namespace {

// Tag of every log line this service writes.
constexpr const char* kTag = "LottieSrv";

// Periods stay within one tick (a frame rate above 1000 renders once a tick, the position still follows
// the clock) and a day (no overflow of the timer's interval for very slow rates).
constexpr double kPeriodMin = 1.0;
// One day in milliseconds: 86,400,000.
constexpr double kPeriodMax = 24.0 * 3600.0 * 1000.0;

// Blocks the caller until the service thread has handled the message and unlocked its lock. That
// is why the request and result pointers may point into the caller's stack. Because only the
// service thread unlocks, a call made from that thread itself, such as from a frame callback,
// would wait forever.
void lottie_service_send_message(LottieService* service, LottieServiceMessage* message) {
    message->lock = kivo_api_lock_alloc_locked();
    kivo_check(kivo_message_queue_put(service->message_queue, message, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(message->lock);
}

// Returns a task to the empty state. It can run on an already empty task, since each resource is
// freed only when it is set. It stops the timer and clears `started`, so a task that is playing
// stays silent until it is started again.
void task_unload(LottieServiceTask* task) {
    kivo_event_loop_timer_stop(task->timer);
    task->started = false;
    if (task->renderer != nullptr) {
        lottie_renderer_free(task->renderer);
        task->renderer = nullptr;
    }
    if (task->slots != nullptr) {
        lottie_slots_free(task->slots);
        task->slots = nullptr;
    }
    if (task->canvas_buf != nullptr) {
        kivo_free(task->canvas_buf);
        task->canvas_buf = nullptr;
    }
    task->info = {};
}

void task_release(LottieServiceTask* task) {
    kivo_free(task);
}

// Advances the position by the time since the last frame, renders and hands the frame over.
void lottie_service_task_update(void* context) {
    auto* task = static_cast<LottieServiceTask*>(context);
    // A timer tick or a pended first update may still arrive for a task that is not started. It
    // then draws nothing.
    if (!task->started) {
        return;
    }
    const uint32_t now = kivo_get_tick();
    // Ticks are whole milliseconds: the division must not be an integer one, or no period would ever move
    // the animation.
    task->current_frame += static_cast<float>(static_cast<double>(now - task->last_frame_time) / 1000.0 *
                                              static_cast<double>(task->fps));
    task->last_frame_time = now;
    if (task->current_frame > task->max_frame) {
        // However late this period came, the position lands inside the animation.
        task->current_frame = task->max_frame > 0 ? std::fmod(task->current_frame, task->max_frame) : 0;
    }
    // lround rounds halves away from zero: 2.5 draws frame 3.
    const auto frame = static_cast<uint32_t>(std::lround(task->current_frame));
    // The stride is width × 4 bytes, matching the buffer size task_take_animation computed.
    lottie_renderer_draw(
        task->renderer, frame, task->canvas_buf, static_cast<uint32_t>(task->info.canvas_width),
        static_cast<uint32_t>(task->info.canvas_height), static_cast<uint32_t>(task->info.canvas_width) * 4);
    // The callback runs on the service thread. The buffer stays the task's own and is freed when
    // the task unloads.
    task->callback(task->canvas_buf, task->callback_context);
}

// The step pended by handle_start. It clears the pending mark. If the task was freed while the
// step waited, the task's memory is released here instead of being drawn.
void lottie_service_task_first_update(void* context) {
    auto* task = static_cast<LottieServiceTask*>(context);
    task->update_pended = false;
    if (task->freed) {
        task_release(task);
        return;
    }
    lottie_service_task_update(task);
}

// The whole file through the storage service, in memory the caller frees; null on failure (logged).
char* read_file(Storage* storage, const char* path, size_t* size) {
    File* file = storage_file_alloc(storage);
    char* data = nullptr;
    if (!storage_file_try_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        KIVO_LOG_E(kTag, "Cannot open %s: %s", path, storage_file_get_error_desc(file));
    } else {
        const uint64_t file_size = storage_file_size(file);
        // Empty files and files above LOTTIE_SERVICE_FILE_MAX_SIZE are refused before any memory
        // is taken.
        if (file_size == 0 || file_size > LOTTIE_SERVICE_FILE_MAX_SIZE) {
            KIVO_LOG_E(kTag, "Unsupported file size %llu of %s (1 to %u bytes)",
                       static_cast<unsigned long long>(file_size), path, LOTTIE_SERVICE_FILE_MAX_SIZE);
        } else {
            data = static_cast<char*>(kivo_malloc(file_size));
            if (storage_file_read(file, data, file_size) != file_size) {
                KIVO_LOG_E(kTag, "Cannot read %s: %s", path, storage_file_get_error_desc(file));
                kivo_free(data);
                data = nullptr;
            } else {
                *size = file_size;
            }
        }
    }
    storage_file_free(file);
    return data;
}

// Checks what the renderer reports of a loaded animation and takes its timing; false (logged) when the
// service cannot play it.
bool task_take_animation(LottieServiceTask* task, const char* path) {
    uint32_t width = 0;
    uint32_t height = 0;
    lottie_renderer_get_size(task->renderer, &width, &height);
    const uint32_t frames = lottie_renderer_get_frame_count(task->renderer);
    const double fps = lottie_renderer_get_frame_rate(task->renderer);
    // The frame rate is the file's own: a one-frame animation has a duration of 0, and frames / duration
    // would make its rate infinite.
    if (frames == 0 || !std::isfinite(fps) || fps <= 0) {
        KIVO_LOG_E(kTag, "%s has %lu frames at %.3f fps: nothing to play", path,
                   static_cast<unsigned long>(frames), fps);
        return false;
    }
    // Computed in 64 bits, so width × height × 4 cannot overflow before it is compared with the
    // limit.
    const uint64_t buf_size = static_cast<uint64_t>(width) * height * 4;
    if (width == 0 || height == 0 || width > LOTTIE_SERVICE_CANVAS_MAX_SIDE ||
        height > LOTTIE_SERVICE_CANVAS_MAX_SIDE || buf_size > LOTTIE_SERVICE_CANVAS_MAX_SIZE) {
        KIVO_LOG_E(kTag, "%s is %lux%lu pixels: unsupported (sides up to %u, at most %u bytes of frame)",
                   path, static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                   LOTTIE_SERVICE_CANVAS_MAX_SIDE, LOTTIE_SERVICE_CANVAS_MAX_SIZE);
        return false;
    }
    task->info.canvas_width = static_cast<int32_t>(width);
    task->info.canvas_height = static_cast<int32_t>(height);
    task->info.canvas_buf_size = static_cast<size_t>(buf_size);
    task->fps = static_cast<float>(fps);
    // Positions run from 0 to frames − 1. Example: 60 frames give max_frame 59, and 1 frame gives
    // 0.
    task->max_frame = static_cast<float>(frames - 1);
    task->current_frame = 0;
    return true;
}

bool handle_set_source(LottieServiceTask* task, const char* path) {
    // Unloading first means a source that fails leaves the task empty, so get_info and start then
    // return false.
    task_unload(task);
    size_t size = 0;
    char* data = read_file(task->owner->storage, path, &size);
    if (data == nullptr) {
        return false;
    }
    // The renderer is given the slots' printed text, not the file bytes, so a later override goes
    // through the same print-then-load path.
    task->slots = lottie_slots_parse(data, size);
    kivo_free(data);
    if (task->slots == nullptr) {
        KIVO_LOG_E(kTag, "%s is not a JSON object", path);
        return false;
    }
    char* text = lottie_slots_print(task->slots);
    task->renderer = lottie_renderer_load(text, strlen(text));
    lottie_slots_free_text(text);
    if (task->renderer == nullptr) {
        KIVO_LOG_E(kTag, "%s is not a Lottie animation", path);
        task_unload(task);
        return false;
    }
    if (!task_take_animation(task, path)) {
        task_unload(task);
        return false;
    }
    // The frame buffer is allocated only once the animation has been accepted. The task is left
    // stopped until the next start.
    task->canvas_buf = static_cast<uint8_t*>(kivo_malloc(task->info.canvas_buf_size));
    return true;
}

// Requires a loaded animation. The task's slots and renderer are replaced only once the new text
// has both parsed and loaded.
bool handle_override_slot(LottieServiceTask* task, const char* slot) {
    if (task->renderer == nullptr) {
        return false;
    }
    // Tried on a copy: a text the renderer refuses leaves the playing animation as it was.
    LottieSlots* candidate = lottie_slots_copy(task->slots);
    if (!lottie_slots_override(candidate, slot)) {
        KIVO_LOG_W(kTag, "Slot override refused: %s", slot);
        lottie_slots_free(candidate);
        return false;
    }
    char* text = lottie_slots_print(candidate);
    LottieRenderer* renderer = lottie_renderer_load(text, strlen(text));
    lottie_slots_free_text(text);
    if (renderer == nullptr) {
        KIVO_LOG_W(kTag, "Slot override makes no playable animation: %s", slot);
        lottie_slots_free(candidate);
        return false;
    }
    lottie_renderer_free(task->renderer);
    task->renderer = renderer;
    lottie_slots_free(task->slots);
    task->slots = candidate;
    // Without this, an animation of one frame (no timer) would never show the new values.
    if (task->started) {
        lottie_service_task_update(task);
    }
    return true;
}

bool handle_start(LottieServiceTask* task) {
    if (task->renderer == nullptr) {
        return false;
    }
    task->started = true;
    task->last_frame_time = kivo_get_tick();
    // A timer runs only when max_frame is above 0, that is, for two or more frames. Example
    // periods: 30 fps gives floor(33.3) = 33 ms; 2000 fps gives 0, raised to 1; 0.00001 fps gives
    // 10^8, lowered to one day. A second start resets the clock reference but not the position.
    if (std::ceil(task->max_frame) > 0) {
        double period = std::floor(1000.0 / static_cast<double>(task->fps));
        period = period < kPeriodMin ? kPeriodMin : (period > kPeriodMax ? kPeriodMax : period);
        kivo_event_loop_timer_start(task->timer, static_cast<uint32_t>(period));
    } else {
        kivo_event_loop_timer_stop(task->timer);
    }
    // After the answer, so that the caller can let go of what the frame callback needs.
    if (!task->update_pended) {
        task->update_pended = true;
        kivo_event_loop_pend_callback(task->owner->event_loop, lottie_service_task_first_update, task);
    }
    return true;
}

// The task's timer is periodic and is started only by handle_start.
LottieServiceTask* handle_alloc(LottieService* service, LottieServiceTaskCallback callback, void* context) {
    auto* task = static_cast<LottieServiceTask*>(kivo_malloc(sizeof(LottieServiceTask)));
    task->owner = service;
    task->callback = callback;
    task->callback_context = context;
    task->timer = kivo_event_loop_timer_alloc(service->event_loop, lottie_service_task_update,
                                              KivoEventLoopTimerTypePeriodic, task);
    return task;
}

// After this the timer is gone. If a first update is still pending on the loop, the memory stays
// until that step runs, so its context pointer is never dangling.
void handle_free(LottieServiceTask* task) {
    task_unload(task);
    kivo_event_loop_timer_free(task->timer);
    task->timer = nullptr;
    if (task->update_pended) {
        task->freed = true; // released by the pended step, which comes later on this loop
    } else {
        task_release(task);
    }
}

// Runs on the service thread. Results are written through pointers into the caller's stack while
// the caller waits on the lock.
void lottie_service_handle(LottieServiceMessage* message) {
    switch (message->type) {
    case LottieServiceRequestTypeAlloc:
        *message->result.task = handle_alloc(message->request.alloc.service, message->request.alloc.callback,
                                             message->request.alloc.context);
        break;
    case LottieServiceRequestTypeFree:
        handle_free(message->request.task);
        break;
    case LottieServiceRequestTypeSetSource:
        *message->result.ok =
            handle_set_source(message->request.set_source.task, message->request.set_source.path);
        break;
    case LottieServiceRequestTypeOverrideSlot:
        *message->result.ok =
            handle_override_slot(message->request.override_slot.task, message->request.override_slot.slot);
        break;
    case LottieServiceRequestTypeGetInfo: {
        LottieServiceTask* task = message->request.get_info.task;
        *message->result.ok = task->renderer != nullptr;
        if (task->renderer != nullptr) {
            *message->request.get_info.info = task->info;
        }
        break;
    }
    case LottieServiceRequestTypeStart:
        *message->result.ok = handle_start(message->request.task);
        break;
    default:
        kivo_crash("Unknown Lottie service request");
    }
}

// Handles one message per call without waiting. Unlocking after the handler is what releases the
// blocked caller.
void lottie_service_queue_callback(void* object, void* context) {
    (void)object;
    auto* service = static_cast<LottieService*>(context);
    LottieServiceMessage message = {};
    kivo_check(kivo_message_queue_get(service->message_queue, &message, 0) == KivoStatusOk);
    lottie_service_handle(&message);
    kivo_api_lock_unlock(message.lock);
}

} // namespace

LottieServiceTask* lottie_service_task_alloc(LottieService* service, LottieServiceTaskCallback callback,
                                             void* context) {
    kivo_check(service != nullptr && callback != nullptr);
    LottieServiceTask* task = nullptr;
    LottieServiceMessage message = {};
    message.type = LottieServiceRequestTypeAlloc;
    message.request.alloc = {service, callback, context};
    message.result.task = &task;
    lottie_service_send_message(service, &message);
    return task;
}

// The task must not be used after this returns. Its memory may be released later by a pending
// first update.
void lottie_service_task_free(LottieServiceTask* task) {
    kivo_check(task != nullptr);
    LottieServiceMessage message = {};
    message.type = LottieServiceRequestTypeFree;
    message.request.task = task;
    lottie_service_send_message(task->owner, &message);
}

bool lottie_service_task_set_source(LottieServiceTask* task, const char* path) {
    kivo_check(task != nullptr && path != nullptr);
    // The caller's own "/data" and "/assets", not the service's.
    KivoString* resolved = kivo_string_alloc_set_str(path);
    // The resolved string is freed only after the call returns, because the message carries its
    // character pointer.
    storage_common_resolve_path_and_ensure_app_directory(task->owner->storage, resolved);
    bool ok = false;
    LottieServiceMessage message = {};
    message.type = LottieServiceRequestTypeSetSource;
    message.request.set_source = {task, kivo_string_get_cstr(resolved)};
    message.result.ok = &ok;
    lottie_service_send_message(task->owner, &message);
    kivo_string_free(resolved);
    return ok;
}

bool lottie_service_task_override_slot(LottieServiceTask* task, const char* slot) {
    kivo_check(task != nullptr && slot != nullptr);
    bool ok = false;
    LottieServiceMessage message = {};
    message.type = LottieServiceRequestTypeOverrideSlot;
    // The slot text is passed by pointer. The caller's string is only needed until this blocking
    // call returns.
    message.request.override_slot = {task, slot};
    message.result.ok = &ok;
    lottie_service_send_message(task->owner, &message);
    return ok;
}

bool lottie_service_task_get_info(LottieServiceTask* task, LottieServiceTaskInfo* info) {
    kivo_check(task != nullptr && info != nullptr);
    bool ok = false;
    LottieServiceMessage message = {};
    message.type = LottieServiceRequestTypeGetInfo;
    message.request.get_info = {task, info};
    message.result.ok = &ok;
    lottie_service_send_message(task->owner, &message);
    return ok;
}

bool lottie_service_task_start(LottieServiceTask* task) {
    kivo_check(task != nullptr);
    bool ok = false;
    LottieServiceMessage message = {};
    message.type = LottieServiceRequestTypeStart;
    message.request.task = task;
    message.result.ok = &ok;
    lottie_service_send_message(task->owner, &message);
    return ok;
}

// The event loop and the queue exist before the record is created, so any client that opens the
// record can send requests at once. Storage is opened before the loop runs, because set-source
// requests need it.
int32_t lottie_srv(void* context) {
    (void)context;
    auto* service = static_cast<LottieService*>(kivo_malloc(sizeof(LottieService)));
    service->event_loop = kivo_event_loop_alloc();
    service->message_queue =
        kivo_message_queue_alloc(LOTTIE_SERVICE_QUEUE_LENGTH, sizeof(LottieServiceMessage));
    kivo_event_loop_subscribe_message_queue(service->event_loop, service->message_queue, KivoEventLoopEventIn,
                                            lottie_service_queue_callback, service);
    service->storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    kivo_record_create(RECORD_LOTTIE, service);
    kivo_event_loop_run(service->event_loop);
    return 0;
}
