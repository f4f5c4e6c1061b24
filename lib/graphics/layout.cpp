// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"
#include "graphics/label.h"

// Turns each object's x, y, width, height, alignment and flex settings into absolute coords. A
// size is fixed pixels, a percentage of the parent's content box, or GFX_SIZE_CONTENT, which
// content_width and content_height measure from the class's content_size callback and the
// children's extents. layout_children lays out one parent: flex children first through
// layout_flex, then the rest by alignment or Out placement, each through place. place stores the
// coords, repaints the old and new areas, recurses into the child, lets a label update its scroll
// and sends size and layout events. Setters only mark the layout dirty; gfx_layout_update runs the
// passes, and getters run it first through ensure_layout, so they see current coords.
static bool is_content(GfxCoord c) {
    return c == GFX_SIZE_CONTENT;
}

// A percentage value is hundredths of base: 50 of a 300-pixel box gives 150. The 64-bit product
// keeps large bases from overflowing.
static GfxCoord pct_of(GfxCoord c, GfxCoord base) {
    return (GfxCoord)((int64_t)base * gfx_coord_pct_value(c) / 100);
}

// Hidden children and children flagged to ignore layout are placed by alignment, not by the flex
// pass.
static bool in_flex(const GfxObj* child) {
    return child->parent != nullptr && child->parent->flex_flow != GfxFlexFlowNone &&
           (child->flags & (GfxObjFlagHidden | GfxObjFlagIgnoreLayout)) == 0;
}

static bool flow_is_row(GfxFlexFlow flow) {
    return flow == GfxFlexFlowRow || flow == GfxFlexFlowRowReverse;
}

static GfxCoord content_width(GfxObj* obj);
static GfxCoord content_height(GfxObj* obj, GfxCoord width);

// Width for a parent's content measurement: percentages do not count there.
static GfxCoord measure_w(GfxObj* child) {
    if (is_content(child->width)) {
        return content_width(child);
    }
    // A child with width gfx_pct(50) adds nothing to its parent's measured width.
    return gfx_coord_is_pct(child->width) ? 0 : child->width;
}

// A content width ignores parent_cw; a percentage width is taken of it.
static GfxCoord resolve_w(GfxObj* child, GfxCoord parent_cw) {
    if (is_content(child->width)) {
        return content_width(child);
    }
    if (gfx_coord_is_pct(child->width)) {
        return pct_of(child->width, parent_cw);
    }
    return child->width;
}

// Takes the width already worked out, so a content height, such as a wrapped label's, is measured
// at that width.
static GfxCoord resolve_h(GfxObj* child, GfxCoord parent_ch, GfxCoord width) {
    if (is_content(child->height)) {
        return content_height(child, width);
    }
    if (gfx_coord_is_pct(child->height)) {
        return pct_of(child->height, parent_ch);
    }
    return child->height;
}

// Natural outer width: the class's own content, measured unwrapped (-1), or the children's extent,
// whichever is larger, plus horizontal padding. A row with items 40 and 60 and pad_column 10 gives
// 110, plus padding 5 + 5 gives 120.
static GfxCoord content_width(GfxObj* obj) {
    const GfxStyleValues* s = &obj->style;
    GfxCoord own = 0;
    GfxContentSizeCb size_cb = gfx_class_content_size(obj->cls);
    if (size_cb != nullptr) {
        GfxCoord h = 0;
        size_cb(obj, -1, &own, &h);
    }
    GfxCoord extent = 0;
    const bool row = flow_is_row(obj->flex_flow);
    uint32_t items = 0;
    for (uint32_t i = 0; i < obj->child_count; i++) {
        GfxObj* c = obj->children[i];
        if ((c->flags & GfxObjFlagHidden) != 0) {
            continue;
        }
        const GfxCoord w = measure_w(c);
        if (in_flex(c)) {
            const GfxCoord outer = w + c->style.margin_left + c->style.margin_right;
            // A row adds up the items' outer widths with a gap between items; a column takes the
            // widest.
            if (row) {
                extent += outer + (items > 0 ? s->pad_column : 0);
            } else if (outer > extent) {
                extent = outer;
            }
            items++;
        } else if (!gfx_align_is_out(c->align)) {
            const bool left = c->align == GfxAlignDefault || c->align == GfxAlignTopLeft ||
                              c->align == GfxAlignBottomLeft || c->align == GfxAlignLeftMid;
            const GfxCoord reach = left ? c->x + w : w;
            if (reach > extent) {
                extent = reach;
            }
        }
    }
    return (own > extent ? own : extent) + s->pad_left + s->pad_right;
}

