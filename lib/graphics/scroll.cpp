// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"
#include "graphics/anim.h"

// The hold of an Active scrollbar is an animation of the object, so it ends with the object.
static void scrollbar_hold_exec(void*, int32_t) {}

// When the hold runs its full duration, the active mark is dropped and a redraw is requested so
// the scrollbar can change back.
static void scrollbar_hold_ready(GfxAnim* anim) {
    auto* obj = static_cast<GfxObj*>(anim->var);
    obj->scrolled_recently = false;
    gfx_obj_invalidate(obj);
}

// Each scroll sets the mark and starts a timer animation on the object; its exec callback is what
// identifies the hold when it is deleted.
static void scrollbar_show_active(GfxObj* obj) {
    obj->scrolled_recently = true;
    GfxAnim hold;
    gfx_anim_init(&hold);
    gfx_anim_set_var(&hold, obj);
    gfx_anim_set_exec_cb(&hold, scrollbar_hold_exec);
    gfx_anim_set_duration(&hold, GFX_SCROLLBAR_ACTIVE_MS);
    gfx_anim_set_ready_cb(&hold, scrollbar_hold_ready);
    (void)gfx_anim_start(&hold); // replaces the hold of an earlier scroll
}

// The mode range is checked first. A mode change ends any running hold and clears the
// recent-scroll mark, so a bar shown by Active mode does not linger under the new mode.
void gfx_obj_set_scrollbar_mode(GfxObj* obj, GfxScrollbarMode mode) {
    kivo_check(obj != nullptr);
    kivo_check(mode <= GfxScrollbarModeAuto, "gfx: scrollbar mode out of range");
    if (obj->scrollbar_mode != mode) {
        obj->scrollbar_mode = mode;
        obj->scrolled_recently = false;
        (void)gfx_anim_delete(obj, scrollbar_hold_exec);
        gfx_obj_invalidate(obj);
    }
}

void gfx_obj_set_scroll_snap_y(GfxObj* obj, GfxScrollSnap snap) {
    kivo_check(obj != nullptr);
    obj->scroll_snap_y = snap;
}

GfxCoord gfx_obj_get_scroll_x(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->scroll_x;
}

GfxCoord gfx_obj_get_scroll_y(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return obj->scroll_y;
}

// The largest scroll offsets that keep the content's far edge (with margins and padding) at or below the
// content box's far edge.
static void scroll_limits(GfxObj* obj, GfxCoord* max_x, GfxCoord* max_y) {
    // Layout runs first because the limits read fresh child coordinates.
    gfx_obj_update_layout(obj);
    // Starting one pixel before the left and top edges means that, with no counted children, the
    // result is negative and clamps to 0.
    GfxCoord right = obj->coords.x1 - 1;
    GfxCoord bottom = obj->coords.y1 - 1;
    for (uint32_t i = 0; i < obj->child_count; i++) {
        const GfxObj* c = obj->children[i];
        // Hidden children and those aligned outside the parent do not extend the range.
        if ((c->flags & GfxObjFlagHidden) != 0 || gfx_align_is_out(c->align)) {
            continue;
        }
        // Translation is taken back out, so a translated child neither adds nor removes scroll
        // range; its margin is added.
        const GfxCoord r = c->coords.x2 - c->style.translate_x + c->style.margin_right;
        const GfxCoord b = c->coords.y2 - c->style.translate_y + c->style.margin_bottom;
        right = r > right ? r : right;
        bottom = b > bottom ? b : bottom;
    }
    // Example: area y 0..99, pad_bottom 10, scroll_y 0 and lowest child edge 149 with no margin
    // give 149 + 0 - 89 = 60, so the content can scroll by 60 pixels.
    const GfxCoord mx = right + obj->scroll_x - (obj->coords.x2 - obj->style.pad_right);
    const GfxCoord my = bottom + obj->scroll_y - (obj->coords.y2 - obj->style.pad_bottom);
    *max_x = mx > 0 ? mx : 0;
    *max_y = my > 0 ? my : 0;
}

