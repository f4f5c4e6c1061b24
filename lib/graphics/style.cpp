// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"
#include "graphics/color.h"

#include <string.h>

// Everything is zeroed, then the non-zero defaults are set, so every field not listed starts at
// zero or null.
void gfx_style_init_defaults(GfxStyleValues* v) {
    memset(v, 0, sizeof(*v));
    v->bg_color = gfx_color_white();
    v->bg_opa = GFX_OPA_TRANSP;
    v->bg_grad_color = gfx_color_black();
    v->text_color = gfx_color_black();
    v->text_opa = GFX_OPA_COVER;
    v->image_opa = GFX_OPA_COVER;
    v->image_recolor = gfx_color_black();
    v->opa = GFX_OPA_COVER;
    v->blend_mode = GfxBlendModeNormal;
    v->scrollbar_width = 2;
    v->scrollbar_color = gfx_color_hex(0x808080);
    v->scrollbar_opa = GFX_OPA_COVER;
}

// Text properties are the only ones passed from one resolved style to another.
static void inherit_text(GfxStyleValues* v, const GfxStyleValues* from) {
    v->text_color = from->text_color;
    v->text_opa = from->text_opa;
    v->text_font = from->text_font;
    v->text_line_space = from->text_line_space;
    v->text_align = from->text_align;
}

// Compares exactly the fields inherit_text copies; gfx_style_refresh uses it to decide whether
// children need re-resolving.
static bool text_equal(const GfxStyleValues* a, const GfxStyleValues* b) {
    return gfx_color_eq(a->text_color, b->text_color) && a->text_opa == b->text_opa &&
           a->text_font == b->text_font && a->text_line_space == b->text_line_space &&
           a->text_align == b->text_align;
}

// Colours are stored in entries as hex numbers and converted back here, and the font is the only
// property read from the pointer member. GfxStylePropCount is not a real property and changes
// nothing.
static void apply_entry(GfxStyleValues* v, const GfxStyleEntry* e) {
    const int32_t n = e->value.num;
    switch (e->prop) {
    case GfxStylePropBgColor:
        v->bg_color = gfx_color_hex((uint32_t)n);
        break;
    case GfxStylePropBgOpa:
        v->bg_opa = (GfxOpa)n;
        break;
    case GfxStylePropBgGradColor:
        v->bg_grad_color = gfx_color_hex((uint32_t)n);
        break;
    case GfxStylePropBgGradDir:
        v->bg_grad_dir = (GfxGradDir)n;
        break;
    case GfxStylePropClipCorner:
        v->clip_corner = n != 0;
        break;
    case GfxStylePropRadius:
        v->radius = n;
        break;
    case GfxStylePropPadLeft:
        v->pad_left = n;
        break;
    case GfxStylePropPadRight:
        v->pad_right = n;
        break;
    case GfxStylePropPadTop:
        v->pad_top = n;
        break;
    case GfxStylePropPadBottom:
        v->pad_bottom = n;
        break;
    case GfxStylePropPadRow:
        v->pad_row = n;
        break;
    case GfxStylePropPadColumn:
        v->pad_column = n;
        break;
    case GfxStylePropMarginLeft:
        v->margin_left = n;
        break;
    case GfxStylePropMarginRight:
        v->margin_right = n;
        break;
    case GfxStylePropMarginTop:
        v->margin_top = n;
        break;
    case GfxStylePropMarginBottom:
        v->margin_bottom = n;
        break;
    case GfxStylePropTextColor:
        v->text_color = gfx_color_hex((uint32_t)n);
        break;
    case GfxStylePropTextOpa:
        v->text_opa = (GfxOpa)n;
        break;
    case GfxStylePropTextFont:
        v->text_font = static_cast<const GfxFont*>(e->value.ptr);
        break;
    case GfxStylePropTextLineSpace:
        v->text_line_space = n;
        break;
    case GfxStylePropTextAlign:
        v->text_align = (GfxTextAlign)n;
        break;
    case GfxStylePropImageOpa:
        v->image_opa = (GfxOpa)n;
        break;
    case GfxStylePropImageRecolor:
        v->image_recolor = gfx_color_hex((uint32_t)n);
        break;
    case GfxStylePropImageRecolorOpa:
        v->image_recolor_opa = (GfxOpa)n;
        break;
    case GfxStylePropOpa:
        v->opa = (GfxOpa)n;
        break;
    case GfxStylePropBlendMode:
        v->blend_mode = (GfxBlendMode)n;
        break;
    case GfxStylePropTranslateX:
        v->translate_x = n;
        break;
    case GfxStylePropTranslateY:
        v->translate_y = n;
        break;
    case GfxStylePropScrollbarWidth:
        v->scrollbar_width = n;
        break;
    case GfxStylePropScrollbarColor:
        v->scrollbar_color = gfx_color_hex((uint32_t)n);
        break;
    case GfxStylePropScrollbarOpa:
        v->scrollbar_opa = (GfxOpa)n;
        break;
    case GfxStylePropCount:
        break;
    }
}