// Natural outer height at a given outer width. The callback gets the inner width, so a label's
// line count follows the width it will wrap at.
static GfxCoord content_height(GfxObj* obj, GfxCoord width) {
    const GfxStyleValues* s = &obj->style;
    const GfxCoord cw = width - s->pad_left - s->pad_right;
    GfxCoord own = 0;
    GfxContentSizeCb size_cb = gfx_class_content_size(obj->cls);
    if (size_cb != nullptr) {
        GfxCoord w = 0;
        size_cb(obj, cw, &w, &own);
    }
    GfxCoord extent = 0;
    const bool column = obj->flex_flow != GfxFlexFlowNone && !flow_is_row(obj->flex_flow);
    uint32_t items = 0;
    for (uint32_t i = 0; i < obj->child_count; i++) {
        GfxObj* c = obj->children[i];
        if ((c->flags & GfxObjFlagHidden) != 0) {
            continue;
        }
        GfxCoord h = 0;
        if (is_content(c->height)) {
            h = content_height(c, resolve_w(c, cw));
        } else if (!gfx_coord_is_pct(c->height)) {
            h = c->height;
        }
        if (in_flex(c)) {
            const GfxCoord outer = h + c->style.margin_top + c->style.margin_bottom;
            if (column) {
                extent += outer + (items > 0 ? s->pad_row : 0);
            } else if (outer > extent) {
                extent = outer;
            }
            items++;
        } else if (!gfx_align_is_out(c->align)) {
            const bool top = c->align == GfxAlignDefault || c->align == GfxAlignTopLeft ||
                             c->align == GfxAlignTopMid || c->align == GfxAlignTopRight;
            const GfxCoord reach = top ? c->y + h : h;
            if (reach > extent) {
                extent = reach;
            }
        }
    }
    return (own > extent ? own : extent) + s->pad_top + s->pad_bottom;
}

// The box inside the padding, inclusive like every GfxArea, not moved by scrolling.
void gfx_obj_get_content_area(const GfxObj* obj, GfxArea* out) {
    const GfxStyleValues* s = &obj->style;
    out->x1 = obj->coords.x1 + s->pad_left;
    out->y1 = obj->coords.y1 + s->pad_top;
    out->x2 = obj->coords.x2 - s->pad_right;
    out->y2 = obj->coords.y2 - s->pad_bottom;
}

static void layout_children(GfxObj* obj);

// Places child with its top-left corner at (x, y) (before translation) and lays out its children.
static void place(GfxObj* child, GfxCoord x, GfxCoord y, GfxCoord w, GfxCoord h) {
    // Negative sizes become 0, which makes an empty area (x2 = x1 - 1).
    if (w < 0) {
        w = 0;
    }
    if (h < 0) {
        h = 0;
    }
    GfxArea next;
    // Translation moves the box after layout; gfx_obj_get_x and gfx_obj_get_y subtract it again.
    next.x1 = x + child->style.translate_x;
    next.y1 = y + child->style.translate_y;
    next.x2 = next.x1 + w - 1;
    next.y2 = next.y1 + h - 1;
    const GfxArea old = child->coords;
    const bool size_changed = gfx_area_width(&old) != w || gfx_area_height(&old) != h;
    // Repaints the old and the new area only when the box really moves or resizes.
    if (!gfx_area_eq(&old, &next)) {
        gfx_display_invalidate_obj(child);
        child->coords = next;
        gfx_display_invalidate_obj(child);
    }
    // Recurses whether or not this box changed.
    layout_children(child);
    // Runs after the coords are stored, so the label works out its scroll against its new content
    // box.
    if (gfx_obj_has_class(child, &gfx_label_class)) {
        gfx_label_after_layout(child, size_changed);
    }
    // Events go out after the whole subtree is placed. A handler that marks the layout again is
    // handled by the next pass of gfx_layout_update.
    if (size_changed) {
        gfx_obj_send_event(child, GfxEventSizeChanged, nullptr);
    }
    if (!gfx_area_eq(&old, &next)) {
        gfx_obj_send_event(child, GfxEventLayoutChanged, nullptr);
    }
}

