// SPDX-License-Identifier: Apache-2.0
// The scene stack: enter/exit order, back and custom events, search-and-switch, replace, growth, scene data.

#include "scene_manager.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Scene ids run 0 to 5; kSceneCount itself is out of range, as the death test checks.
constexpr uint32_t kSceneCount = 6;

// What the handlers saw, as "enter 0, exit 0, enter 1, ...".
struct Journal {
    // The handler calls in order, comma-separated, as add() builds them.
    std::string text;
    // What each scene's event handler returns, indexed by id; false (not consumed) until a test
    // sets it.
    bool consume[kSceneCount] = {};
    // Written for back events too; after a back event it stays 0, as
    // BackEvent_HandlerFirstThenPrevious checks.
    uint32_t last_custom = 0;

    void add(const char* what, uint32_t id) {
        if (!text.empty()) {
            text += ", ";
        }
        text += what + std::to_string(id);
    }
    // Returns and clears the text, so each check sees only the calls since the previous take().
    std::string take() {
        std::string out = text;
        text.clear();
        return out;
    }
};

// One instantiation per id, so the journal can tell which scene ran although every handler shares
// the one context.
template <uint32_t Id>
void on_enter(void* context) {
    static_cast<Journal*>(context)->add("enter ", Id);
}
template <uint32_t Id>
void on_exit(void* context) {
    static_cast<Journal*>(context)->add("exit ", Id);
}
template <uint32_t Id>
bool on_event(const SceneManagerEvent* event, void* context) {
    Journal* journal = static_cast<Journal*>(context);
    // Any event that is not a back event is logged as custom.
    journal->add(event->type == SceneManagerEventTypeBack ? "back " : "custom ", Id);
    journal->last_custom = event->event;
    return journal->consume[Id];
}

// data_size is the size of the scene's data block: 16 bytes for scene 1 and 4 for scene 3, none
// for the rest.
template <uint32_t Id>
constexpr Scene scene(size_t data_size) {
    return {on_enter<Id>, on_exit<Id>, on_event<Id>, data_size};
}

const Scene kScenes[kSceneCount] = {scene<0>(0), scene<1>(16), scene<2>(0),
                                    scene<3>(4), scene<4>(0),  scene<5>(0)};

// Runs `body` on a device with a fresh manager over kScenes; frees it afterwards and returns what the free
// itself caused.
std::string with_manager(const std::function<void(SceneManager*, Journal&)>& body) {
    // Declared outside the device body and captured by reference, so both survive it and on_free
    // can be returned.
    Journal journal;
    std::string on_free;
    host_test::run_device([&] {
        SceneManager* manager = scene_manager_alloc(kScenes, kSceneCount, &journal);
        body(manager, journal);
        // Drops what the body left behind, so on_free holds only the calls that scene_manager_free
        // made.
        journal.take();
        scene_manager_free(manager);
        on_free = journal.take();
    });
    return on_free;
}

// Each push exits the current scene before entering the next one.
void push_all(SceneManager* manager, std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) {
        scene_manager_next_scene(manager, id);
    }
}

TEST(SceneManagerTest, NextAndPrevious_ExitBeforeEnter) {
    const std::string on_free = with_manager([](SceneManager* m, Journal& j) {
        EXPECT_EQ(scene_manager_get_stack_size(m), 0u);
        EXPECT_EQ(j.take(), "") << "alloc enters nothing";
        push_all(m, {0, 1, 1});
        // Pushing an id that is already on top still exits it and enters it again.
        EXPECT_EQ(j.take(), "enter 0, exit 0, enter 1, exit 1, enter 1");
        EXPECT_TRUE(scene_manager_previous_scene(m));
        EXPECT_EQ(j.take(), "exit 1, enter 1");
        EXPECT_TRUE(scene_manager_previous_scene(m));
        EXPECT_EQ(j.take(), "exit 1, enter 0");
        // Popping the last scene exits it, but returns false because nothing is left to enter.
        EXPECT_FALSE(scene_manager_previous_scene(m));
        EXPECT_EQ(j.take(), "exit 0");
        // On an empty stack no handler runs.
        EXPECT_FALSE(scene_manager_previous_scene(m));
        EXPECT_EQ(j.take(), "");
        scene_manager_next_scene(m, 2);
    });
    // Free exits the scene left on top.
    EXPECT_EQ(on_free, "exit 2");
    EXPECT_EQ(with_manager([](SceneManager*, Journal&) {}), "") << "free with an empty stack exits nothing";
}