// Starts from the defaults, with text inherited: a non-main part takes it from the object's own
// resolved main style, the main part from the parent's resolved style, and a root's main part
// keeps the defaults.
void gfx_obj_resolve_style(const GfxObj* obj, GfxPart part, GfxStyleValues* out) {
    kivo_check(obj != nullptr && out != nullptr);
    gfx_style_init_defaults(out);
    if (part != GfxPartMain) {
        inherit_text(out, &obj->style);
    } else if (obj->parent != nullptr) {
        inherit_text(out, &obj->parent->style);
    }
    // best[prop] holds the state of the entry applied so far for each property; -1 means none yet,
    // so any matching entry applies first.
    int32_t best[GfxStylePropCount];
    for (int32_t& b : best) {
        b = -1;
    }
    for (uint16_t i = 0; i < obj->style_count; i++) {
        const GfxStyleEntry* e = &obj->styles[i];
        // An entry applies when its part matches and all its state bits are in the object's state.
        // Among those the larger state value wins, and with equal states the later entry wins.
        // Example: with object state 0x3 and entries for states 0, 0x1 and 0x2, the 0x2 value is
        // used in any order.
        if (e->part != part || (e->state & ~obj->state) != 0 || (int32_t)e->state < best[e->prop]) {
            continue;
        }
        best[e->prop] = e->state;
        apply_entry(out, e);
    }
}

// Re-resolves the main part into obj->style. Children inherit only text properties, so they are
// re-resolved only when one of those changed, and each child repeats the same test for its own
// children.
void gfx_style_refresh(GfxObj* obj) {
    GfxStyleValues old = obj->style;
    gfx_obj_resolve_style(obj, GfxPartMain, &obj->style);
    if (text_equal(&old, &obj->style)) {
        return;
    }
    for (uint32_t i = 0; i < obj->child_count; i++) {
        gfx_style_refresh(obj->children[i]);
    }
}

const GfxStyleValues* gfx_obj_get_style(const GfxObj* obj) {
    kivo_check(obj != nullptr);
    return &obj->style;
}

// Entries are dropped but the buffer and capacity stay for reuse. Invalidating before and after
// the refresh redraws both the old look and the new one.
void gfx_obj_remove_style_all(GfxObj* obj) {
    kivo_check(obj != nullptr);
    obj->style_count = 0;
    gfx_obj_invalidate(obj);
    gfx_style_refresh(obj);
    gfx_obj_mark_layout(obj);
    gfx_obj_invalidate(obj);
    gfx_obj_send_event(obj, GfxEventStyleChanged, nullptr);
}

// Properties that can change size or position; the others need only a redraw.
static bool prop_affects_layout(GfxStyleProp prop) {
    switch (prop) {
    case GfxStylePropPadLeft:
    case GfxStylePropPadRight:
    case GfxStylePropPadTop:
    case GfxStylePropPadBottom:
    case GfxStylePropPadRow:
    case GfxStylePropPadColumn:
    case GfxStylePropMarginLeft:
    case GfxStylePropMarginRight:
    case GfxStylePropMarginTop:
    case GfxStylePropMarginBottom:
    case GfxStylePropTextFont:
    case GfxStylePropTextLineSpace:
    case GfxStylePropTranslateX:
    case GfxStylePropTranslateY:
        return true;
    default:
        return false;
    }
}