struct FlexItem {
    GfxObj* obj;
    // main is the size along the flow direction, filled in by the fixed-size pass or the grow
    // pass.
    GfxCoord main, cross;
};

// Lays the flex children out in one line along the flow, shares free space among flex_grow
// children and aligns the items on both axes.
static void layout_flex(GfxObj* obj, const GfxArea* box) {
    const GfxStyleValues* s = &obj->style;
    const bool row = flow_is_row(obj->flex_flow);
    const bool reverse =
        obj->flex_flow == GfxFlexFlowRowReverse || obj->flex_flow == GfxFlexFlowColumnReverse;
    const GfxCoord cw = gfx_area_width(box);
    const GfxCoord ch = gfx_area_height(box);
    const GfxCoord main_avail = row ? cw : ch;
    const GfxCoord cross_avail = row ? ch : cw;
    const GfxCoord gap = row ? s->pad_column : s->pad_row;
    // When the parent is content-sized along the main axis, grow values are ignored and every
    // child keeps its own size.
    const bool main_is_content = is_content(row ? obj->width : obj->height);

    uint32_t count = 0;
    for (uint32_t i = 0; i < obj->child_count; i++) {
        count += in_flex(obj->children[i]) ? 1 : 0;
    }
    if (count == 0) {
        return;
    }
    // Layouts run on every animated size change: small rows stay off the heap.
    FlexItem local[32];
    // Up to 32 items live on the stack; more go on the heap and are freed at the end.
    auto* items = count <= 32 ? local : static_cast<FlexItem*>(kivo_malloc(count * sizeof(FlexItem)));
    uint32_t n = 0;
    for (uint32_t k = 0; k < obj->child_count; k++) {
        // Reverse flows take the children from last to first, so the last child is placed at the
        // start edge.
        GfxObj* c = obj->children[reverse ? obj->child_count - 1 - k : k];
        if (in_flex(c)) {
            items[n++].obj = c;
        }
    }

    // Counts the gaps between items, every margin and each fixed main size; grow items add only
    // their margins.
    GfxCoord used = gap * (GfxCoord)(count - 1);
    uint32_t grow_total = 0;
    for (uint32_t i = 0; i < count; i++) {
        GfxObj* c = items[i].obj;
        const GfxStyleValues* cs = &c->style;
        used += row ? cs->margin_left + cs->margin_right : cs->margin_top + cs->margin_bottom;
        if (c->flex_grow > 0 && !main_is_content) {
            grow_total += c->flex_grow;
            continue;
        }
        const GfxCoord w = resolve_w(c, cw);
        items[i].main = row ? w : resolve_h(c, ch, w);
        used += items[i].main;
    }
    GfxCoord free_space = main_avail - used;
    if (grow_total > 0) {
        // Shares of the free space by cumulative rounding, so the shares add up exactly.
        const GfxCoord share_space = free_space > 0 ? free_space : 0;
        uint32_t grow_seen = 0;
        GfxCoord given = 0;
        for (uint32_t i = 0; i < count; i++) {
            GfxObj* c = items[i].obj;
            if (c->flex_grow == 0) {
                continue;
            }
            grow_seen += c->flex_grow;
            // 100 free pixels and grows 1, 1, 1 give running ends 33, 66 and 100, so the shares
            // are 33, 33 and 34. Negative free space gives each grower 0.
            const GfxCoord upto = (GfxCoord)((int64_t)share_space * grow_seen / grow_total);
            items[i].main = upto - given;
            given = upto;
        }
        // Growers take all positive free space, leaving none for main alignment; negative free
        // space stays as it is.
        free_space -= share_space;
    }
    GfxCoord cursor = 0;
    // Main alignment only moves the start point; with negative free space, centre and end push the
    // items past the start edge.
    if (obj->flex_main == GfxFlexAlignCenter) {
        cursor = free_space / 2;
    } else if (obj->flex_main == GfxFlexAlignEnd) {
        cursor = free_space;
    }
    for (uint32_t i = 0; i < count; i++) {
        GfxObj* c = items[i].obj;
        const GfxStyleValues* cs = &c->style;
        GfxCoord w;
        GfxCoord h;
        if (row) {
            w = items[i].main;
            // In a row the height is taken at the width just given, so a growing label wraps at
            // its share.
            h = resolve_h(c, ch, w);
        } else {
            w = resolve_w(c, cw);
            h = items[i].main;
        }
        const GfxCoord m_start = row ? cs->margin_left : cs->margin_top;
        const GfxCoord m_end = row ? cs->margin_right : cs->margin_bottom;
        const GfxCoord c_start = row ? cs->margin_top : cs->margin_left;
        const GfxCoord c_end = row ? cs->margin_bottom : cs->margin_right;
        const GfxCoord cross = row ? h : w;
        GfxCoord cross_pos = c_start;
        // Centring counts both cross margins: cross space 100, item 40 and margins 10 and 0 give
        // (100 - 50) / 2 + 10 = 35.
        if (obj->flex_cross == GfxFlexAlignCenter) {
            cross_pos = (cross_avail - (cross + c_start + c_end)) / 2 + c_start;
        } else if (obj->flex_cross == GfxFlexAlignEnd) {
            // End alignment puts the item's far margin against the far edge.
            cross_pos = cross_avail - cross - c_end;
        }
        cursor += m_start;
        if (row) {
            place(c, box->x1 + cursor, box->y1 + cross_pos, w, h);
        } else {
            place(c, box->x1 + cross_pos, box->y1 + cursor, w, h);
        }
        // Moves past the item, its end margin and one gap.
        cursor += items[i].main + m_end + gap;
    }
    if (items != local) {
        kivo_free(items);
    }
}

