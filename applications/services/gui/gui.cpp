// SPDX-License-Identifier: Apache-2.0
// The GUI service thread: sets the graphics library up with both displays, runs its timer handler on the
// loop's 8 ms tick, hands finished frames to the display services and delivers key events to the layers.

#include "gui_i.h"

#include "applications_entries.h"
#include "back_display.h"
#include "front_display.h"
#include "power.h"

#include "lvgl_addons/fonts.h"
#include "lvgl_addons/storage_driver.h"
#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <string.h>

// The input queue's items are sizeof(InputEvent) bytes and each published event is copied into it
// whole; this assert holds that size at 8.
static_assert(sizeof(InputEvent) == 8);
// The front frame buffer is handed to the front display service as is, so its dimensions must
// match that service's.
static_assert(GUI_FRONT_WIDTH == FRONT_DISPLAY_WIDTH && GUI_FRONT_HEIGHT == FRONT_DISPLAY_HEIGHT);

namespace {

constexpr const char* kTag = "Gui";
// Longer than any line the graphics library makes (it cuts its lines at 160 bytes).
constexpr size_t kLogLineSize = 192;

// Indexed by GuiFont, so the order must follow that enum. With fewer entries than GuiFontMax, the
// trailing ones would be null.
const GfxFont* const kFonts[GuiFontMax] = {
    &lv_font_ark_numerals_condensed_10,
    &lv_font_ark_numerals_regular_10,
    &lv_font_ark_numerals_small_10,
    &lv_font_ark_regular_10,
    &lv_font_ark_regular_20,
    &lv_font_bf_4x5,
    &lv_font_bf_5x7_condensed_numerals,
    &lv_font_bf_5x7,
    &lv_font_bf_7x10,
    &lv_font_cubic_12,
    &lv_font_somybmp_7,
    &lv_font_tiny_6,
    &lv_font_tiny5_8,
};

// The millisecond source that gfx_init gets for the library's timers and animations.
uint32_t gui_tick_get(void) {
    return kivo_get_tick();
}

// input_mutex is recursive, so a user callback that adds or removes callbacks during delivery can
// take it again on the same thread. A failed acquire or release is fatal.
void input_lock(Gui* gui) {
    kivo_check(kivo_mutex_acquire(gui->input_mutex, KivoWaitForever) == KivoStatusOk);
}

void input_unlock(Gui* gui) {
    kivo_check(kivo_mutex_release(gui->input_mutex) == KivoStatusOk);
}

// Any library level other than info, warn or error is logged as debug.
KivoLogLevel log_level_of(GfxLogLevel level) {
    switch (level) {
    case GfxLogLevelInfo:
        return KivoLogLevelInfo;
    case GfxLogLevelWarn:
        return KivoLogLevelWarn;
    case GfxLogLevelError:
        return KivoLogLevelError;
    default:
        return KivoLogLevelDebug;
    }
}

void gui_log_callback(GfxLogLevel level, const char* line) {
    gui_log_line(level, line);
}

// ---- Flush ------------------------------------------------------------------------------------------------

// GUI thread, under the lock: the frame is complete. Both services copy what they need before they return,
// so the buffer is free again at once.
void gui_flush_callback(GfxDisplay* lv_display, const GfxArea* area, uint8_t* buffer) {
    (void)area;
    // The user data was set to the GuiDisplay in gui_display_setup; that is how one callback
    // serves both displays.
    auto* display = static_cast<GuiDisplay*>(gfx_display_get_user_data(lv_display));
    kivo_assert(display != nullptr && buffer == display->draw_buffer);
    if (display->id == GuiDisplayIdFront) {
        front_display_draw(static_cast<FrontDisplaySrv*>(display->driver), buffer);
    } else {
        back_display_draw(static_cast<BackDisplaySrv*>(display->driver), buffer);
    }
    // Tells the library the buffer may be drawn into again.
    gfx_display_flush_ready(lv_display);
}

// ---- Input ------------------------------------------------------------------------------------------------

// Input service thread: only copies the event.
void gui_input_pubsub_callback(const void* message, void* context) {
    auto* gui = static_cast<Gui*>(context);
    // Waits without limit when the queue is full, so a stalled GUI thread holds up the input
    // service.
    kivo_check(kivo_message_queue_put(gui->input_queue, message, KivoWaitForever) == KivoStatusOk);
}

// Walks the layer's roots on both displays and offers the event to each widget child. Children
// that are not widgets are skipped. The results are ORed, so every widget sees the event even
// after one has consumed it.
bool gui_layer_feed_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for (GfxObj* root : layer->root_objs) {
        // A widget's input hook may free widgets of this root: count again on each step.
        for (uint32_t i = 0; i < gfx_obj_get_child_count(root); ++i) {
            GfxObj* child = gfx_obj_get_child(root, static_cast<int32_t>(i));
            if (gfx_obj_has_class(child, &widget_class)) {
                consumed |= widget_input(reinterpret_cast<Widget*>(child), event);
            }
        }
    }
    return consumed;
}