TEST(SceneManagerTest, BackEvent_HandlerFirstThenPrevious) {
    with_manager([](SceneManager* m, Journal& j) {
        // With an empty stack there is no handler to ask, so both return false.
        EXPECT_FALSE(scene_manager_handle_back_event(m));
        EXPECT_FALSE(scene_manager_handle_custom_event(m, 7));
        EXPECT_EQ(j.take(), "") << "nothing to ask on an empty stack";

        push_all(m, {0, 3});
        j.take();
        j.consume[3] = true;
        // A consumed back returns true and leaves the stack as it was.
        EXPECT_TRUE(scene_manager_handle_back_event(m));
        EXPECT_EQ(j.take(), "back 3") << "a consumed back stays in the scene";
        EXPECT_EQ(j.last_custom, 0u);

        j.consume[3] = false;
        // Not consumed: the manager goes back a scene, and true means a scene below existed.
        EXPECT_TRUE(scene_manager_handle_back_event(m));
        EXPECT_EQ(j.take(), "back 3, exit 3, enter 0");

        // The only scene: not consumed, it exits and the stack is empty.
        EXPECT_FALSE(scene_manager_handle_back_event(m));
        // The bottom scene is exited although the back was not consumed, and false is returned.
        EXPECT_EQ(j.take(), "back 0, exit 0");
        EXPECT_EQ(scene_manager_get_stack_size(m), 0u);
    });
}

TEST(SceneManagerTest, CustomEvent_ForwardsNumberAndResult) {
    with_manager([](SceneManager* m, Journal& j) {
        scene_manager_next_scene(m, 4);
        j.take();
        // The handler's return becomes the result: scene 4 does not consume yet.
        EXPECT_FALSE(scene_manager_handle_custom_event(m, 42));
        EXPECT_EQ(j.last_custom, 42u);
        j.consume[4] = true;
        EXPECT_TRUE(scene_manager_handle_custom_event(m, 43));
        EXPECT_EQ(j.last_custom, 43u);
        EXPECT_EQ(j.take(), "custom 4, custom 4") << "custom events never change the stack";
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 4u);
    });
}

TEST(SceneManagerTest, SearchAndSwitch_CutsAtTopmostEntryAndEntersAfresh) {
    with_manager([](SceneManager* m, Journal& j) {
        // An empty stack has nothing to search.
        EXPECT_FALSE(scene_manager_search_and_switch_to_previous_scene(m, 1));
        push_all(m, {0, 1, 2, 3});
        j.take();
        // From [0, 1, 2, 3]: 3 is exited, 2 is dropped silently and 1 is entered again, leaving
        // [0, 1].
        EXPECT_TRUE(scene_manager_search_and_switch_to_previous_scene(m, 1));
        EXPECT_EQ(j.take(), "exit 3, enter 1") << "2 is dropped without running a handler";
        EXPECT_EQ(scene_manager_get_stack_size(m), 2u);
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 1u);
        EXPECT_TRUE(scene_manager_has_previous_scene(m, 0));
        EXPECT_FALSE(scene_manager_has_previous_scene(m, 2));
        EXPECT_FALSE(scene_manager_has_previous_scene(m, 3));

        // With the id twice below the top, the upper entry is the one returned to.
        push_all(m, {4, 1, 5});
        j.take();
        // From [0, 1, 4, 1, 5] the cut is at the upper 1, index 3, not at index 1.
        EXPECT_TRUE(scene_manager_search_and_switch_to_previous_scene(m, 1));
        EXPECT_EQ(scene_manager_get_stack_size(m), 4u); // [0, 1, 4, 1]
        // Going back reaches 4, so the upper 1 was the one kept.
        EXPECT_TRUE(scene_manager_previous_scene(m));
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 4u);
    });
}

TEST(SceneManagerTest, Replace_OverwritesTop) {
    with_manager([](SceneManager* m, Journal& j) {
        // Nothing to replace on an empty stack.
        EXPECT_FALSE(scene_manager_replace_current_scene(m, 5));
        push_all(m, {0, 2});
        j.take();
        // [0, 2] becomes [0, 5]; the size stays 2.
        EXPECT_TRUE(scene_manager_replace_current_scene(m, 5));
        EXPECT_EQ(j.take(), "exit 2, enter 5");
        EXPECT_EQ(scene_manager_get_stack_size(m), 2u);
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 5u);
        EXPECT_FALSE(scene_manager_has_previous_scene(m, 2));
        EXPECT_TRUE(scene_manager_previous_scene(m));
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 0u);
    });
}