// Out alignments, in value order: where each puts the object along x and along y relative to the parent.
enum class OutPlace : uint8_t { Before, Start, Mid, End, After };
struct OutAlign {
    OutPlace x, y;
};
// Twelve entries, one per Out value from GfxAlignOutTopLeft to GfxAlignOutRightBottom in enum
// order, indexed by align - GfxAlignOutTopLeft.
constexpr OutAlign kOutAligns[] = {
    {OutPlace::Start, OutPlace::Before}, {OutPlace::Mid, OutPlace::Before}, {OutPlace::End, OutPlace::Before},
    {OutPlace::Start, OutPlace::After},  {OutPlace::Mid, OutPlace::After},  {OutPlace::End, OutPlace::After},
    {OutPlace::Before, OutPlace::Start}, {OutPlace::Before, OutPlace::Mid}, {OutPlace::Before, OutPlace::End},
    {OutPlace::After, OutPlace::Start},  {OutPlace::After, OutPlace::Mid},  {OutPlace::After, OutPlace::End},
};

// First coordinate of a box `size` long placed against the span lo .. hi.
static GfxCoord out_place(OutPlace where, GfxCoord lo, GfxCoord hi, GfxCoord size) {
    // With lo 10, hi 109 and size 20: Before -10, Start 10, Mid 50, End 90, After 110. Before and
    // After touch the span without overlapping it.
    switch (where) {
    case OutPlace::Before:
        return lo - size;
    case OutPlace::Start:
        return lo;
    case OutPlace::Mid:
        return lo + (hi - lo + 1 - size) / 2;
    case OutPlace::End:
        return hi - size + 1;
    case OutPlace::After:
        break;
    }
    return hi + 1;
}