// input_mutex held.
bool gui_layer_feed_user_input(GuiLayer* layer, const InputEvent* event) {
    // Every live callback runs, even after one has consumed the event. Items whose callback was
    // cleared during this delivery are skipped.
    bool consumed = false;
    for (GuiInputItem* item = layer->input_list; item != nullptr; item = item->next) {
        if (item->callback != nullptr) {
            consumed |= item->callback(event, item->context);
        }
    }
    return consumed;
}

// input_mutex held, no delivery under way: unlinks what callbacks removed during the delivery.
void gui_input_lists_purge(Gui* gui) {
    for (GuiLayer& layer : gui->layers) {
        GuiInputItem** link = &layer.input_list;
        while (*link != nullptr) {
            GuiInputItem* item = *link;
            if (item->callback == nullptr) {
                *link = item->next;
                kivo_free(item);
            } else {
                link = &item->next;
            }
        }
    }
}

// GUI thread: delivers every queued event under the GUI lock.
void gui_input_queue_callback(void* object, void* context) {
    (void)object;
    auto* gui = static_cast<Gui*>(context);
    InputEvent event;
    gfx_lock();
    // A zero timeout drains only what is queued now, all under a single lock.
    while (kivo_message_queue_get(gui->input_queue, &event, 0) == KivoStatusOk) {
        (void)gui_input_deliver(gui, &event);
    }
    gfx_unlock();
}

// Runs on each GUI_TICK_INTERVAL tick of the event loop; the library's timers, such as animation
// steps, run from here.
void gui_tick_callback(void* context) {
    (void)context;
    (void)gfx_timer_handler();
}

// ---- Set-up -----------------------------------------------------------------------------------------------

void gui_display_setup(GuiDisplay* display, GuiDisplayId id, uint32_t width, uint32_t height,
                       GfxColorFormat cf, const char* record, GfxTheme* theme) {
    // RGB888 takes 3 bytes per pixel and every other format 1 (L8 here). For example, a 128×64 L8
    // display needs 8192 bytes: one buffer for the whole frame.
    const uint32_t bytes_per_pixel = cf == GfxColorFormatRgb888 ? 3 : 1;
    display->id = id;
    display->draw_buffer_size = width * height * bytes_per_pixel;
    display->draw_buffer = static_cast<uint8_t*>(kivo_malloc(display->draw_buffer_size));
    display->lv_display = gfx_display_create(static_cast<GfxCoord>(width), static_cast<GfxCoord>(height), cf);
    // The display service's record stays open until gui_free closes it.
    display->driver = kivo_record_open(record);
    gfx_display_set_user_data(display->lv_display, display);
    gfx_display_set_flush_cb(display->lv_display, gui_flush_callback);
    gfx_display_set_buffer(display->lv_display, display->draw_buffer, display->draw_buffer_size);
    gfx_display_set_theme(display->lv_display, theme);
}

GfxObj* gui_layer_root(Gui* gui, GuiLayerId layer_id, GuiDisplayId display_id) {
    GfxDisplay* display = gui->displays[display_id].lv_display;
    switch (layer_id) {
    case GuiLayerIdSystem:
        return gfx_display_get_layer_sys(display);
    case GuiLayerIdTop:
        return gfx_display_get_layer_top(display);
    case GuiLayerIdBottom:
        return gfx_display_get_layer_bottom(display);
    case GuiLayerIdMain:
    default: {
        GfxObj* screen = gfx_display_get_screen_active(display);
        // The back display's main layer is a new object, narrower by GUI_BACK_STATUS_BAR_WIDTH and
        // aligned to the left. This leaves a strip on the right free for the status bar.
        if (display_id != GuiDisplayIdBack) {
            return screen;
        }
        GfxObj* main = gfx_obj_create(screen);
        gfx_obj_set_size(main,
                         static_cast<GfxCoord>(gfx_display_get_width(display) - GUI_BACK_STATUS_BAR_WIDTH),
                         gfx_display_get_height(display));
        gfx_obj_set_align(main, GfxAlignLeftMid);
        return main;
    }
    }
}

