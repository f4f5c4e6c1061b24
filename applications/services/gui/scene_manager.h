// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scene manager: a stack of scene ids over an application's constant scene table. The scene on top of
// the stack is current; its enter handler ran once when it became current and its exit handler runs once
// when it stops being current. Each scene may own a zero-filled data block that lives as long as the
// manager and keeps its contents between visits.
//
// No lock: every call runs in the owning application's thread. Misuse (a null manager or table, a scene id
// out of range, an empty stack where a current scene is needed, data asked of a scene that is not current,
// a search for a scene that is not in the stack) is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum SceneManagerEventType : uint8_t {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2, // never sent by the manager itself
};

struct SceneManagerEvent {
    SceneManagerEventType type;
    uint32_t event; // the custom event number for Custom, 0 for Back
};

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
// Returns true when the scene consumed the event.
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

// One row of an application's constant scene table, indexed by scene id.
struct Scene {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size; // bytes of scene-private data, 0 for none
};

struct SceneManager;

// A manager with an empty stack and one zero-filled data block per scene whose data_size is not 0. No
// scene is entered. `scenes` must hold `scene_count` (not 0) rows and outlive the manager.
SceneManager* scene_manager_alloc(const Scene* scenes, uint32_t scene_count, void* context);
// Exits the current scene (if any), then frees the stack, the data blocks and the manager.
void scene_manager_free(SceneManager* manager);

// The current scene (if any) exits, `scene_id` is pushed and enters. An id may stand in the stack often.
void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id);
// The current scene exits and is popped; the scene below (if any) enters. False when the stack was empty
// or is empty now.
bool scene_manager_previous_scene(SceneManager* manager);
// Sends {Back, 0} to the current scene; when it does not consume it, goes to the previous scene.
bool scene_manager_handle_back_event(SceneManager* manager);
// Sends {Custom, custom_event} to the current scene and returns whether it consumed it; false with no scene.
bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event);
// The current scene exits; the stack is cut below the topmost remaining entry of `scene_id`, which is then
// pushed again and entered afresh. The scene must stand below the current one. False with no scene.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id);
// The current scene exits and `scene_id` takes its place on the stack and enters. False with no scene.
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id);
// Whether `scene_id` stands anywhere in the stack, the current scene included.
bool scene_manager_has_previous_scene(SceneManager* manager, uint32_t scene_id);
// The id on top of the stack; the stack must not be empty.
uint32_t scene_manager_get_current_scene_id(SceneManager* manager);
// The data block of the current scene (null when its data_size is 0); `scene_id` must be current.
void* scene_manager_get_scene_data(SceneManager* manager, uint32_t scene_id);

// Entries the stack has room for before it grows (0 until the first push).
uint32_t scene_manager_get_stack_capacity(SceneManager* manager);
// The number of entries on the stack.
uint32_t scene_manager_get_stack_size(SceneManager* manager);