GfxCoord gfx_scroll_max_y(GfxObj* obj) {
    GfxCoord mx = 0;
    GfxCoord my = 0;
    scroll_limits(obj, &mx, &my);
    return my;
}

// Pixels still hidden below the current offset, never negative.
GfxCoord gfx_obj_get_scroll_bottom(GfxObj* obj) {
    kivo_check(obj != nullptr);
    const GfxCoord left = gfx_scroll_max_y(obj) - obj->scroll_y;
    return left > 0 ? left : 0;
}

void gfx_obj_scroll_to(GfxObj* obj, GfxCoord x, GfxCoord y) {
    kivo_check(obj != nullptr);
    // Setting the same offsets does nothing: there are no events, no redraw and no scrollbar
    // activity.
    if (obj->scroll_x == x && obj->scroll_y == y) {
        return;
    }
    // ScrollBegin is sent while the old offsets are still in place, and Scroll after the new ones
    // are stored.
    gfx_obj_send_event(obj, GfxEventScrollBegin, nullptr);
    obj->scroll_x = x;
    obj->scroll_y = y;
    if (obj->scrollbar_mode == GfxScrollbarModeActive) {
        scrollbar_show_active(obj);
    }
    gfx_obj_mark_layout(obj);
    gfx_obj_invalidate(obj);
    gfx_obj_send_event(obj, GfxEventScroll, nullptr);
}

// Offsets move opposite to the delta: a positive dy lowers scroll_y. The target is not clamped.
void gfx_obj_scroll_by(GfxObj* obj, GfxCoord dx, GfxCoord dy) {
    kivo_check(obj != nullptr);
    gfx_obj_scroll_to(obj, obj->scroll_x - dx, obj->scroll_y - dy);
}

static GfxCoord clamp(GfxCoord v, GfxCoord lo, GfxCoord hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Same direction as gfx_obj_scroll_by, clamped between 0 and the limits from scroll_limits.
void gfx_obj_scroll_by_bounded(GfxObj* obj, GfxCoord dx, GfxCoord dy) {
    kivo_check(obj != nullptr);
    GfxCoord max_x = 0;
    GfxCoord max_y = 0;
    scroll_limits(obj, &max_x, &max_y);
    gfx_obj_scroll_to(obj, clamp(obj->scroll_x - dx, 0, max_x), clamp(obj->scroll_y - dy, 0, max_y));
}

// Each scrollable ancestor in turn, nearest first, is scrolled vertically only. Layout is
// refreshed on every pass because an inner scroll moves the object.
void gfx_obj_scroll_to_view(GfxObj* obj) {
    kivo_check(obj != nullptr);
    for (GfxObj* p = obj->parent; p != nullptr; p = p->parent) {
        if ((p->flags & GfxObjFlagScrollable) == 0) {
            continue;
        }
        gfx_obj_update_layout(obj);
        GfxArea box;
        gfx_obj_get_content_area(p, &box);
        const GfxArea* a = &obj->coords;
        GfxCoord dy = 0;
        // Center snap always aims the object's middle at the box's middle. Otherwise, an object
        // above the box aligns top edges and one below aligns bottom edges: box 0..99 and object
        // 120..139 give dy -40, raising scroll_y by 40. An object taller than the box is
        // top-aligned instead.
        if (p->scroll_snap_y == GfxScrollSnapCenter) {
            dy = (box.y1 + box.y2) / 2 - (a->y1 + a->y2) / 2;
        } else if (a->y1 < box.y1) {
            dy = box.y1 - a->y1;
        } else if (a->y2 > box.y2) {
            dy = box.y2 - a->y2;
            if (a->y1 + dy < box.y1) {
                dy = box.y1 - a->y1;
            }
        }
        if (dy != 0) {
            gfx_obj_scroll_by_bounded(p, 0, dy);
        }
    }
}
