// SPDX-License-Identifier: Apache-2.0
#pragma once

// Objects: the tree of everything drawn. Every object belongs to one display and has a class; classes
// derive from the base class "obj" and may add state by putting a GfxObj first in a bigger struct
// (instance_size). Under the library lock.

#include <stddef.h>
#include <stdint.h>

#include "graphics/style.h"
#include "graphics/types.h"

enum GfxEventCode : uint8_t {
    GfxEventAll = 0,          // only as a filter: every code
    GfxEventDelete = 1,       // the object is being deleted (its children are already gone)
    GfxEventStyleChanged = 2, // a local style value or the state changed
    GfxEventScrollBegin = 3,  // the object's content is about to scroll
    GfxEventScroll = 4,       // the object's content scrolled
    GfxEventSizeChanged = 5,  // the laid-out size changed
    GfxEventChildCreated = 6, // sent to the parent; param is the new child (after its constructor and theme)
    GfxEventChildDeleted = 7, // sent to the parent; param is the child being deleted
    GfxEventFocused = 8,      // the object got the focus of its group
    GfxEventDefocused = 9,    // the object lost the focus of its group
    GfxEventLayoutChanged = 10, // the object was laid out anew (position or size changed)
};

struct GfxEvent {
    GfxEventCode code;
    GfxObj* target;  // the object the event is about
    void* param;     // per code (see above)
    void* user_data; // of the callback (null for class hooks)
};

typedef void (*GfxEventCb)(GfxEvent* event);

// Library-internal: how a class draws and measures itself (null: as its base class).
struct GfxDrawCtx;
typedef void (*GfxDrawCb)(GfxObj* obj, GfxDrawCtx* ctx);
// avail_width: the content width to wrap text in, or a negative value for none.
typedef void (*GfxContentSizeCb)(GfxObj* obj, GfxCoord avail_width, GfxCoord* width, GfxCoord* height);

struct GfxObjClass {
    const GfxObjClass* base_class; // null only for the base class itself
    // Run base class first on the new, zero-filled object (defaults already set, theme not yet applied).
    void (*constructor)(const GfxObjClass* cls, GfxObj* obj);
    // Run most-derived first when the object is deleted, after its children are gone.
    void (*destructor)(const GfxObjClass* cls, GfxObj* obj);
    // Each class of the chain, most-derived first, sees every event before the object's callbacks.
    void (*event_cb)(const GfxObjClass* cls, GfxEvent* event);
    const char* name;
    GfxCoord width_def, height_def; // 0 in both: as the base class
    uint32_t instance_size;         // 0: as the base class
    GfxDrawCb draw_main;            // library classes only
    GfxContentSizeCb content_size;  // library classes only: own content (text, picture) size
};

// The base class "obj": a box with background, size from the user (default content × content).
extern const GfxObjClass gfx_obj_class;

enum GfxObjFlag : uint16_t {
    GfxObjFlagHidden = 0x0001,        // neither drawn nor laid out nor counted for content size
    GfxObjFlagIgnoreLayout = 0x0002,  // the parent's flex layout does not place it
    GfxObjFlagScrollable = 0x0004,    // its content may scroll (default on)
    GfxObjFlagScrollOnFocus = 0x0008, // a focused object scrolls its parents to show it (default on)
};

enum GfxScrollbarMode : uint8_t {
    GfxScrollbarModeOff = 0,
    GfxScrollbarModeOn = 1,     // always, when scrollable
    GfxScrollbarModeActive = 2, // after a scroll, for GFX_SCROLLBAR_ACTIVE_MS from the last one
    GfxScrollbarModeAuto = 3,   // when the content is taller than the object (default)
};

// How long a scrollbar in Active mode stays after the last scroll (on the library's clock).
#define GFX_SCROLLBAR_ACTIVE_MS 500u

enum GfxScrollSnap : uint8_t {
    GfxScrollSnapNone = 0,
    GfxScrollSnapCenter = 1, // scrolling a child into view centres it
};

enum GfxFlexFlow : uint8_t {
    GfxFlexFlowNone = 0, // no layout: children are placed by their alignment and position
    GfxFlexFlowRow = 1,
    GfxFlexFlowColumn = 2,
    GfxFlexFlowRowReverse = 3,
    GfxFlexFlowColumnReverse = 4,
};

enum GfxFlexAlign : uint8_t {
    GfxFlexAlignStart = 0,
    GfxFlexAlignCenter = 1,
    GfxFlexAlignEnd = 2,
};