// Each layer gets one root per display with scrolling and scrollbars turned off. Its callback list
// starts empty.
void gui_layers_build(Gui* gui) {
    for (uint8_t layer_id = 0; layer_id < GuiLayerIdMax; ++layer_id) {
        GuiLayer* layer = &gui->layers[layer_id];
        layer->gui = gui;
        for (uint8_t display_id = 0; display_id < GuiDisplayIdMax; ++display_id) {
            kivo_assert(layer->root_objs[display_id] == nullptr);
            GfxObj* root =
                gui_layer_root(gui, static_cast<GuiLayerId>(layer_id), static_cast<GuiDisplayId>(display_id));
            gfx_obj_clear_flag(root, GfxObjFlagScrollable);
            gfx_obj_set_scrollbar_mode(root, GfxScrollbarModeOff);
            layer->root_objs[display_id] = root;
        }
        layer->input_list = nullptr;
    }
}

} // namespace

// The line is cut at kLogLineSize - 1 characters and loses at most one trailing line feed. For
// example, "ok\n" has length 3, becomes length 2 and is logged as "ok" with the tag "Gui".
void gui_log_line(GfxLogLevel level, const char* line) {
    kivo_assert(line != nullptr);
    char copy[kLogLineSize];
    size_t length = strnlen(line, sizeof(copy) - 1);
    // The line feed that ends a line goes; an empty line stays empty.
    if (length > 0 && line[length - 1] == '\n') {
        --length;
    }
    memcpy(copy, line, length);
    copy[length] = '\0';
    kivo_log_print_format(log_level_of(level), kTag, "%s", copy);
}

// Layers are tried in array order. Within a layer, the widgets come first, and the user callbacks
// run only when no widget consumed the event. The first layer that consumes it ends the walk and
// returns true.
bool gui_input_deliver(Gui* gui, const InputEvent* event) {
    for (GuiLayer& layer : gui->layers) {
        bool consumed = gui_layer_feed_input(&layer, event);
        if (!consumed) {
            input_lock(gui);
            // While this flag is set, a removal only clears the callback; the purge below unlinks
            // and frees the item once the list walk is over.
            gui->delivering = true;
            consumed = gui_layer_feed_user_input(&layer, event);
            gui->delivering = false;
            gui_input_lists_purge(gui);
            input_unlock(gui);
        }
        if (consumed) {
            return true;
        }
    }
    return false;
}

// Set-up order: the queue and tick are wired to the loop, then the graphics library, then both
// displays and the layers under the lock. The input subscription comes last, so no event arrives
// before the layers exist.
Gui* gui_alloc(void) {
    auto* gui = static_cast<Gui*>(kivo_malloc(sizeof(Gui)));
    gui->power = static_cast<Power*>(kivo_record_open(RECORD_POWER));

    gui->event_loop = kivo_event_loop_alloc();
    gui->input_queue = kivo_message_queue_alloc(GUI_INPUT_QUEUE_LENGTH, sizeof(InputEvent));
    kivo_event_loop_subscribe_message_queue(gui->event_loop, gui->input_queue, KivoEventLoopEventIn,
                                            gui_input_queue_callback, gui);
    gui->input_mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
    kivo_event_loop_tick_set(gui->event_loop, GUI_TICK_INTERVAL, gui_tick_callback, gui);

    gfx_init(gui_tick_get);
    lv_storage_driver_init();
    gfx_log_set_cb(gui_log_callback);

    gfx_lock();
    gui_display_setup(&gui->displays[GuiDisplayIdFront], GuiDisplayIdFront, GUI_FRONT_WIDTH, GUI_FRONT_HEIGHT,
                      GfxColorFormatRgb888, RECORD_FRONT_DISPLAY, theme_front_get());
    gui_display_setup(&gui->displays[GuiDisplayIdBack], GuiDisplayIdBack, back_display_get_width(),
                      back_display_get_height(), GfxColorFormatL8, RECORD_BACK_DISPLAY, theme_back_get());
    gui_layers_build(gui);
    gfx_unlock();

    gui->input_events = static_cast<KivoPubSub*>(kivo_record_open(RECORD_INPUT_EVENTS));
    gui->input_subscription = kivo_pubsub_subscribe(gui->input_events, gui_input_pubsub_callback, gui);
    return gui;
}

