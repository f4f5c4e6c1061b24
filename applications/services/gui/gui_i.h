// SPDX-License-Identifier: Apache-2.0
#pragma once

// The GUI service's own structures.

#include "gui.h"

#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/mutex.h"
#include "core/pubsub.h"

#include "graphics/core.h"
#include "graphics/display.h"

#define GUI_TICK_INTERVAL 8       // ticks (ms) between two runs of the graphics library's timer handler
#define GUI_INPUT_QUEUE_LENGTH 16 // InputEvent

#define GUI_FRONT_WIDTH 72
#define GUI_FRONT_HEIGHT 16
#define GUI_FRONT_BUFFER_SIZE (GUI_FRONT_WIDTH * GUI_FRONT_HEIGHT * 3) // RGB888: 3456 bytes

struct GuiInputItem {
    GuiInputItem* next;
    GuiInputCallback callback; // null once removed while input was being delivered
    void* context;
};

struct GuiDisplay {
    GuiDisplayId id;
    GfxDisplay* lv_display;
    uint8_t* draw_buffer; // the one frame buffer the library renders into, for the life of the system
    uint32_t draw_buffer_size;
    void* driver; // the display service record: FrontDisplaySrv or BackDisplaySrv
};

struct GuiLayer {
    Gui* gui;
    GuiInputItem* input_list; // newest first
    GfxObj* root_objs[GuiDisplayIdMax];
};

struct Gui {
    struct Power* power; // held for the life of the system
    KivoEventLoop* event_loop;
    KivoMessageQueue* input_queue; // InputEvent, GUI_INPUT_QUEUE_LENGTH
    KivoPubSub* input_events;
    KivoPubSubSubscription* input_subscription;
    // Guards the layers' input lists. Recursive: a callback may add or remove callbacks while the GUI thread
    // delivers; what it removes then is only marked and unlinked after the delivery.
    KivoMutex* input_mutex;
    bool delivering; // under input_mutex
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

// The graphics library's log line into the device log: tag "Gui", the line without its final line feed;
// info as Info, warnings as Warn, errors as Error, trace and user as Debug.
void gui_log_line(GfxLogLevel level, const char* line);

// Sets the GUI up as the service thread does and publishes nothing: opens the records "power",
// "front_display", "back_display" and "storage" (through the file-system driver), subscribes to
// "input_events". The event loop belongs to the calling thread.
Gui* gui_alloc(void);

// Undoes gui_alloc in the thread that ran it, once its loop has stopped and the record "gui" (if it was
// published) is gone: for tests, where every device run starts a fresh system.
void gui_free(Gui* gui);

// Delivers one key event through the layers (the GUI lock held by the caller). True when a layer consumed it.
bool gui_input_deliver(Gui* gui, const InputEvent* event);
