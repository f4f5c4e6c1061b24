// SPDX-License-Identifier: Apache-2.0
// The status timer application's scene table, in the order of the scene ids.

#include "vorn_scene.h"

const Scene vorn_scenes[VornAppSceneIdCount] = {
#define VORN_SCENE_ROW(name, lower)                                                                          \
    {vorn_scene_##lower##_on_enter, vorn_scene_##lower##_on_exit, vorn_scene_##lower##_on_event,             \
     sizeof(VornScene##name##Data)},
    VORN_SCENES(VORN_SCENE_ROW)
#undef VORN_SCENE_ROW
};
