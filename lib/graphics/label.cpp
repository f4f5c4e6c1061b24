// SPDX-License-Identifier: Apache-2.0
#include "draw.h"
#include "graphics/anim.h"
#include "graphics/color.h"
#include "graphics/font.h"
#include "graphics/label.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Implements the label object: an owned UTF-8 text that is measured, wrapped and drawn with the
// style's font, with optional inline colour commands and one of several long modes. Measuring and
// drawing share one line breaker, line_end, which walks the text with a TextCursor that skips
// colour commands, so the size reported to the layout and the drawn lines agree on where lines
// end. Every setter ends in text_changed, which marks the layout. Once the label is placed,
// gfx_label_after_layout works out how far a scrolling mode must move the text and starts an
// endless animation. Its callback, scroll_exec, writes scroll_offset for label_draw to use.
struct GfxLabel {
    // Must stay the first member: as_label and the class callbacks cast a GfxObj pointer straight
    // to GfxLabel.
    GfxObj obj;
    // Heap copy owned by the label, set to an empty string by the constructor; the setters replace
    // it and free the old one.
    char* text;
    GfxLabelLongMode mode;
    // When set, '#RRGGBB ' and a closing '#' in the text are colour commands: skipped when
    // measuring, applied when drawing.
    bool recolor;
    // Set by text_changed and cleared by gfx_label_after_layout; forces the span to be worked out
    // again even when the size did not change.
    bool scroll_dirty;
    // Milliseconds for one pass of the scroll animation; Scroll mode also plays back for the same
    // time.
    uint32_t scroll_duration;
    // Current horizontal shift of the text, written by scroll_exec; label_draw adds it only while
    // scroll_span is non-zero.
    GfxCoord scroll_offset;
    GfxCoord scroll_span; // how far the running scroll animation moves the text (0: none runs)
};

// Circular mode leaves this many space advances between the end of the text and its repeated copy.
constexpr uint32_t kCircularGapSpaces = 3;

// Aborts through kivo_check for a null or non-label object, so every public label function below
// rejects the wrong kind of object.
GfxLabel* as_label(const GfxObj* obj) {
    kivo_check(obj != nullptr && gfx_obj_has_class(obj, &gfx_label_class), "gfx: not a label");
    return reinterpret_cast<GfxLabel*>(const_cast<GfxObj*>(obj));
}

// Walks the code points of a text, stepping over colour commands when they are on.
struct TextCursor {
    // Next byte to read; draw_run rewinds it when a glyph does not fit.
    const char* p;
    bool recolor;
    // True between an opening '#RRGGBB ' and its closing '#'; color then holds the run's colour.
    bool in_color;
    GfxColor color;
};