struct GfxEventDsc {
    GfxEventCb cb;
    GfxEventCode filter;
    void* user_data;
};

struct GfxStyleEntry;

// Members are the library's; use the functions below.
struct GfxObj {
    const GfxObjClass* cls;
    GfxObj* parent;
    GfxObj** children;
    uint32_t child_count, child_capacity;
    GfxDisplay* display;
    void* user_data;
    GfxArea coords;              // laid-out box on the display (translation included, scrolling included)
    GfxCoord x, y;               // offset from the alignment point
    GfxCoord width, height;      // as set: pixels, gfx_pct() or GFX_SIZE_CONTENT
    GfxCoord scroll_x, scroll_y; // how far the content is scrolled (>= 0 when bounded)
    GfxStyleEntry* styles;
    uint16_t style_count, style_capacity;
    GfxEventDsc* events;
    uint16_t event_count;
    uint16_t flags;
    uint16_t state;
    GfxAlign align;
    GfxFlexFlow flex_flow;
    GfxFlexAlign flex_main, flex_cross, flex_track;
    uint8_t flex_grow;
    GfxScrollbarMode scrollbar_mode;
    GfxScrollSnap scroll_snap_y;
    bool scrolled_recently; // Active scrollbar shown: set by a scroll, cleared GFX_SCROLLBAR_ACTIVE_MS later
    bool deleting;
    GfxGroup* group;
    GfxStyleValues style; // resolved values of the main part for the current state
};

// Creates a base-class object under parent (not null).
GfxObj* gfx_obj_create(GfxObj* parent);
// Creates an object of cls under parent: allocates cls->instance_size zero-filled bytes (of the nearest
// class that sets it), runs the constructors base first, applies the display's theme, then tells the
// parent (GfxEventChildCreated).
GfxObj* gfx_obj_class_create(const GfxObjClass* cls, GfxObj* parent);
// Deletes the object and its children (children first; each gets GfxEventDelete, then the destructors
// run most-derived first), its animations and its group membership. Not on a display's layer roots.
void gfx_obj_delete(GfxObj* obj);
// Deletes every child.
void gfx_obj_clean(GfxObj* obj);

// Whether obj's class is cls exactly.
bool gfx_obj_check_type(const GfxObj* obj, const GfxObjClass* cls);
// Whether cls is obj's class or one of its ancestors.
bool gfx_obj_has_class(const GfxObj* obj, const GfxObjClass* cls);
const GfxObjClass* gfx_obj_get_class(const GfxObj* obj);
const char* gfx_obj_get_class_name(const GfxObj* obj);

GfxObj* gfx_obj_get_parent(const GfxObj* obj);
// idx from 0; a negative idx counts from the last child (-1). Null when out of range.
GfxObj* gfx_obj_get_child(const GfxObj* obj, int32_t idx);
uint32_t gfx_obj_get_child_count(const GfxObj* obj);
// Position among its siblings (0 is drawn first).
uint32_t gfx_obj_get_index(const GfxObj* obj);
// Moves the object to be drawn last among its siblings.
void gfx_obj_move_foreground(GfxObj* obj);
void gfx_obj_move_background(GfxObj* obj);
GfxDisplay* gfx_obj_get_display(const GfxObj* obj);
// The display's layer root the object lives under.
GfxObj* gfx_obj_get_screen(const GfxObj* obj);
static inline void gfx_obj_set_user_data(GfxObj* obj, void* user_data) {
    obj->user_data = user_data;
}
static inline void* gfx_obj_get_user_data(const GfxObj* obj) {
    return obj->user_data;
}

void gfx_obj_add_flag(GfxObj* obj, uint16_t flags);
void gfx_obj_clear_flag(GfxObj* obj, uint16_t flags);
bool gfx_obj_has_flag(const GfxObj* obj, uint16_t flags); // all of them
// Adds or clears states; the style values are resolved anew and GfxEventStyleChanged is sent.
void gfx_obj_add_state(GfxObj* obj, uint16_t states);
void gfx_obj_clear_state(GfxObj* obj, uint16_t states);
void gfx_obj_set_state(GfxObj* obj, uint16_t states, bool on);
bool gfx_obj_has_state(const GfxObj* obj, uint16_t states); // all of them
static inline uint16_t gfx_obj_get_state(const GfxObj* obj) {
    return obj->state;
}

// Event callbacks, called in the order added, after the class hooks. filter GfxEventAll for every code.
void gfx_obj_add_event_cb(GfxObj* obj, GfxEventCb cb, GfxEventCode filter, void* user_data);
// Removes the first registration of cb; false when there is none.
bool gfx_obj_remove_event_cb(GfxObj* obj, GfxEventCb cb);
// Sends an event to the class hooks and callbacks of obj.
void gfx_obj_send_event(GfxObj* obj, GfxEventCode code, void* param);