// Teardown order: input is unsubscribed first, so no new events come in. The library is shut down
// before the draw buffers it points at are freed. The tick is cleared before the event loop is
// freed.
void gui_free(Gui* gui) {
    kivo_assert(gui != nullptr);
    kivo_pubsub_unsubscribe(gui->input_events, gui->input_subscription);
    kivo_record_close(RECORD_INPUT_EVENTS);

    gfx_log_set_cb(nullptr);
    gfx_deinit();
    lv_storage_driver_deinit();
    kivo_record_close(RECORD_FRONT_DISPLAY);
    kivo_record_close(RECORD_BACK_DISPLAY);
    for (GuiDisplay& display : gui->displays) {
        kivo_free(display.draw_buffer);
    }

    kivo_event_loop_tick_set(gui->event_loop, 0, nullptr, nullptr);
    kivo_event_loop_unsubscribe(gui->event_loop, gui->input_queue);
    kivo_message_queue_free(gui->input_queue);
    kivo_event_loop_free(gui->event_loop);
    for (GuiLayer& layer : gui->layers) {
        while (layer.input_list != nullptr) {
            GuiInputItem* item = layer.input_list;
            layer.input_list = item->next;
            kivo_free(item);
        }
    }
    kivo_mutex_free(gui->input_mutex);
    kivo_record_close(RECORD_POWER);
    kivo_free(gui);
}

// The GUI lock is the graphics library's lock; `gui` is only checked.
void gui_lock(Gui* gui) {
    kivo_assert(gui != nullptr);
    gfx_lock();
}

void gui_unlock(Gui* gui) {
    kivo_assert(gui != nullptr);
    gfx_unlock();
}

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id) {
    kivo_assert(gui != nullptr);
    kivo_check(layer_id < GuiLayerIdMax);
    return &gui->layers[layer_id];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id) {
    kivo_assert(layer != nullptr);
    kivo_check(display_id < GuiDisplayIdMax);
    return widget_from_obj(layer->root_objs[display_id]);
}

// Registering the same callback twice on one layer is fatal, even with a different context. New
// items go to the head of the list, so the latest one runs first.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context) {
    kivo_assert(layer != nullptr);
    kivo_assert(callback != nullptr);
    Gui* gui = layer->gui;
    input_lock(gui);
    for (const GuiInputItem* item = layer->input_list; item != nullptr; item = item->next) {
        kivo_check(item->callback != callback, "Gui: Callback already registered");
    }
    auto* item = static_cast<GuiInputItem*>(kivo_malloc(sizeof(GuiInputItem)));
    item->callback = callback;
    item->context = context;
    item->next = layer->input_list;
    layer->input_list = item;
    input_unlock(gui);
}

// Only the first matching item is removed; a callback that is not registered leaves the list
// unchanged.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback) {
    kivo_assert(layer != nullptr);
    kivo_assert(callback != nullptr);
    Gui* gui = layer->gui;
    input_lock(gui);
    for (GuiInputItem** link = &layer->input_list; *link != nullptr; link = &(*link)->next) {
        GuiInputItem* item = *link;
        if (item->callback != callback) {
            continue;
        }
        if (gui->delivering) {
            item->callback = nullptr; // unlinked once the delivery is over
        } else {
            *link = item->next;
            kivo_free(item);
        }
        break;
    }
    input_unlock(gui);
}

// The buffer the library last drew this display's frame into; out-of-range ids are fatal.
const uint8_t* gui_display_get_frame_buffer(Gui* gui, GuiDisplayId display_id) {
    kivo_assert(gui != nullptr);
    kivo_check(display_id < GuiDisplayIdMax);
    return gui->displays[display_id].draw_buffer;
}

// Out-of-range fonts are fatal.
const GfxFont* gui_font_to_lvgl(GuiFont font) {
    kivo_check(font < GuiFontMax);
    return kFonts[font];
}

int32_t gui_srv(void* context) {
    (void)context;
    Gui* gui = gui_alloc();
    // The record is published only once gui_alloc has finished, and the thread then runs the event
    // loop.
    kivo_record_create(RECORD_GUI, gui);
    kivo_event_loop_run(gui->event_loop);
    return 0;
}
