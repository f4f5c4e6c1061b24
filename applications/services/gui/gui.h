// SPDX-License-Identifier: Apache-2.0
#pragma once

// The GUI service "Gui": owns both displays as graphics surfaces and the thread that renders them. Every
// 8 ms it runs the graphics library's timer handler, which lays out and draws what changed; finished
// frames go to the front display service (72 × 16, RGB888) and the back display service (160 × 80, L8).
// Applications draw on four stacked layers per display and receive key events through the widgets on a
// layer and the layer's input callbacks, System layer first:
//
//   layer    root on each display                          drawn      input
//   System   the display's system layer                    last       first
//   Top      the display's top layer
//   Main     the active screen; on the back a 148 × 80 object at the left (the 12 px strip on the right
//            belongs to the status bar on the System layer)
//   Bottom   the display's bottom layer                    first      last
//
// On each layer the widget children of the front root and then of the back root are asked first (all of
// them); when none consumed the event, every input callback of the layer runs, newest first. A layer that
// consumed the event stops it; an event no layer consumes is dropped. Input callbacks and widget input
// hooks run in the GUI thread holding the GUI lock: they must not take it again.
//
// Any thread that creates, changes or frees graphics objects or widgets holds the GUI lock (gui_lock)
// around them and lets go of it before waiting on anything else. A null Gui or layer and an index out of
// range are fatal.

#include "input.h"
#include "widget.h"

#include "graphics/font.h"

#include <stdbool.h>
#include <stdint.h>

#define RECORD_GUI "gui"

enum GuiDisplayId : uint8_t {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
};

enum GuiLayerId : uint8_t {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
};

// The fonts reachable by number (lv_font_ark_regular_12 is used by name only).
enum GuiFont : uint8_t {
    GuiFontArkNumeralsCondensed10 = 0,
    GuiFontArkNumeralsRegular10 = 1,
    GuiFontArkNumeralsSmall10 = 2,
    GuiFontArkRegular10 = 3,
    GuiFontArkRegular20 = 4,
    GuiFontBf4x5 = 5,
    GuiFontBf5x7CondensedNumerals = 6,
    GuiFontBf5x7 = 7,
    GuiFontBf7x10 = 8,
    GuiFontCubic12 = 9,
    GuiFontSomybmp7 = 10,
    GuiFontTiny6 = 11,
    GuiFontTiny5_8 = 12,
    GuiFontMax = 13,
};

// The main layer of the back display leaves this strip on the right to the status bar.
#define GUI_BACK_STATUS_BAR_WIDTH 12

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;

// Returns true when the callback consumed the event. Runs in the GUI thread with the GUI lock held.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

// The one lock of the graphics library (not recursive). The GUI thread holds it while it renders and while
// it delivers input.
void gui_lock(Gui* gui);
void gui_unlock(Gui* gui);

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id);

// The root object of a layer on a display, as a parent for widgets. Under the GUI lock.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id);

// Registers a callback on the layer; it is called before those registered earlier. A null callback, or
// one that is registered on this layer already, is fatal ("Gui: Callback already registered"); the same
// callback may be registered on several layers. Any thread.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context);
// Removes the first entry with this callback; one that is not registered is ignored. Any thread.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback);

// The display's frame buffer: the last rendered frame in the display's colour format (front: 72 × 16 × 3
// bytes blue, green, red; back: 160 × 80 bytes of luminance). Read it under the GUI lock.
const uint8_t* gui_display_get_frame_buffer(Gui* gui, GuiDisplayId display_id);

// The font of a GuiFont; a value at or above GuiFontMax is fatal. Any thread.
const GfxFont* gui_font_to_lvgl(GuiFont font);