// Places every child of obj inside obj's current coords, which must already be set.
static void layout_children(GfxObj* obj) {
    if (obj->child_count == 0) {
        return;
    }
    GfxArea box;
    gfx_obj_get_content_area(obj, &box);
    // Moving the box by the scroll offset moves in-box children against the scroll; Out children
    // use the unshifted outer coords instead.
    box.x1 -= obj->scroll_x;
    box.x2 -= obj->scroll_x;
    box.y1 -= obj->scroll_y;
    box.y2 -= obj->scroll_y;
    const GfxCoord cw = gfx_area_width(&box);
    const GfxCoord ch = gfx_area_height(&box);
    // Flex goes first; the loop below then places only the children the flex pass skipped.
    if (obj->flex_flow != GfxFlexFlowNone) {
        layout_flex(obj, &box);
    }
    for (uint32_t i = 0; i < obj->child_count; i++) {
        GfxObj* c = obj->children[i];
        if (in_flex(c)) {
            continue;
        }
        const GfxCoord w = resolve_w(c, cw);
        const GfxCoord h = resolve_h(c, ch, w);
        if (gfx_align_is_out(c->align)) {
            // Out children sit against the parent's outer box, then move by their own x and y.
            const OutAlign& out = kOutAligns[c->align - GfxAlignOutTopLeft];
            const GfxArea* p = &obj->coords;
            place(c, out_place(out.x, p->x1, p->x2, w) + c->x, out_place(out.y, p->y1, p->y2, h) + c->y, w,
                  h);
            continue;
        }
        GfxCoord x = box.x1;
        GfxCoord y = box.y1;
        // TopMid with content width 200 and a child of 50 moves x by 75; right and bottom values
        // put the child's far edge on the box's far edge.
        switch (c->align) {
        case GfxAlignDefault:
        case GfxAlignTopLeft:
            break;
        case GfxAlignTopMid:
            x += (cw - w) / 2;
            break;
        case GfxAlignTopRight:
            x += cw - w;
            break;
        case GfxAlignBottomLeft:
            y += ch - h;
            break;
        case GfxAlignBottomMid:
            x += (cw - w) / 2;
            y += ch - h;
            break;
        case GfxAlignBottomRight:
            x += cw - w;
            y += ch - h;
            break;
        case GfxAlignLeftMid:
            y += (ch - h) / 2;
            break;
        case GfxAlignRightMid:
            x += cw - w;
            y += (ch - h) / 2;
            break;
        case GfxAlignCenter:
            x += (cw - w) / 2;
            y += (ch - h) / 2;
            break;
        // Values without a case of their own are placed as TopLeft.
        default:
            break;
        }
        place(c, x + c->x, y + c->y, w, h);
    }
}

// Lays out the children of each layer root that exists; the roots themselves are not placed here.
void gfx_layout_update(GfxDisplay* display) {
    // Size-change handlers may change the layout again; a few passes settle it.
    for (int pass = 0; pass < 4 && display->layout_dirty; pass++) {
        // Cleared before the pass, so marks made during the pass trigger another one; whatever is
        // still dirty after four passes waits for the next call.
        display->layout_dirty = false;
        GfxObj* roots[4] = {display->layer_bottom, display->screen, display->layer_top, display->layer_sys};
        for (GfxObj* root : roots) {
            if (root != nullptr) {
                layout_children(root);
            }
        }
    }
}

// Getters lay out the whole display, and only when something has marked it dirty.
static void ensure_layout(GfxObj* obj) {
    if (obj->display->layout_dirty) {
        gfx_layout_update(obj->display);
    }
}

void gfx_obj_update_layout(GfxObj* obj) {
    kivo_check(obj != nullptr);
    ensure_layout(obj);
}

// Writing the same value does not mark the layout. Layer roots are refused, since their size is
// the display's.
static void set_geometry(GfxObj* obj, GfxCoord* field, GfxCoord value) {
    kivo_check(obj != nullptr);
    kivo_check(obj->parent != nullptr, "gfx: layer roots have the display's size");
    if (*field == value) {
        return;
    }
    *field = value;
    gfx_obj_mark_layout(obj);
}

