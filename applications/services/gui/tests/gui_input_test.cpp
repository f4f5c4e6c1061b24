// SPDX-License-Identifier: Apache-2.0
// Key events through the layers: System, Top, Main, Bottom; on each the widgets of both displays first, then
// the layer's callbacks, newest first; a layer that consumed the event stops it.

#include "gui_service_test_fixture.h"

#include "graphics/obj.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace gui_service_test {
namespace {

// What the probes saw, in order (they run in the GUI thread).
class Journal {
  public:
    void add(const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(name);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

Journal g_journal;

struct Probe {
    std::string name;
    bool consume;
};

// Distinct functions, so that several may stand on one layer.
template <int N>
bool callback_probe(const InputEvent* event, void* context) {
    EXPECT_EQ(event->key, InputKeyOk);
    auto* probe = static_cast<Probe*>(context);
    g_journal.add(probe->name);
    return probe->consume;
}

bool widget_probe(Widget* widget, const InputEvent*) {
    auto* probe = static_cast<Probe*>(gfx_obj_get_user_data(widget_get_obj(widget)));
    g_journal.add(probe->name);
    return probe->consume;
}

// Under the GUI lock.
void add_widget(Rig& rig, GuiLayerId layer, GuiDisplayId display, Probe* probe) {
    Widget* widget = widget_alloc(gui_layer_get_root_widget(gui_get_layer(rig.gui, layer), display));
    gfx_obj_set_user_data(widget_get_obj(widget), probe);
    widget_set_input_feed_callback(widget, widget_probe);
}

std::vector<std::string> press_ok(Rig& rig) {
    rig.press(InputKeyOk, InputTypeShort);
    rig.settle();
    return g_journal.take();
}

using Calls = std::vector<std::string>;

TEST(GuiInput, UnconsumedKeyPassesEveryLayerInOrderAndIsDropped) {
    run_with_gui([](Rig& rig) {
        // GIVEN on each layer a widget on each display and a callback (the same function on every layer),
        // none of which consumes
        const char* names[] = {"system", "top", "main", "bottom"};
        std::vector<Probe> probes;
        probes.reserve(12);
        gui_lock(rig.gui);
        for (uint8_t layer = 0; layer < GuiLayerIdMax; ++layer) {
            const std::string name = names[layer];
            const auto id = static_cast<GuiLayerId>(layer);
            add_widget(rig, id, GuiDisplayIdBack, &probes.emplace_back(Probe{name + " back widget", false}));
            add_widget(rig, id, GuiDisplayIdFront,
                       &probes.emplace_back(Probe{name + " front widget", false}));
            gui_layer_add_input_callback(gui_get_layer(rig.gui, id), callback_probe<0>,
                                         &probes.emplace_back(Probe{name + " callback", false}));
        }
        gui_unlock(rig.gui);

        // THEN one press reaches each of them once, layer by layer, the front's widgets before the back's
        EXPECT_EQ(press_ok(rig),
                  (Calls{"system front widget", "system back widget", "system callback", "top front widget",
                         "top back widget", "top callback", "main front widget", "main back widget",
                         "main callback", "bottom front widget", "bottom back widget", "bottom callback"}));
        // AND nothing is left over for later
        rig.settle();
        EXPECT_TRUE(g_journal.take().empty());
    });
}

TEST(GuiInput, EveryCallbackOfTheConsumingLayerRunsNewestFirst) {
    run_with_gui([](Rig& rig) {
        Probe older{"older", false};
        Probe newer{"newer", true};
        Probe below{"main", false};
        GuiLayer* top = gui_get_layer(rig.gui, GuiLayerIdTop);
        gui_layer_add_input_callback(gui_get_layer(rig.gui, GuiLayerIdMain), callback_probe<0>, &below);
        gui_layer_add_input_callback(top, callback_probe<0>, &older);
        gui_layer_add_input_callback(top, callback_probe<1>, &newer);
        // The newest consumes, the older still runs, the layer below sees nothing.
        EXPECT_EQ(press_ok(rig), (Calls{"newer", "older"}));

        // Consumed by the older one only: the same.
        newer.consume = false;
        older.consume = true;
        EXPECT_EQ(press_ok(rig), (Calls{"newer", "older"}));

        // Neither: on to Main.
        older.consume = false;
        EXPECT_EQ(press_ok(rig), (Calls{"newer", "older", "main"}));
    });
}

TEST(GuiInput, ConsumingSystemWidgetStopsCallbacksAndLowerLayers) {
    run_with_gui([](Rig& rig) {
        Probe front{"system front widget", true};
        Probe back{"system back widget", false};
        Probe system{"system callback", false};
        Probe top{"top widget", false};
        Probe top_callback{"top callback", false};
        gui_lock(rig.gui);
        add_widget(rig, GuiLayerIdSystem, GuiDisplayIdFront, &front);
        add_widget(rig, GuiLayerIdSystem, GuiDisplayIdBack, &back);
        add_widget(rig, GuiLayerIdTop, GuiDisplayIdFront, &top);
        gui_unlock(rig.gui);
        gui_layer_add_input_callback(gui_get_layer(rig.gui, GuiLayerIdSystem), callback_probe<0>, &system);
        gui_layer_add_input_callback(gui_get_layer(rig.gui, GuiLayerIdTop), callback_probe<0>, &top_callback);

        // Every widget of the layer is still asked; no callback of it and nothing below.
        EXPECT_EQ(press_ok(rig), (Calls{"system front widget", "system back widget"}));
    });
}

TEST(GuiInput, RemovingCallbacks) {
    run_with_gui([](Rig& rig) {
        Probe main{"main", false};
        GuiLayer* main_layer = gui_get_layer(rig.gui, GuiLayerIdMain);
        gui_layer_add_input_callback(main_layer, callback_probe<0>, &main);

        // Unknown here: one never added, and one added on another layer only.
        gui_layer_remove_input_callback(main_layer, callback_probe<1>);
        gui_layer_remove_input_callback(gui_get_layer(rig.gui, GuiLayerIdTop), callback_probe<0>);
        EXPECT_EQ(press_ok(rig), Calls{"main"});

        gui_layer_remove_input_callback(main_layer, callback_probe<0>);
        EXPECT_TRUE(press_ok(rig).empty());
        // Once removed it may be added again.
        gui_layer_add_input_callback(main_layer, callback_probe<0>, &main);
        EXPECT_EQ(press_ok(rig), Calls{"main"});
    });
}

// Removes itself (and the other probe) while the event is delivered, and adds a third.
struct Remover {
    GuiLayer* layer;
    Probe other{"other", false};
    Probe added{"added", false};
};

bool removing_callback(const InputEvent*, void* context) {
    auto* remover = static_cast<Remover*>(context);
    g_journal.add("remover");
    gui_layer_remove_input_callback(remover->layer, removing_callback);
    gui_layer_remove_input_callback(remover->layer, callback_probe<0>);
    gui_layer_add_input_callback(remover->layer, callback_probe<1>, &remover->added);
    return false;
}

TEST(GuiInput, CallbackMayChangeTheListWhileItRuns) {
    run_with_gui([](Rig& rig) {
        Remover remover{gui_get_layer(rig.gui, GuiLayerIdMain)};
        gui_layer_add_input_callback(remover.layer, callback_probe<0>, &remover.other);
        gui_layer_add_input_callback(remover.layer, removing_callback, &remover);

        // The one removed later in the walk is not called; the one added runs from the next event on.
        EXPECT_EQ(press_ok(rig), Calls{"remover"});
        EXPECT_EQ(press_ok(rig), Calls{"added"});
    });
}

TEST(GuiInputDeathTest, SameCallbackTwiceOnOneLayerIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_gui([](Rig& rig) {
                    GuiLayer* layer = gui_get_layer(rig.gui, GuiLayerIdBottom);
                    gui_layer_add_input_callback(layer, callback_probe<0>, nullptr);
                    gui_layer_add_input_callback(layer, callback_probe<1>, nullptr);
                    gui_layer_add_input_callback(layer, callback_probe<0>, nullptr);
                }),
                ::testing::ExitedWithCode(86), "Gui: Callback already registered");
}

} // namespace
} // namespace gui_service_test
