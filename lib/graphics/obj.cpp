// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"
#include "graphics/anim.h"
#include "graphics/group.h"

#include <string.h>

// Root class of every chain: it has no base and no callbacks, is sized to its content by default,
// and its instances are the size of a bare GfxObj.
const GfxObjClass gfx_obj_class = {
    .base_class = nullptr,
    .constructor = nullptr,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "obj",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(GfxObj),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Upper bound on the base_class links collected when running constructors; a longer chain trips
// the check in gfx_obj_class_create.
static constexpr uint32_t kMaxClassDepth = 16;

const GfxObjClass* gfx_class_base(const GfxObjClass* cls) {
    return cls->base_class;
}

// Walks from the class toward the root and returns the first draw callback found, so a subclass
// without one draws like its nearest ancestor that has one; null if no class in the chain has one.
GfxDrawCb gfx_class_draw(const GfxObjClass* cls) {
    for (; cls != nullptr; cls = cls->base_class) {
        if (cls->draw_main != nullptr) {
            return cls->draw_main;
        }
    }
    return nullptr;
}

// Same nearest-ancestor lookup as gfx_class_draw, for the content-size callback.
GfxContentSizeCb gfx_class_content_size(const GfxObjClass* cls) {
    for (; cls != nullptr; cls = cls->base_class) {
        if (cls->content_size != nullptr) {
            return cls->content_size;
        }
    }
    return nullptr;
}

// The first non-zero instance_size up the chain decides the allocation, and it must be at least
// sizeof(GfxObj) because every instance begins with the GfxObj header; a chain of zeros falls back
// to sizeof(GfxObj).
static uint32_t class_instance_size(const GfxObjClass* cls) {
    for (; cls != nullptr; cls = cls->base_class) {
        if (cls->instance_size != 0) {
            kivo_check(cls->instance_size >= sizeof(GfxObj), "gfx: instance smaller than GfxObj");
            return cls->instance_size;
        }
    }
    return sizeof(GfxObj);
}

// The first class that sets either default dimension supplies both, so a class giving only a width
// also passes on its zero height; if no class sets one, both become GFX_SIZE_CONTENT.
static void class_default_size(const GfxObjClass* cls, GfxCoord* w, GfxCoord* h) {
    for (; cls != nullptr; cls = cls->base_class) {
        if (cls->width_def != 0 || cls->height_def != 0) {
            *w = cls->width_def;
            *h = cls->height_def;
            return;
        }
    }
    *w = GFX_SIZE_CONTENT;
    *h = GFX_SIZE_CONTENT;
}

// Grows by doubling from 4 (4, 8, 16, ...) by allocate, copy and free, so pointers into the old
// array are invalid after an append that grows it.
static void children_append(GfxObj* parent, GfxObj* child) {
    if (parent->child_count == parent->child_capacity) {
        const uint32_t capacity = parent->child_capacity == 0 ? 4 : parent->child_capacity * 2;
        auto* grown = static_cast<GfxObj**>(kivo_malloc(capacity * sizeof(GfxObj*)));
        if (parent->children != nullptr) {
            memcpy(grown, parent->children, parent->child_count * sizeof(GfxObj*));
            kivo_free(parent->children);
        }
        parent->children = grown;
        parent->child_capacity = capacity;
    }
    // The new child goes last, which is the front-most position among its siblings.
    parent->children[parent->child_count++] = child;
}

// Removes only the first match and keeps the order of the rest; an absent child leaves the array
// unchanged, and capacity is never reduced.
static void children_remove(GfxObj* parent, GfxObj* child) {
    for (uint32_t i = 0; i < parent->child_count; i++) {
        if (parent->children[i] == child) {
            memmove(&parent->children[i], &parent->children[i + 1],
                    (parent->child_count - i - 1) * sizeof(GfxObj*));
            parent->child_count--;
            return;
        }
    }
}

// Shared by root and child creation: sets the header fields, the class default size and the
// default scroll flags, and resolves styles before any constructor runs.
static GfxObj* obj_alloc(const GfxObjClass* cls, GfxObj* parent, GfxDisplay* display) {
    auto* obj = static_cast<GfxObj*>(kivo_malloc(class_instance_size(cls)));
    obj->cls = cls;
    obj->parent = parent;
    obj->display = display;
    class_default_size(cls, &obj->width, &obj->height);
    obj->flags = GfxObjFlagScrollable | GfxObjFlagScrollOnFocus;
    obj->scrollbar_mode = GfxScrollbarModeAuto;
    // x2 < x1 and y2 < y1 mark an empty area until layout, or the root, sets real coordinates.
    obj->coords = GfxArea{0, 0, -1, -1};
    gfx_style_refresh(obj);
    return obj;
}

GfxObj* gfx_obj_create_root(GfxDisplay* display) {
    GfxObj* root = obj_alloc(&gfx_obj_class, nullptr, display);
    // A root takes the display's size instead of its class default and gets its full-screen area
    // at once, since no parent layout positions it.
    root->width = gfx_display_get_width(display);
    root->height = gfx_display_get_height(display);
    root->coords = GfxArea{0, 0, root->width - 1, root->height - 1};
    return root;
}

// The object is linked into its parent before constructors run, so they can see parent and
// display. The theme applies only after every constructor, and the parent hears of the child once
// it is fully built.
GfxObj* gfx_obj_class_create(const GfxObjClass* cls, GfxObj* parent) {
    kivo_check(cls != nullptr);
    kivo_check(parent != nullptr, "gfx: object without a parent");
    GfxObj* obj = obj_alloc(cls, parent, parent->display);
    children_append(parent, obj);

    // The chain is gathered derived-first and then walked backwards, so constructors run base
    // first, the reverse of the destructor order in delete_tree.
    const GfxObjClass* chain[kMaxClassDepth];
    uint32_t depth = 0;
    for (const GfxObjClass* c = cls; c != nullptr; c = c->base_class) {
        kivo_check(depth < kMaxClassDepth, "gfx: class chain too deep");
        chain[depth++] = c;
    }
    while (depth > 0) {
        const GfxObjClass* c = chain[--depth];
        if (c->constructor != nullptr) {
            c->constructor(c, obj);
        }
    }
    GfxTheme* theme = gfx_display_get_theme(obj->display);
    if (theme != nullptr && theme->apply_cb != nullptr) {
        theme->apply_cb(theme, obj);
    }
    gfx_obj_send_event(parent, GfxEventChildCreated, obj);
    gfx_obj_mark_layout(obj);
    return obj;
}

GfxObj* gfx_obj_create(GfxObj* parent) {
    return gfx_obj_class_create(&gfx_obj_class, parent);
}

// Post-order teardown. deleting is set first so a gfx_obj_delete reaching this object from an
// event or destructor returns at once. Children are freed without being removed from the array,
// and child_count is zeroed afterwards so Delete handlers see no children. Destructors then run
// derived first, before the arrays and the object are freed.
static void delete_tree(GfxObj* obj) {
    obj->deleting = true;
    // Children first, in their order; each one's own children before it.
    for (uint32_t i = 0; i < obj->child_count; i++) {
        delete_tree(obj->children[i]);
    }
    obj->child_count = 0;
    gfx_obj_send_event(obj, GfxEventDelete, nullptr);
    (void)gfx_anim_delete(obj, nullptr);
    gfx_group_forget_obj(obj);
    for (const GfxObjClass* c = obj->cls; c != nullptr; c = c->base_class) {
        if (c->destructor != nullptr) {
            c->destructor(c, obj);
        }
    }
    if (obj->children != nullptr) {
        kivo_free(obj->children);
    }
    if (obj->styles != nullptr) {
        kivo_free(obj->styles);
    }
    if (obj->events != nullptr) {
        kivo_free(obj->events);
    }
    kivo_free(obj);
}

// Invalidation comes first, while the object's area is still known. ChildDeleted reaches the
// parent while the child is still in its list; only then is the child unlinked and freed, and the
// parent's layout marked.
void gfx_obj_delete(GfxObj* obj) {
    kivo_check(obj != nullptr);
    kivo_check(obj->parent != nullptr, "gfx: a layer root cannot be deleted");
    if (obj->deleting) {
        return;
    }
    gfx_obj_invalidate(obj);
    GfxObj* parent = obj->parent;
    gfx_obj_send_event(parent, GfxEventChildDeleted, obj);
    children_remove(parent, obj);
    delete_tree(obj);
    gfx_obj_mark_layout(parent);
}

// A root has no parent to unlink from, so its tree is freed directly, with no invalidation and no
// ChildDeleted event.
void gfx_obj_delete_root(GfxObj* root) {
    delete_tree(root);
}

void gfx_obj_clean(GfxObj* obj) {
    kivo_check(obj != nullptr);
    // Deletes from the last child backward; each delete unlinks its child, so the count shrinks
    // until it reaches zero.
    while (obj->child_count > 0) {
        gfx_obj_delete(obj->children[obj->child_count - 1]);
    }
}

// Exact class match only; gfx_obj_has_class also accepts ancestors.
bool gfx_obj_check_type(const GfxObj* obj, const GfxObjClass* cls) {
    kivo_check(obj != nullptr);
    return obj->cls == cls;
}

bool gfx_obj_has_class(const GfxObj* obj, const GfxObjClass* cls) {
    kivo_check(obj != nullptr);
    for (const GfxObjClass* c = obj->cls; c != nullptr; c = c->base_class) {
        if (c == cls) {
            return true;
        }
    }
    return false;
}

const GfxObjClass* gfx_obj_get_class(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->cls;
}

const char* gfx_obj_get_class_name(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->cls->name;
}

GfxObj* gfx_obj_get_parent(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->parent;
}

// A negative index counts from the end: with 3 children, -1 gives index 2 and -3 gives 0, while -4
// becomes -1 and returns null, as does any index at or past the count.
GfxObj* gfx_obj_get_child(const GfxObj* obj, int32_t idx) {
    kivo_check(obj != nullptr);
    if (idx < 0) {
        idx += (int32_t)obj->child_count;
    }
    if (idx < 0 || (uint32_t)idx >= obj->child_count) {
        return nullptr;
    }
    return obj->children[idx];
}

uint32_t gfx_obj_get_child_count(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->child_count;
}

// Position in the parent's array, where 0 is the back; a root, and an object missing from its
// parent's list, both give 0.
uint32_t gfx_obj_get_index(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    if (obj->parent == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < obj->parent->child_count; i++) {
        if (obj->parent->children[i] == obj) {
            return i;
        }
    }
    return 0;
}

// Removing and re-appending moves the object to the last slot, the front of its siblings.
void gfx_obj_move_foreground(GfxObj* obj) {
    kivo_check(obj != nullptr && obj->parent != nullptr);
    children_remove(obj->parent, obj);
    children_append(obj->parent, obj);
    gfx_obj_invalidate(obj);
}

void gfx_obj_move_background(GfxObj* obj) {
    kivo_check(obj != nullptr && obj->parent != nullptr);
    GfxObj* parent = obj->parent;
    children_remove(parent, obj);
    children_append(parent, obj); // makes room
    // Shifts every entry up one and writes obj at slot 0. For [A, B, C] moving C: remove gives [A,
    // B], append gives [A, B, C], the shift gives [A, A, B], and the store gives [C, A, B].
    memmove(&parent->children[1], &parent->children[0], (parent->child_count - 1) * sizeof(GfxObj*));
    parent->children[0] = obj;
    gfx_obj_invalidate(obj);
    gfx_obj_mark_layout(parent);
}

GfxDisplay* gfx_obj_get_display(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->display;
}

// Returns the topmost ancestor, reached by following parent links until one is null.
GfxObj* gfx_obj_get_screen(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    while (obj->parent != nullptr) {
        obj = obj->parent;
    }
    return const_cast<GfxObj*>(obj);
}

// Returns early only when all requested bits are already set. Hiding invalidates once before the
// bit is set, so the area where the object was drawn is redrawn, and once after.
void gfx_obj_add_flag(GfxObj* obj, uint16_t flags) {
    kivo_check(obj != nullptr);
    if ((obj->flags & flags) == flags) {
        return;
    }
    if ((flags & GfxObjFlagHidden) != 0) {
        gfx_obj_invalidate(obj);
    }
    obj->flags |= flags;
    gfx_obj_mark_layout(obj);
    gfx_obj_invalidate(obj);
}

void gfx_obj_clear_flag(GfxObj* obj, uint16_t flags) {
    kivo_check(obj != nullptr);
    // Unlike add, this proceeds if any of the bits is set; clearing bits that are not set changes
    // nothing.
    if ((obj->flags & flags) == 0) {
        return;
    }
    obj->flags &= (uint16_t)~flags;
    gfx_obj_mark_layout(obj);
    gfx_obj_invalidate(obj);
}

// True only if every bit in flags is set, so an empty mask always gives true.
bool gfx_obj_has_flag(const GfxObj* obj, uint16_t flags) {
    kivo_check(obj != nullptr);
    return (obj->flags & flags) == flags;
}

// No-op when the state bits would not change. Otherwise the style is re-resolved first, since
// style entries are chosen by state, and then the redraw, the layout mark and StyleChanged follow.
void gfx_obj_set_state(GfxObj* obj, uint16_t states, bool on) {
    kivo_check(obj != nullptr);
    const uint16_t next = on ? (uint16_t)(obj->state | states) : (uint16_t)(obj->state & ~states);
    if (next == obj->state) {
        return;
    }
    obj->state = next;
    gfx_style_refresh(obj);
    gfx_obj_invalidate(obj);
    gfx_obj_mark_layout(obj);
    gfx_obj_send_event(obj, GfxEventStyleChanged, nullptr);
}

void gfx_obj_add_state(GfxObj* obj, uint16_t states) {
    gfx_obj_set_state(obj, states, true);
}

void gfx_obj_clear_state(GfxObj* obj, uint16_t states) {
    gfx_obj_set_state(obj, states, false);
}

// As with gfx_obj_has_flag, all bits must be present.
bool gfx_obj_has_state(const GfxObj* obj, uint16_t states) {
    kivo_check(obj != nullptr);
    return (obj->state & states) == states;
}

void gfx_obj_add_event_cb(GfxObj* obj, GfxEventCb cb, GfxEventCode filter, void* user_data) {
    kivo_check(obj != nullptr && cb != nullptr);
    // The array grows by exactly one per add, copying every existing descriptor. Duplicates are
    // allowed, and a callback added twice runs twice.
    auto* grown = static_cast<GfxEventDsc*>(kivo_malloc((obj->event_count + 1u) * sizeof(GfxEventDsc)));
    if (obj->events != nullptr) {
        memcpy(grown, obj->events, obj->event_count * sizeof(GfxEventDsc));
        kivo_free(obj->events);
    }
    obj->events = grown;
    obj->events[obj->event_count++] = GfxEventDsc{cb, filter, user_data};
}

// Removes only the first descriptor with this callback, whatever its filter or user data, and
// reports whether one was found.
bool gfx_obj_remove_event_cb(GfxObj* obj, GfxEventCb cb) {
    kivo_check(obj != nullptr);
    for (uint16_t i = 0; i < obj->event_count; i++) {
        if (obj->events[i].cb == cb) {
            memmove(&obj->events[i], &obj->events[i + 1], (obj->event_count - i - 1u) * sizeof(GfxEventDsc));
            obj->event_count--;
            return true;
        }
    }
    return false;
}

void gfx_obj_send_event(GfxObj* obj, GfxEventCode code, void* param) {
    kivo_check(obj != nullptr);
    // user_data starts null, so class handlers see null; it is set to each callback's own value
    // below.
    GfxEvent event = {code, obj, param, nullptr};
    // Class handlers run first, from the object's own class up to the root class, then the
    // object's callbacks in the order they were added.
    for (const GfxObjClass* c = obj->cls; c != nullptr; c = c->base_class) {
        if (c->event_cb != nullptr) {
            c->event_cb(c, &event);
        }
    }
    // Index walk: a callback may add or remove callbacks of this object.
    for (uint16_t i = 0; i < obj->event_count; i++) {
        // Copied so the call uses the descriptor as it was, even if the callback reallocates or
        // shifts the array.
        const GfxEventDsc dsc = obj->events[i];
        if (dsc.filter == GfxEventAll || dsc.filter == code) {
            event.user_data = dsc.user_data;
            dsc.cb(&event);
        }
    }
}

// A hidden flag on any ancestor hides the object; the walk ends past the root.
bool gfx_obj_is_visible(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    for (; obj != nullptr; obj = obj->parent) {
        if ((obj->flags & GfxObjFlagHidden) != 0) {
            return false;
        }
    }
    return true;
}

void gfx_obj_invalidate(GfxObj* obj) {
    kivo_check(obj != nullptr);
    gfx_display_invalidate_obj(obj);
}

// The dirty mark is per display, not per object, so any change schedules a layout pass for the
// whole display.
void gfx_obj_mark_layout(GfxObj* obj) {
    obj->display->layout_dirty = true;
}