void gfx_obj_set_x(GfxObj* obj, GfxCoord x) {
    set_geometry(obj, &obj->x, x);
}
void gfx_obj_set_y(GfxObj* obj, GfxCoord y) {
    set_geometry(obj, &obj->y, y);
}
// Two separate writes; each marks the layout only when it changes.
void gfx_obj_set_pos(GfxObj* obj, GfxCoord x, GfxCoord y) {
    gfx_obj_set_x(obj, x);
    gfx_obj_set_y(obj, y);
}
void gfx_obj_set_width(GfxObj* obj, GfxCoord width) {
    set_geometry(obj, &obj->width, width);
}
void gfx_obj_set_height(GfxObj* obj, GfxCoord height) {
    set_geometry(obj, &obj->height, height);
}
void gfx_obj_set_size(GfxObj* obj, GfxCoord width, GfxCoord height) {
    gfx_obj_set_width(obj, width);
    gfx_obj_set_height(obj, height);
}
void gfx_obj_set_align(GfxObj* obj, GfxAlign align) {
    kivo_check(obj != nullptr);
    kivo_check(align <= GfxAlignOutRightBottom, "gfx: alignment out of range");
    if (obj->align != align) {
        obj->align = align;
        gfx_obj_mark_layout(obj);
    }
}
void gfx_obj_align(GfxObj* obj, GfxAlign align, GfxCoord x, GfxCoord y) {
    gfx_obj_set_align(obj, align);
    gfx_obj_set_pos(obj, x, y);
}
void gfx_obj_center(GfxObj* obj) {
    gfx_obj_align(obj, GfxAlignCenter, 0, 0);
}

GfxCoord gfx_obj_get_width(GfxObj* obj) {
    kivo_check(obj != nullptr);
    ensure_layout(obj);
    return gfx_area_width(&obj->coords);
}
GfxCoord gfx_obj_get_height(GfxObj* obj) {
    kivo_check(obj != nullptr);
    ensure_layout(obj);
    return gfx_area_height(&obj->coords);
}
// The laid-out width minus the horizontal padding.
GfxCoord gfx_obj_get_content_width(GfxObj* obj) {
    return gfx_obj_get_width(obj) - obj->style.pad_left - obj->style.pad_right;
}
GfxCoord gfx_obj_get_content_height(GfxObj* obj) {
    return gfx_obj_get_height(obj) - obj->style.pad_top - obj->style.pad_bottom;
}
// Position relative to the parent's outer top-left, without translation. Parent x1 100, pad_left
// 10, child x 5 at TopLeft and translate 3 give coords x1 118 and a result of 15. Alignment and
// the parent's scroll are included.
GfxCoord gfx_obj_get_x(GfxObj* obj) {
    kivo_check(obj != nullptr);
    ensure_layout(obj);
    const GfxCoord px = obj->parent != nullptr ? obj->parent->coords.x1 : 0;
    return obj->coords.x1 - obj->style.translate_x - px;
}
GfxCoord gfx_obj_get_y(GfxObj* obj) {
    kivo_check(obj != nullptr);
    ensure_layout(obj);
    const GfxCoord py = obj->parent != nullptr ? obj->parent->coords.y1 : 0;
    return obj->coords.y1 - obj->style.translate_y - py;
}
void gfx_obj_get_coords(GfxObj* obj, GfxArea* out) {
    kivo_check(obj != nullptr && out != nullptr);
    ensure_layout(obj);
    *out = obj->coords;
}

// Marks the layout even when the flow is unchanged.
void gfx_obj_set_flex_flow(GfxObj* obj, GfxFlexFlow flow) {
    kivo_check(obj != nullptr);
    kivo_check(flow <= GfxFlexFlowColumnReverse, "gfx: flex flow out of range");
    obj->flex_flow = flow;
    gfx_obj_mark_layout(obj);
}

void gfx_obj_set_flex_align(GfxObj* obj, GfxFlexAlign main, GfxFlexAlign cross, GfxFlexAlign track) {
    kivo_check(obj != nullptr);
    // Each of the three values is checked against GfxFlexAlignEnd; all are stored and the layout
    // is marked.
    kivo_check(main <= GfxFlexAlignEnd && cross <= GfxFlexAlignEnd && track <= GfxFlexAlignEnd);
    obj->flex_main = main;
    obj->flex_cross = cross;
    obj->flex_track = track;
    gfx_obj_mark_layout(obj);
}

// Grow applies only in a flex parent whose main size is not content-sized.
void gfx_obj_set_flex_grow(GfxObj* obj, uint8_t grow) {
    kivo_check(obj != nullptr);
    if (obj->flex_grow != grow) {
        obj->flex_grow = grow;
        gfx_obj_mark_layout(obj);
    }
}