static void set_prop(GfxObj* obj, GfxStyleProp prop, GfxStyleSelector selector, int32_t num,
                     const void* ptr) {
    kivo_check(obj != nullptr);
    // ptr is cleared first so that any bytes the number does not cover stay zero, letting equal
    // numbers compare equal in the memcmp below.
    decltype(GfxStyleEntry::value) value;
    value.ptr = nullptr;
    // A non-null pointer takes precedence, and num is then ignored.
    if (ptr != nullptr) {
        value.ptr = ptr;
    } else {
        value.num = num;
    }
    // The selector packs the part in bits 16 to 23, kept unshifted for direct comparison with
    // GfxPart, and the state in the low 16 bits.
    const uint32_t part = selector & 0xFF0000u;
    const uint16_t state = (uint16_t)(selector & 0xFFFFu);
    GfxStyleEntry* entry = nullptr;
    // At most one entry exists per property, part and state; setting the same triple again
    // overwrites its value.
    for (uint16_t i = 0; i < obj->style_count; i++) {
        GfxStyleEntry* e = &obj->styles[i];
        if (e->prop == prop && e->part == part && e->state == state) {
            entry = e;
            break;
        }
    }
    if (entry != nullptr) {
        // An identical value returns before any redraw, refresh or event.
        if (memcmp(&entry->value, &value, sizeof(value)) == 0) {
            return;
        }
    } else {
        // Grows by doubling from 4 by allocate, copy and free, like the children array.
        if (obj->style_count == obj->style_capacity) {
            const uint16_t capacity = obj->style_capacity == 0 ? 4 : (uint16_t)(obj->style_capacity * 2);
            auto* grown = static_cast<GfxStyleEntry*>(kivo_malloc(capacity * sizeof(GfxStyleEntry)));
            if (obj->styles != nullptr) {
                memcpy(grown, obj->styles, obj->style_count * sizeof(GfxStyleEntry));
                kivo_free(obj->styles);
            }
            obj->styles = grown;
            obj->style_capacity = capacity;
        }
        entry = &obj->styles[obj->style_count++];
        entry->prop = prop;
        entry->part = part;
        entry->state = state;
    }
    entry->value = value;
    // Invalidated before the refresh for the old look and after it for the new one; layout is
    // marked only for properties that can move or resize.
    gfx_obj_invalidate(obj);
    gfx_style_refresh(obj);
    if (prop_affects_layout(prop)) {
        gfx_obj_mark_layout(obj);
    }
    gfx_obj_invalidate(obj);
    gfx_obj_send_event(obj, GfxEventStyleChanged, nullptr);
}

// Each generated setter turns its value into the int32 kept in the entry: colours go through
// gfx_color_to_hex, and booleans become 0 or 1.
#define GFX_NUM_SETTER(name, type, prop, conv)                                                               \
    void gfx_obj_set_style_##name(GfxObj* obj, type value, GfxStyleSelector selector) {                      \
        set_prop(obj, prop, selector, (int32_t)(conv), nullptr);                                             \
    }

GFX_NUM_SETTER(bg_color, GfxColor, GfxStylePropBgColor, gfx_color_to_hex(value))
GFX_NUM_SETTER(bg_opa, GfxOpa, GfxStylePropBgOpa, value)
GFX_NUM_SETTER(bg_grad_color, GfxColor, GfxStylePropBgGradColor, gfx_color_to_hex(value))
GFX_NUM_SETTER(bg_grad_dir, GfxGradDir, GfxStylePropBgGradDir, value)
GFX_NUM_SETTER(clip_corner, bool, GfxStylePropClipCorner, value ? 1 : 0)
GFX_NUM_SETTER(radius, GfxCoord, GfxStylePropRadius, value)
GFX_NUM_SETTER(pad_left, GfxCoord, GfxStylePropPadLeft, value)
GFX_NUM_SETTER(pad_right, GfxCoord, GfxStylePropPadRight, value)
GFX_NUM_SETTER(pad_top, GfxCoord, GfxStylePropPadTop, value)
GFX_NUM_SETTER(pad_bottom, GfxCoord, GfxStylePropPadBottom, value)
GFX_NUM_SETTER(pad_row, GfxCoord, GfxStylePropPadRow, value)
GFX_NUM_SETTER(pad_column, GfxCoord, GfxStylePropPadColumn, value)
GFX_NUM_SETTER(margin_left, GfxCoord, GfxStylePropMarginLeft, value)
GFX_NUM_SETTER(margin_right, GfxCoord, GfxStylePropMarginRight, value)
GFX_NUM_SETTER(margin_top, GfxCoord, GfxStylePropMarginTop, value)
GFX_NUM_SETTER(margin_bottom, GfxCoord, GfxStylePropMarginBottom, value)
GFX_NUM_SETTER(text_color, GfxColor, GfxStylePropTextColor, gfx_color_to_hex(value))
GFX_NUM_SETTER(text_opa, GfxOpa, GfxStylePropTextOpa, value)
GFX_NUM_SETTER(text_line_space, GfxCoord, GfxStylePropTextLineSpace, value)
GFX_NUM_SETTER(text_align, GfxTextAlign, GfxStylePropTextAlign, value)
GFX_NUM_SETTER(image_opa, GfxOpa, GfxStylePropImageOpa, value)
GFX_NUM_SETTER(image_recolor, GfxColor, GfxStylePropImageRecolor, gfx_color_to_hex(value))
GFX_NUM_SETTER(image_recolor_opa, GfxOpa, GfxStylePropImageRecolorOpa, value)
GFX_NUM_SETTER(opa, GfxOpa, GfxStylePropOpa, value)
GFX_NUM_SETTER(blend_mode, GfxBlendMode, GfxStylePropBlendMode, value)
GFX_NUM_SETTER(translate_x, GfxCoord, GfxStylePropTranslateX, value)
GFX_NUM_SETTER(translate_y, GfxCoord, GfxStylePropTranslateY, value)
GFX_NUM_SETTER(scrollbar_width, GfxCoord, GfxStylePropScrollbarWidth, value)
GFX_NUM_SETTER(scrollbar_color, GfxColor, GfxStylePropScrollbarColor, gfx_color_to_hex(value))
GFX_NUM_SETTER(scrollbar_opa, GfxOpa, GfxStylePropScrollbarOpa, value)