// Geometry. x / y are offsets from the alignment point inside the parent's content box (inside its
// padding); a flex parent places its children itself (x / y are then ignored).
void gfx_obj_set_pos(GfxObj* obj, GfxCoord x, GfxCoord y);
void gfx_obj_set_x(GfxObj* obj, GfxCoord x);
void gfx_obj_set_y(GfxObj* obj, GfxCoord y);
void gfx_obj_set_size(GfxObj* obj, GfxCoord width, GfxCoord height);
void gfx_obj_set_width(GfxObj* obj, GfxCoord width);
void gfx_obj_set_height(GfxObj* obj, GfxCoord height);
void gfx_obj_set_align(GfxObj* obj, GfxAlign align);
// Alignment and offset in one.
void gfx_obj_align(GfxObj* obj, GfxAlign align, GfxCoord x, GfxCoord y);
void gfx_obj_center(GfxObj* obj);
// The values as set (special sizes included).
static inline GfxCoord gfx_obj_get_width_setting(const GfxObj* obj) {
    return obj->width;
}
static inline GfxCoord gfx_obj_get_height_setting(const GfxObj* obj) {
    return obj->height;
}
static inline GfxAlign gfx_obj_get_align(const GfxObj* obj) {
    return obj->align;
}
// Laid-out values; they lay the display out first when something changed.
GfxCoord gfx_obj_get_width(GfxObj* obj);
GfxCoord gfx_obj_get_height(GfxObj* obj);
GfxCoord gfx_obj_get_content_width(GfxObj* obj);  // width less the horizontal padding
GfxCoord gfx_obj_get_content_height(GfxObj* obj); // height less the vertical padding
// Position relative to the parent's box (top-left corner, as laid out, before translation).
GfxCoord gfx_obj_get_x(GfxObj* obj);
GfxCoord gfx_obj_get_y(GfxObj* obj);
void gfx_obj_get_coords(GfxObj* obj, GfxArea* out);
// Lays out the object's display now.
void gfx_obj_update_layout(GfxObj* obj);
// Marks the object's box for redrawing.
void gfx_obj_invalidate(GfxObj* obj);
// Not hidden itself nor through a parent.
bool gfx_obj_is_visible(const GfxObj* obj);

// Flex layout of the children.
void gfx_obj_set_flex_flow(GfxObj* obj, GfxFlexFlow flow);
// main: along the flow; cross: across it, per child; track: the whole line across the content box.
void gfx_obj_set_flex_align(GfxObj* obj, GfxFlexAlign main, GfxFlexAlign cross, GfxFlexAlign track);
// Share of the free main-axis space (0 to 255; 0 keeps the own size).
void gfx_obj_set_flex_grow(GfxObj* obj, uint8_t grow);

// Scrolling (vertical and horizontal content offsets).
void gfx_obj_set_scrollbar_mode(GfxObj* obj, GfxScrollbarMode mode);
static inline GfxScrollbarMode gfx_obj_get_scrollbar_mode(const GfxObj* obj) {
    return obj->scrollbar_mode;
}
void gfx_obj_set_scroll_snap_y(GfxObj* obj, GfxScrollSnap snap);
// Moves the content by (dx, dy) pixels (positive dy moves it down, showing what is above), limited so
// that the content neither leaves a gap at the top / left nor scrolls past its end. No animation.
// Sends GfxEventScrollBegin and GfxEventScroll when it moves.
void gfx_obj_scroll_by_bounded(GfxObj* obj, GfxCoord dx, GfxCoord dy);
// Moves the content by (dx, dy) without limits.
void gfx_obj_scroll_by(GfxObj* obj, GfxCoord dx, GfxCoord dy);
// Sets the scroll offsets directly (content moved up / left by x, y).
void gfx_obj_scroll_to(GfxObj* obj, GfxCoord x, GfxCoord y);
GfxCoord gfx_obj_get_scroll_x(const GfxObj* obj);
GfxCoord gfx_obj_get_scroll_y(const GfxObj* obj);
// How far the content reaches below the content box at the current scroll (0 when it fits).
GfxCoord gfx_obj_get_scroll_bottom(GfxObj* obj);
// Scrolls the scrollable parents so that obj is visible (centred when the parent snaps to the centre).
void gfx_obj_scroll_to_view(GfxObj* obj);
