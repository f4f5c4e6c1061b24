// SPDX-License-Identifier: Apache-2.0
#include "scene_manager.h"

#include "core/check.h"
#include "core/memmgr.h"

struct SceneManager {
    const Scene* scenes;
    void** scene_data; // one block per scene, null where data_size is 0
    uint32_t scene_count;
    // Grown by stack_push and never shrunk. The entries below stack_size are valid, with the
    // current scene at stack_size − 1.
    uint32_t* scene_id_stack;
    uint32_t stack_size;
    uint32_t stack_capacity;
    void* context;
};

namespace {

// Growth doubles the larger of the capacity and this value: the first push takes capacity 0 to 16,
// a full 16 goes to 32, then 64.
constexpr uint32_t kStackMinimumGrowth = 8;

bool stack_empty(const SceneManager* manager) {
    return manager->stack_size == 0;
}

// Asserts a non-empty stack; the handlers below test stack_empty first wherever an empty stack is
// allowed.
uint32_t stack_top(const SceneManager* manager) {
    kivo_assert(manager->stack_size > 0);
    return manager->scene_id_stack[manager->stack_size - 1];
}

void stack_push(SceneManager* manager, uint32_t scene_id) {
    if (manager->stack_size == manager->stack_capacity) {
        const uint32_t base =
            manager->stack_capacity > kStackMinimumGrowth ? manager->stack_capacity : kStackMinimumGrowth;
        const uint32_t capacity = base * 2;
        manager->scene_id_stack =
            static_cast<uint32_t*>(kivo_realloc(manager->scene_id_stack, capacity * sizeof(uint32_t)));
        manager->stack_capacity = capacity;
    }
    manager->scene_id_stack[manager->stack_size++] = scene_id;
}

// A table row may leave a handler out; the scene then does nothing at that moment.
void enter(SceneManager* manager, uint32_t scene_id) {
    const Scene& scene = manager->scenes[scene_id];
    if (scene.enter_callback) {
        scene.enter_callback(manager->context);
    }
}

// Runs the top scene's exit handler without popping it, so the handler still sees itself as
// current; callers pop or overwrite the entry afterwards.
void exit_current(SceneManager* manager) {
    const Scene& scene = manager->scenes[stack_top(manager)];
    if (scene.exit_callback) {
        scene.exit_callback(manager->context);
    }
}

// A scene without an event handler consumes nothing, which lets a Back event fall through to the
// previous scene.
bool send_event(SceneManager* manager, const SceneManagerEvent& event) {
    const Scene& scene = manager->scenes[stack_top(manager)];
    return scene.event_callback && scene.event_callback(&event, manager->context);
}

void check_id(const SceneManager* manager, uint32_t scene_id) {
    kivo_check(scene_id < manager->scene_count);
}

} // namespace

SceneManager* scene_manager_alloc(const Scene* scenes, uint32_t scene_count, void* context) {
    kivo_check(scenes);
    kivo_check(scene_count > 0);
    SceneManager* manager = static_cast<SceneManager*>(kivo_malloc(sizeof(SceneManager)));
    manager->scenes = scenes;
    manager->scene_count = scene_count;
    manager->context = context;
    manager->scene_data = static_cast<void**>(kivo_malloc(scene_count * sizeof(void*)));
    for (uint32_t i = 0; i < scene_count; i++) {
        if (scenes[i].data_size > 0) {
            manager->scene_data[i] = kivo_malloc(scenes[i].data_size);
        }
    }
    return manager;
}

// Only the top scene exits here, because scenes lower down already exited when they were covered.
// Data blocks are freed after the exit handler, so it may still use its own.
void scene_manager_free(SceneManager* manager) {
    kivo_check(manager);
    if (!stack_empty(manager)) {
        exit_current(manager);
    }
    kivo_free(manager->scene_id_stack);
    for (uint32_t i = 0; i < manager->scene_count; i++) {
        kivo_free(manager->scene_data[i]);
    }
    kivo_free(manager->scene_data);
    kivo_free(manager);
}

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id) {
    kivo_check(manager);
    check_id(manager, scene_id);
    if (!stack_empty(manager)) {
        exit_current(manager);
    }
    stack_push(manager, scene_id);
    enter(manager, scene_id);
}

// The popped scene exits first. When it was the last one, nothing enters and false is returned,
// even though a scene did exit.
bool scene_manager_previous_scene(SceneManager* manager) {
    kivo_check(manager);
    if (stack_empty(manager)) {
        return false;
    }
    exit_current(manager);
    manager->stack_size--;
    if (stack_empty(manager)) {
        return false;
    }
    enter(manager, stack_top(manager));
    return true;
}

bool scene_manager_handle_back_event(SceneManager* manager) {
    kivo_check(manager);
    if (!stack_empty(manager)) {
        if (send_event(manager, {.type = SceneManagerEventTypeBack, .event = 0})) {
            return true;
        }
    }
    return scene_manager_previous_scene(manager);
}

bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event) {
    kivo_check(manager);
    if (stack_empty(manager)) {
        return false;
    }
    return send_event(manager, {.type = SceneManagerEventTypeCustom, .event = custom_event});
}

// Example: stack A B C B D, search B. D exits and is popped, the scan from the top finds B at
// index 3, and the stack is cut to A B C. B is then pushed and entered, giving A B C B. The
// current entry itself is never matched, since it is popped before the scan.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id) {
    kivo_check(manager);
    check_id(manager, scene_id);
    if (stack_empty(manager)) {
        return false;
    }
    exit_current(manager);
    manager->stack_size--;
    uint32_t index = manager->stack_size;
    while (index > 0 && manager->scene_id_stack[index - 1] != scene_id) {
        index--;
    }
    // The caller guarantees the scene is below the current one.
    kivo_assert(index > 0);
    // Drops the found entry too, so the push below puts it back at the same depth.
    manager->stack_size = index - 1;
    stack_push(manager, scene_id);
    enter(manager, scene_id);
    return true;
}

// The stack size does not change, so the replaced scene leaves no entry to go back to.
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id) {
    kivo_check(manager);
    check_id(manager, scene_id);
    if (stack_empty(manager)) {
        return false;
    }
    exit_current(manager);
    manager->scene_id_stack[manager->stack_size - 1] = scene_id;
    enter(manager, scene_id);
    return true;
}

// A linear scan from the bottom; the top counts, so a current scene_id gives true.
bool scene_manager_has_previous_scene(SceneManager* manager, uint32_t scene_id) {
    kivo_check(manager);
    check_id(manager, scene_id);
    for (uint32_t i = 0; i < manager->stack_size; i++) {
        if (manager->scene_id_stack[i] == scene_id) {
            return true;
        }
    }
    return false;
}

uint32_t scene_manager_get_current_scene_id(SceneManager* manager) {
    kivo_check(manager);
    return stack_top(manager);
}

void* scene_manager_get_scene_data(SceneManager* manager, uint32_t scene_id) {
    kivo_check(manager);
    check_id(manager, scene_id);
    // Data is handed out only for the current scene, so a scene cannot reach another's block
    // through this call.
    kivo_check(!stack_empty(manager) && stack_top(manager) == scene_id);
    return manager->scene_data[scene_id];
}

uint32_t scene_manager_get_stack_capacity(SceneManager* manager) {
    kivo_check(manager);
    return manager->stack_capacity;
}

uint32_t scene_manager_get_stack_size(SceneManager* manager) {
    kivo_check(manager);
    return manager->stack_size;
}