TEST(SceneManagerTest, Stack_GrowsByDoublingAndKeepsEntries) {
    with_manager([](SceneManager* m, Journal&) {
        // No entries are allocated before the first push.
        EXPECT_EQ(scene_manager_get_stack_capacity(m), 0u);
        scene_manager_next_scene(m, 0);
        // The first push allocates room for 16.
        EXPECT_EQ(scene_manager_get_stack_capacity(m), 16u);
        for (uint32_t i = 1; i < 16; i++) {
            scene_manager_next_scene(m, i % kSceneCount);
        }
        EXPECT_EQ(scene_manager_get_stack_capacity(m), 16u);
        scene_manager_next_scene(m, 16 % kSceneCount);
        EXPECT_EQ(scene_manager_get_stack_capacity(m), 32u) << "the 17th push doubles";
        // These 16 more make 33 entries, one past 32, so the capacity doubles again.
        for (uint32_t i = 17; i < 33; i++) {
            scene_manager_next_scene(m, i % kSceneCount);
        }
        EXPECT_EQ(scene_manager_get_stack_capacity(m), 64u);
        // Popping back down visits every entry in push order and never shrinks the stack.
        for (uint32_t i = 32; i > 0; i--) {
            // Entry i was pushed with id i % 6; popping from index i leaves i − 1 on top, e.g. i =
            // 7 leaves id 0.
            ASSERT_TRUE(scene_manager_previous_scene(m));
            ASSERT_EQ(scene_manager_get_current_scene_id(m), (i - 1) % kSceneCount) << i;
        }
        EXPECT_EQ(scene_manager_get_stack_capacity(m), 64u);
    });
}

TEST(SceneManagerTest, SceneData_ZeroFilledAndKeptBetweenVisits) {
    with_manager([](SceneManager* m, Journal&) {
        scene_manager_next_scene(m, 1);
        // Scene 1 has 16 bytes, all zero on its first entry.
        auto* data = static_cast<uint8_t*>(scene_manager_get_scene_data(m, 1));
        ASSERT_NE(data, nullptr);
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(data[i], 0) << i;
        }
        // A marker in the last byte, checked after scene 1 has been exited and entered again.
        data[15] = 0xA5;
        scene_manager_next_scene(m, 3);
        EXPECT_NE(scene_manager_get_scene_data(m, 3), nullptr);
        scene_manager_next_scene(m, 2);
        EXPECT_EQ(scene_manager_get_scene_data(m, 2), nullptr) << "size 0 has no block";
        // The search jumps back over 2 and 3; the same block and marker show the data outlives the
        // exits.
        scene_manager_search_and_switch_to_previous_scene(m, 1);
        EXPECT_EQ(scene_manager_get_scene_data(m, 1), data);
        EXPECT_EQ(data[15], 0xA5);
    });
}

TEST(SceneManagerDeathTest, Misuse_Crashes) {
    struct Case {
        const char* name;
        void (*call)(SceneManager* m);
    };
    const Case cases[] = {
        {"null manager", [](SceneManager*) { scene_manager_next_scene(nullptr, 0); }},
        {"id out of range", [](SceneManager* m) { scene_manager_next_scene(m, kSceneCount); }},
        {"current of empty stack", [](SceneManager* m) { (void)scene_manager_get_current_scene_id(m); }},
        {"data of another scene",
         [](SceneManager* m) {
             // Stack [1, 0]: scene 1 is on the stack but not on top, and asking for its data must
             // crash.
             push_all(m, {1, 0});
             (void)scene_manager_get_scene_data(m, 1);
         }},
        {"search misses",
         [](SceneManager* m) {
             // Stack [0, 2]: 2 is on top and the search looks only below it, so it misses and must
             // crash.
             push_all(m, {0, 2});
             (void)scene_manager_search_and_switch_to_previous_scene(m, 2);
         }},
        {"no scenes", [](SceneManager*) { (void)scene_manager_alloc(kScenes, 0, nullptr); }},
    };
    // The pattern accepts either a failed kivo_check or a failed kivo_assert.
    for (const Case& c : cases) {
        EXPECT_EXIT(with_manager([&](SceneManager* m, Journal&) { c.call(m); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), "kivo_(check|assert) failed")
            << c.name;
    }
}

} // namespace