void gfx_obj_set_style_text_font(GfxObj* obj, const GfxFont* value, GfxStyleSelector selector) {
    // A null font is stored as a number so that "no font" can be set explicitly.
    if (value == nullptr) {
        set_prop(obj, GfxStylePropTextFont, selector, 0, nullptr);
    } else {
        set_prop(obj, GfxStylePropTextFont, selector, 0, value);
    }
}

// Four separate sets, each with its own refresh and StyleChanged event whenever its value differs.
void gfx_obj_set_style_pad_all(GfxObj* obj, GfxCoord value, GfxStyleSelector selector) {
    gfx_obj_set_style_pad_left(obj, value, selector);
    gfx_obj_set_style_pad_right(obj, value, selector);
    gfx_obj_set_style_pad_top(obj, value, selector);
    gfx_obj_set_style_pad_bottom(obj, value, selector);
}

// Two separate sets, left then right, each refreshing and sending StyleChanged on its own when its
// value differs.
void gfx_obj_set_style_pad_hor(GfxObj* obj, GfxCoord value, GfxStyleSelector selector) {
    gfx_obj_set_style_pad_left(obj, value, selector);
    gfx_obj_set_style_pad_right(obj, value, selector);
}

// Top then bottom, as two independent sets with their own refresh and event.
void gfx_obj_set_style_pad_ver(GfxObj* obj, GfxCoord value, GfxStyleSelector selector) {
    gfx_obj_set_style_pad_top(obj, value, selector);
    gfx_obj_set_style_pad_bottom(obj, value, selector);
}

// Row gap then column gap, as two independent sets.
void gfx_obj_set_style_pad_gap(GfxObj* obj, GfxCoord value, GfxStyleSelector selector) {
    gfx_obj_set_style_pad_row(obj, value, selector);
    gfx_obj_set_style_pad_column(obj, value, selector);
}

// These getters read the cached main-part style, already resolved for the current state, rather
// than the raw entries.
GfxColor gfx_obj_get_style_bg_color(const GfxObj* obj) {
    return gfx_obj_get_style(obj)->bg_color;
}
GfxOpa gfx_obj_get_style_bg_opa(const GfxObj* obj) {
    return gfx_obj_get_style(obj)->bg_opa;
}
GfxOpa gfx_obj_get_style_opa(const GfxObj* obj) {
    return gfx_obj_get_style(obj)->opa;
}
const GfxFont* gfx_obj_get_style_text_font(const GfxObj* obj) {
    return gfx_obj_get_style(obj)->text_font;
}
GfxColor gfx_obj_get_style_text_color(const GfxObj* obj) {
    return gfx_obj_get_style(obj)->text_color;
}
GfxCoord gfx_obj_get_style_translate_y(const GfxObj* obj) {
    return gfx_obj_get_style(obj)->translate_y;
}