// Accepts one hex digit in either case; returns false and leaves *v untouched for anything else.
bool hex_digit(char c, uint8_t* v) {
    if (c >= '0' && c <= '9') {
        *v = (uint8_t)(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        *v = (uint8_t)(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        *v = (uint8_t)(c - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

// "#RRGGBB " opens a coloured run; a lone '#' closes it.
bool parse_command(TextCursor* c) {
    // A false result makes the caller treat this byte, '#' included, as an ordinary character.
    if (!c->recolor || *c->p != '#') {
        return false;
    }
    // Inside a run every '#' closes it, even one followed by hex digits, so a new colour needs a
    // closing '#' first.
    if (c->in_color) {
        c->in_color = false;
        c->p++;
        return true;
    }
    uint8_t d[6];
    // Stops at the first non-hex byte; a NUL fails here, so p[7] is only read after six real
    // digits.
    for (int i = 0; i < 6; i++) {
        if (!hex_digit(c->p[1 + i], &d[i])) {
            return false;
        }
    }
    if (c->p[7] != ' ') {
        return false;
    }
    // Each byte is high nibble then low nibble: "#FF8000 " gives 0xFF, 0x80 and 0x00, passed in
    // that order.
    c->color =
        gfx_color_make((uint8_t)(d[0] << 4 | d[1]), (uint8_t)(d[2] << 4 | d[3]), (uint8_t)(d[4] << 4 | d[5]));
    c->in_color = true;
    // Skips the '#', the six digits and the space, so the space is never drawn.
    c->p += 8;
    return true;
}

// Decodes one UTF-8 sequence and moves *pp past it. Each continuation byte is checked before the
// next is read, so a sequence cut short by the NUL stops there. Example: 0xC3 0xA9 gives (0x03 <<
// 6) | 0x29 = 0xE9 and consumes two bytes.
uint32_t decode_utf8(const char** pp) {
    const auto* p = reinterpret_cast<const uint8_t*>(*pp);
    uint32_t cp = p[0];
    uint32_t len = 1;
    if (cp >= 0xF0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
        cp = ((cp & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        len = 4;
    } else if (cp >= 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        cp = ((cp & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        len = 3;
    } else if (cp >= 0xC0 && (p[1] & 0xC0) == 0x80) {
        cp = ((cp & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        len = 2;
    } else if (cp >= 0x80) {
        cp = 0xFFFD;
    }
    *pp += len;
    return cp;
}

// The next code point before `end`, or 0 at the end.
uint32_t next_cp(TextCursor* c, const char* end) {
    // Commands are skipped in a loop because one can follow another directly, as a closing '#'
    // followed by a new colour.
    while (c->p < end && *c->p != '\0') {
        if (parse_command(c)) {
            continue;
        }
        return decode_utf8(&c->p);
    }
    // 0 marks the end of the span or of the text; a NUL byte is never returned as a code point.
    return 0;
}

const GfxGlyph* glyph_of(const GfxFont* font, uint32_t cp) {
    const GfxGlyph* g = gfx_font_get_glyph(font, cp);
    // A missing glyph is replaced by the font's fallback code point when that is non-zero; the
    // result can still be null.
    if (g == nullptr && font->fallback_code_point != 0) {
        g = gfx_font_get_glyph(font, font->fallback_code_point);
    }
    return g;
}

GfxCoord advance(const GfxFont* font, uint32_t cp) {
    const GfxGlyph* g = glyph_of(font, cp);
    // A code point with no glyph takes no width, matching draw_run, which skips it.
    return g != nullptr ? g->adv_w : 0;
}

const char* line_end_raw(const char* start, const GfxFont* font, GfxCoord max_w, bool recolor,
                         const char** next);

// Finds the end of the line starting at `start`: wraps before max_w is passed (max_w < 0: only at line
// feeds). *next gets where the following line starts; the result is the line's end (exclusive).
const char* line_end(const char* start, const GfxFont* font, GfxCoord max_w, bool recolor, const char** next,
                     bool* more) {
    const char* end = line_end_raw(start, font, max_w, recolor, next);
    // A line feed at the very end still opens an (empty) last line.
    *more = **next != '\0' || (*next > end && (*next)[-1] == '\n');
    return end;
}

// Adds advances until the next one would pass max_w. The first code point of a line is always
// taken (any), so each line makes progress even when a single glyph is wider than max_w.
const char* line_end_raw(const char* start, const GfxFont* font, GfxCoord max_w, bool recolor,
                         const char** next) {
    TextCursor c = {start, recolor, false, gfx_color_black()};
    GfxCoord w = 0;
    const char* space_at = nullptr;
    bool any = false;
    const char* end = start + strlen(start);
    for (;;) {
        // Taken before next_cp, so it also covers a colour command in front of the code point; a
        // break here moves that command to the next line.
        const char* before = c.p;
        const uint32_t cp = next_cp(&c, end);
        if (cp == 0) {
            *next = c.p;
            return c.p;
        }
        if (cp == '\n') {
            *next = c.p;
            // The line feed is left out of the line but consumed, as *next points past it.
            return before;
        }
        const GfxCoord adv = advance(font, cp);
        if (max_w >= 0 && any && w + adv > max_w) {
            // A space that overflows ends the line and is swallowed, so the next line does not
            // start with it.
            if (cp == ' ') {
                *next = c.p;
                return before;
            }
            // Otherwise the break goes at the last space seen, which is dropped: with max_w 50 and
            // 10-pixel glyphs, "abc defgh" gives "abc" and then "defgh".
            if (space_at != nullptr) {
                *next = space_at + 1;
                return space_at;
            }
            *next = before;
            return before;
        }
        if (cp == ' ') {
            space_at = before;
        }
        w += adv;
        any = true;
    }
}

GfxCoord span_width(const char* start, const char* end, const GfxFont* font, bool recolor) {
    TextCursor c = {start, recolor, false, gfx_color_black()};
    GfxCoord w = 0;
    for (uint32_t cp = next_cp(&c, end); cp != 0; cp = next_cp(&c, end)) {
        w += advance(font, cp);
    }
    return w;
}

bool scrolls(GfxLabelLongMode mode) {
    return mode == GfxLabelLongModeScroll || mode == GfxLabelLongModeScrollCircular;
}

// Width and line count of text wrapped at max_w.
void measure(const char* text, const GfxFont* font, GfxCoord max_w, bool recolor, GfxCoord* width,
             uint32_t* lines) {
    *width = 0;
    *lines = 0;
    // The loop runs at least once, so an empty text counts as one line of width 0.
    const char* p = text;
    bool more = true;
    while (more) {
        const char* next = nullptr;
        const char* end = line_end(p, font, max_w, recolor, &next, &more);
        const GfxCoord w = span_width(p, end, font, recolor);
        *width = w > *width ? w : *width;
        (*lines)++;
        p = next;
    }
}

void label_content_size(GfxObj* obj, GfxCoord avail_width, GfxCoord* width, GfxCoord* height) {
    GfxLabel* label = as_label(obj);
    const GfxFont* font = obj->style.text_font;
    if (font == nullptr) {
        *width = 0;
        *height = 0;
        return;
    }
    // Scrolling modes and a content-sized width never wrap; -1 then makes line_end break only at
    // line feeds.
    const bool wrap = !scrolls(label->mode) && avail_width >= 0 && obj->width != GFX_SIZE_CONTENT;
    // The height is lines × line_height plus line_space between lines: 3 lines of 16 with space 2
    // give 52. lines is at least 1, so lines - 1 cannot wrap around.
    uint32_t lines = 0;
    measure(label->text, font, wrap ? avail_width : -1, label->recolor, width, &lines);
    *height = (GfxCoord)lines * font->line_height + (GfxCoord)(lines - 1) * obj->style.text_line_space;
}

// Drawing settings shared by every run of a line; only base_y changes from line to line.
struct LineDraw {
    GfxDrawCtx* ctx;
    const GfxFont* font;
    GfxCoord base_y; // the base line's row boundary
    GfxColor color;
    GfxOpa opa;
};

// No limit for draw_run: pens and limits are display coordinates, and those may be negative.
constexpr GfxCoord kNoLimit = INT32_MAX;

// Draws the text from c up to end starting at pen x; stops before a glyph that would pass limit_x.
// Returns the pen position after the last glyph drawn.
GfxCoord draw_run(const LineDraw* d, TextCursor* c, const char* end, GfxCoord pen, GfxCoord limit_x,
                  bool* cut) {
    for (;;) {
        const char* before = c->p;
        const bool was_in_color = c->in_color;
        const uint32_t cp = next_cp(c, end);
        if (cp == 0) {
            return pen;
        }
        const GfxGlyph* g = glyph_of(d->font, cp);
        if (g == nullptr) {
            continue;
        }
        // A glyph that would pass limit_x is not drawn. The cursor and the colour state are
        // rewound to before it, so the stop is clean, and *cut reports it.
        if (limit_x != kNoLimit && pen + g->adv_w > limit_x) {
            c->p = before;
            c->in_color = was_in_color;
            *cut = true;
            return pen;
        }
        const GfxColor color = c->in_color ? c->color : d->color;
        // The glyph's left edge is the pen plus ofs_x; its top row is the base line minus ofs_y
        // and the glyph's height.
        gfx_draw_glyph(d->ctx, d->font, g, pen + g->ofs_x, d->base_y - g->ofs_y - g->box_h, color, d->opa);
        pen += g->adv_w;
    }
}

// Draws the lines from the top of the content box, clipped to that box, and puts the caller's clip
// back at the end.
void label_draw(GfxObj* obj, GfxDrawCtx* ctx) {
    GfxLabel* label = as_label(obj);
    const GfxStyleValues* s = &obj->style;
    const GfxFont* font = s->text_font;
    // There is nothing to draw without a font, with empty text or with fully transparent text.
    if (font == nullptr || label->text[0] == '\0' || s->text_opa == 0) {
        return;
    }
    GfxArea box;
    gfx_obj_get_content_area(obj, &box);
    GfxArea clip;
    if (!gfx_area_intersect(&clip, &box, &ctx->clip)) {
        return;
    }
    const GfxArea saved_clip = ctx->clip;
    ctx->clip = clip;
    const GfxCoord cw = gfx_area_width(&box);
    const GfxCoord ch = gfx_area_height(&box);
    const GfxCoord lh = font->line_height;
    const GfxCoord ls = s->text_line_space;
    const bool single = scrolls(label->mode);
    // Same wrap rule as label_content_size, so the drawn lines match the measured size.
    const GfxCoord wrap_w = single || obj->width == GFX_SIZE_CONTENT ? -1 : cw;
    uint32_t max_lines = UINT32_MAX;
    if (label->mode == GfxLabelLongModeDots) {
        const GfxCoord pitch = lh + ls;
        // Dots mode fits as many lines as the box holds: a height of 50, line height 16 and space
        // 2 give (50 + 2) / 18 = 2. At least one line is always drawn.
        max_lines = pitch > 0 && ch + ls > 0 ? (uint32_t)((ch + ls) / pitch) : 1;
        max_lines = max_lines == 0 ? 1 : max_lines;
    }
    const char* dots_text = "...";
    // Width of the ellipsis, kept free at the end of the last visible line.
    const GfxCoord dots_w = span_width(dots_text, dots_text + 3, font, false);

    LineDraw d = {ctx, font, 0, s->text_color, s->text_opa};
    // Created once and only moved at the start of each line, so a colour run left open on one line
    // keeps colouring the following lines.
    TextCursor c = {label->text, label->recolor, false, gfx_color_black()};
    const char* p = label->text;
    GfxCoord y0 = box.y1;
    for (uint32_t line = 0;; line++) {
        // Stops at the first line whose top is below the clip.
        if (y0 > clip.y2) {
            break;
        }
        const char* next = nullptr;
        bool more = false;
        const char* end = line_end(p, font, wrap_w, label->recolor, &next, &more);
        // Only the last line that fits gets dots, and only when more text follows it.
        const bool dotted = label->mode == GfxLabelLongModeDots && line + 1 == max_lines && more;
        const GfxCoord line_w = span_width(p, end, font, label->recolor);
        GfxCoord x = box.x1;
        // A running scroll shifts the text by the animated offset and ignores text_align;
        // scrolling text that fits is aligned like any other text.
        if (single && label->scroll_span != 0) {
            x += label->scroll_offset;
        } else if (s->text_align == GfxTextAlignCenter) {
            // Box width 100 and line width 60 move x by 20.
            x += (cw - line_w) / 2;
        } else if (s->text_align == GfxTextAlignRight) {
            x += cw - line_w;
        }
        d.base_y = y0 + lh - font->base_line;
        c.p = p;
        bool cut = false;
        // The text is cut so that the dots still end inside the box, and drawing stops after this
        // line.
        if (dotted) {
            const GfxCoord pen = draw_run(&d, &c, end, x, box.x1 + cw - dots_w, &cut);
            TextCursor dots = {dots_text, false, false, gfx_color_black()};
            (void)draw_run(&d, &dots, dots_text + 3, pen, kNoLimit, &cut);
            break;
        }
        (void)draw_run(&d, &c, end, x, kNoLimit, &cut);
        // Circular scroll draws a second copy span pixels to the right. When the offset reaches
        // -span, the copy stands where the text started, so the end of a pass looks like its
        // start.
        if (single && label->mode == GfxLabelLongModeScrollCircular && label->scroll_span != 0) {
            TextCursor again = {p, label->recolor, false, gfx_color_black()};
            (void)draw_run(&d, &again, end, x + label->scroll_span, kNoLimit, &cut);
        }
        // Keep the colour state of commands that span the line break.
        c.p = end;
        (void)next_cp(&c, end);
        // Ends after the last line, or when Dots mode has used up its lines.
        if (!more || line + 1 >= max_lines) {
            break;
        }
        p = next;
        y0 += lh + ls;
    }
    ctx->clip = saved_clip;
}

// Animation callback; var is the label itself. It repaints only when the offset really changes.
void scroll_exec(void* var, int32_t value) {
    GfxLabel* label = static_cast<GfxLabel*>(var);
    if (label->scroll_offset != value) {
        label->scroll_offset = value;
        gfx_obj_invalidate(&label->obj);
    }
}

// Starts with an empty owned text in Wrap mode and a 3000 ms scroll, and clears the scrollable
// flag.
void label_constructor(const GfxObjClass*, GfxObj* obj) {
    GfxLabel* label = reinterpret_cast<GfxLabel*>(obj);
    label->text = kivo_strdup("");
    label->mode = GfxLabelLongModeWrap;
    label->scroll_duration = 3000;
    obj->flags &= (uint16_t)~GfxObjFlagScrollable;
}

void label_destructor(const GfxObjClass*, GfxObj* obj) {
    GfxLabel* label = reinterpret_cast<GfxLabel*>(obj);
    kivo_free(label->text);
    label->text = nullptr;
}

// scroll_dirty makes the next gfx_label_after_layout work out the span again, and marking the
// layout lets a content-sized label take its new size.
void text_changed(GfxLabel* label) {
    label->scroll_dirty = true;
    gfx_obj_mark_layout(&label->obj);
    gfx_obj_invalidate(&label->obj);
}

} // namespace

// Labels are content-sized both ways; label_content_size supplies the natural size to the layout
// and label_draw paints the main part.
const GfxObjClass gfx_label_class = {
    .base_class = &gfx_obj_class,
    .constructor = label_constructor,
    .destructor = label_destructor,
    .event_cb = nullptr,
    .name = "label",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(GfxLabel),
    .draw_main = label_draw,
    .content_size = label_content_size,
};

// place calls this after storing the label's coords. It does nothing unless the size changed or a
// setter has run since the last call.
void gfx_label_after_layout(GfxObj* obj, bool size_changed) {
    GfxLabel* label = as_label(obj);
    if (!size_changed && !label->scroll_dirty) {
        return;
    }
    label->scroll_dirty = false;
    const GfxFont* font = obj->style.text_font;
    GfxCoord span = 0;
    if (scrolls(label->mode) && font != nullptr) {
        GfxArea box;
        gfx_obj_get_content_area(obj, &box);
        const GfxCoord text_w = gfx_text_get_width(label->text, font, label->recolor);
        const GfxCoord cw = gfx_area_width(&box);
        // Only text wider than the content box scrolls; otherwise span stays 0 and no animation
        // runs.
        if (text_w > cw) {
            // For Scroll, cw - text_w is negative: a box of 100 and text of 160 give -60, so the
            // text slides left until its end meets the right edge. For circular, span is the text
            // width plus the gap: 160 + 3 × 5 = 175.
            span = label->mode == GfxLabelLongModeScroll
                       ? cw - text_w
                       : text_w + (GfxCoord)kCircularGapSpaces * advance(font, ' ');
        }
    }
    // An unchanged span keeps the running animation, so a relayout does not restart the scroll.
    if (span == label->scroll_span) {
        return;
    }
    (void)gfx_anim_delete(label, scroll_exec);
    label->scroll_span = span;
    label->scroll_offset = 0;
    gfx_obj_invalidate(obj);
    if (span == 0) {
        return;
    }
    GfxAnim a;
    gfx_anim_init(&a);
    gfx_anim_set_var(&a, label);
    gfx_anim_set_exec_cb(&a, scroll_exec);
    gfx_anim_set_duration(&a, label->scroll_duration);
    gfx_anim_set_repeat_count(&a, GFX_ANIM_REPEAT_INFINITE);
    // Scroll moves from 0 to span and plays back; circular runs one way only, from 0 to -span.
    if (label->mode == GfxLabelLongModeScroll) {
        gfx_anim_set_values(&a, 0, span);
        gfx_anim_set_playback_duration(&a, label->scroll_duration);
    } else {
        gfx_anim_set_values(&a, 0, -span);
    }
    (void)gfx_anim_start(&a);
}

GfxObj* gfx_label_create(GfxObj* parent) {
    return gfx_obj_class_create(&gfx_label_class, parent);
}

void gfx_label_set_text(GfxObj* obj, const char* text) {
    GfxLabel* label = as_label(obj);
    kivo_check(text != nullptr);
    // Passing the label's own text skips the copy but still refreshes the label. Copying before
    // freeing keeps text readable when it points into the old buffer.
    if (text != label->text) {
        char* copy = kivo_strdup(text);
        kivo_free(label->text);
        label->text = copy;
    }
    text_changed(label);
}

void gfx_label_set_text_fmt(GfxObj* obj, const char* format, ...) {
    GfxLabel* label = as_label(obj);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first pass only measures; va_copy is needed because the pass uses up its argument list.
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    kivo_check(n >= 0, "gfx: bad text format");
    // n + 1 leaves room for the terminating NUL.
    auto* text = static_cast<char*>(kivo_malloc((size_t)n + 1));
    (void)vsnprintf(text, (size_t)n + 1, format, args);
    va_end(args);
    kivo_free(label->text);
    label->text = text;
    text_changed(label);
}

const char* gfx_label_get_text(const GfxObj* obj) {
    return as_label(obj)->text;
}

void gfx_label_set_long_mode(GfxObj* obj, GfxLabelLongMode mode) {
    GfxLabel* label = as_label(obj);
    // Rejects any value above GfxLabelLongModeClip.
    kivo_check(mode <= GfxLabelLongModeClip, "gfx: long mode out of range");
    label->mode = mode;
    text_changed(label);
}

GfxLabelLongMode gfx_label_get_long_mode(const GfxObj* obj) {
    return as_label(obj)->mode;
}

void gfx_label_set_scroll_duration(GfxObj* obj, uint32_t ms) {
    GfxLabel* label = as_label(obj);
    label->scroll_duration = ms;
    label->scroll_span = 0; // restart the animation with the new duration
    (void)gfx_anim_delete(label, scroll_exec);
    text_changed(label);
}

void gfx_label_set_recolor(GfxObj* obj, bool on) {
    GfxLabel* label = as_label(obj);
    label->recolor = on;
    text_changed(label);
}

// Width of the widest line, breaking only at line feeds; 0 without a font.
GfxCoord gfx_text_get_width(const char* text, const GfxFont* font, bool recolor) {
    kivo_check(text != nullptr);
    if (font == nullptr) {
        return 0;
    }
    GfxCoord width = 0;
    uint32_t lines = 0;
    measure(text, font, -1, recolor, &width, &lines);
    return width;
}

GfxCoord gfx_label_get_text_width(GfxObj* obj) {
    GfxLabel* label = as_label(obj);
    return gfx_text_get_width(label->text, obj->style.text_font, label->recolor);
}
