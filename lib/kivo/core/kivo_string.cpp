// SPDX-License-Identifier: Apache-2.0
#include "core/kivo_string.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "core/check.h"
#include "core/memmgr.h"

namespace {

// Most texts in the system (names, short keys, numbers) fit here, which saves them a second heap block.
constexpr size_t kInlineCapacity = 16;
// The heap hands out multiples of 8 bytes anyway, so a buffer is rounded up to use that slack as room.
constexpr size_t kBlockGranule = 8;
// Room on the stack for one formatting attempt before falling back to a heap block.
constexpr size_t kFormatScratch = 64;

} // namespace

struct KivoString {
    size_t m_size;     // bytes of text, without the terminating zero
    size_t m_capacity; // bytes of the buffer in use, terminating zero included; kInlineCapacity when inline
    // The buffer: inside the object while the text fits, otherwise a heap block owned by the string. A heap
    // buffer is always larger than kInlineCapacity, so m_capacity tells which member is live.
    union {
        char m_inline[kInlineCapacity];
        char* m_heap;
    };
};

namespace {

bool is_inline(const KivoString* s) {
    return s->m_capacity <= kInlineCapacity;
}

char* buffer(KivoString* s) {
    return is_inline(s) ? s->m_inline : s->m_heap;
}
const char* buffer(const KivoString* s) {
    return is_inline(s) ? s->m_inline : s->m_heap;
}

void set_size(KivoString* s, size_t size) {
    s->m_size = size;
    buffer(s)[size] = '\0';
}

size_t checked_sum(size_t a, size_t b) {
    kivo_check(a <= SIZE_MAX - b, "out of memory");
    return a + b;
}

size_t round_to_granule(size_t bytes) {
    return checked_sum(bytes, kBlockGranule - 1) & ~(kBlockGranule - 1);
}

void release_heap(KivoString* s) {
    if (!is_inline(s)) {
        kivo_free(s->m_heap);
    }
    s->m_capacity = kInlineCapacity;
}

void adopt_heap(KivoString* s, char* block, size_t capacity) {
    release_heap(s);
    s->m_heap = block;
    s->m_capacity = capacity;
}

void resize_buffer(KivoString* s, size_t capacity) {
    if (capacity <= s->m_capacity) {
        return;
    }
    if (is_inline(s)) {
        char* block = static_cast<char*>(kivo_malloc(capacity));
        memcpy(block, s->m_inline, s->m_size + 1);
        s->m_heap = block;
    } else {
        s->m_heap = static_cast<char*>(kivo_realloc(s->m_heap, capacity));
    }
    s->m_capacity = capacity;
}

// Growing by half the current room keeps byte-by-byte appending linear overall while wasting less than
// doubling.
void grow_for(KivoString* s, size_t capacity) {
    if (capacity <= s->m_capacity) {
        return;
    }
    size_t next = s->m_capacity + s->m_capacity / 2;
    resize_buffer(s, round_to_granule(next > capacity ? next : capacity));
}

bool points_into(const KivoString* s, const char* text) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer(s));
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    return at >= start && at < start + s->m_capacity;
}

// Replaces `length` bytes at `position` by `count` bytes. Every set, append and replace goes through here,
// so that a source taken from the string itself is handled in one place.
void splice(KivoString* s, size_t position, size_t length, const char* bytes, size_t count) {
    char* own_copy = nullptr;
    if (count > 0 && points_into(s, bytes)) {
        // Growing may move the buffer and shifting the tail may overwrite the source: work from a copy.
        own_copy = static_cast<char*>(kivo_malloc(count));
        memcpy(own_copy, bytes, count);
        bytes = own_copy;
    }
    const size_t tail = s->m_size - position - length;
    const size_t new_size = checked_sum(position + tail, count);
    grow_for(s, checked_sum(new_size, 1));
    char* data = buffer(s);
    memmove(data + position + count, data + position + length, tail);
    if (count > 0) {
        memcpy(data + position, bytes, count);
    }
    set_size(s, new_size);
    kivo_free(own_copy);
}

// Formats after the first `keep` bytes of the text, replacing the rest.
int format_after(KivoString* s, size_t keep, const char* format, va_list args) {
    kivo_check(s);
    kivo_check(format);
    // An argument may point into the string's own text (printf(s, "%s!", get_cstr(s))), and there is no way
    // to tell from a va_list, so the output never goes into the buffer the arguments are read from.
    char scratch[kFormatScratch];
    va_list first_pass;
    va_copy(first_pass, args);
    const int produced = vsnprintf(scratch, sizeof(scratch), format, first_pass);
    va_end(first_pass);
    if (produced < 0) {
        return produced;
    }
    const size_t count = static_cast<size_t>(produced);
    if (count < sizeof(scratch)) {
        splice(s, keep, s->m_size - keep, scratch, count);
        return produced;
    }
    // Too long for the scratch: format straight into the block that becomes the new buffer, while the old
    // one stays alive for the arguments.
    const size_t capacity = round_to_granule(checked_sum(checked_sum(keep, count), 1));
    char* block = static_cast<char*>(kivo_malloc(capacity));
    memcpy(block, buffer(s), keep);
    vsnprintf(block + keep, count + 1, format, args);
    adopt_heap(s, block, capacity);
    s->m_size = keep + count;
    return produced;
}

int compare_bytes(const char* a, size_t a_size, const char* b, size_t b_size) {
    const int order = memcmp(a, b, a_size < b_size ? a_size : b_size);
    if (order != 0) {
        return order;
    }
    return (a_size > b_size) - (a_size < b_size);
}

unsigned char fold_ascii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Bytes taken by the sequence at text[0], or 0 when it is not a valid UTF-8 sequence.
size_t utf8_sequence_length(const unsigned char* text, size_t available) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        return 1;
    }
    size_t length;
    // Bounds of the second byte: they exclude overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (length > available || text[1] < low || text[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!is_continuation(text[i])) {
            return 0;
        }
    }
    return length;
}

} // namespace

// Life

KivoString* kivo_string_alloc(void) {
    // The heap hands out zeroed memory: size 0 and an empty inline text already.
    KivoString* s = static_cast<KivoString*>(kivo_malloc(sizeof(KivoString)));
    s->m_capacity = kInlineCapacity;
    return s;
}

KivoString* kivo_string_alloc_set(const KivoString* source) {
    kivo_check(source);
    KivoString* s = kivo_string_alloc();
    kivo_string_set(s, source);
    return s;
}

KivoString* kivo_string_alloc_set_str(const char* text) {
    kivo_check(text);
    KivoString* s = kivo_string_alloc();
    kivo_string_set_str(s, text);
    return s;
}

KivoString* kivo_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KivoString* s = kivo_string_alloc_vprintf(format, args);
    va_end(args);
    return s;
}

KivoString* kivo_string_alloc_vprintf(const char* format, va_list args) {
    kivo_check(format);
    KivoString* s = kivo_string_alloc();
    (void)kivo_string_vprintf(s, format, args); // an encoding error leaves it empty, as documented
    return s;
}

void kivo_string_free(KivoString* string) {
    kivo_check(string);
    release_heap(string);
    kivo_free(string);
}

void kivo_string_move(KivoString* dst, KivoString* src) {
    kivo_check(dst);
    kivo_check(src);
    kivo_check(dst != src);
    if (is_inline(src)) {
        release_heap(dst);
        memcpy(dst->m_inline, src->m_inline, kInlineCapacity);
    } else {
        adopt_heap(dst, src->m_heap, src->m_capacity);
    }
    dst->m_size = src->m_size;
    // Only the object goes: its heap text, if any, now belongs to dst.
    kivo_free(src);
}

void kivo_string_reserve(KivoString* string, size_t size) {
    kivo_check(string);
    const size_t capacity = checked_sum(size, 1);
    if (capacity > string->m_capacity) {
        resize_buffer(string, round_to_granule(capacity));
    }
}

void kivo_string_reset(KivoString* string) {
    kivo_check(string);
    set_size(string, 0);
}

// Access

const char* kivo_string_get_cstr(const KivoString* string) {
    kivo_check(string);
    return buffer(string);
}

size_t kivo_string_size(const KivoString* string) {
    kivo_check(string);
    return string->m_size;
}

bool kivo_string_empty(const KivoString* string) {
    kivo_check(string);
    return string->m_size == 0;
}

char kivo_string_get_char(const KivoString* string, size_t index) {
    kivo_check(string);
    kivo_check(index < string->m_size, "string index out of range");
    return buffer(string)[index];
}

void kivo_string_set_char(KivoString* string, size_t index, char c) {
    kivo_check(string);
    kivo_check(index < string->m_size, "string index out of range");
    buffer(string)[index] = c;
}

// Set and append

void kivo_string_set(KivoString* string, const KivoString* source) {
    kivo_check(string);
    kivo_check(source);
    splice(string, 0, string->m_size, buffer(source), source->m_size);
}

void kivo_string_set_str(KivoString* string, const char* text) {
    kivo_check(string);
    kivo_check(text);
    splice(string, 0, string->m_size, text, strlen(text));
}

void kivo_string_set_n(KivoString* string, const KivoString* ref, size_t offset, size_t length) {
    kivo_check(string);
    kivo_check(ref);
    kivo_check(offset <= ref->m_size, "string index out of range");
    const size_t available = ref->m_size - offset;
    splice(string, 0, string->m_size, buffer(ref) + offset, length < available ? length : available);
}

void kivo_string_cat(KivoString* string, const KivoString* source) {
    kivo_check(string);
    kivo_check(source);
    splice(string, string->m_size, 0, buffer(source), source->m_size);
}

void kivo_string_cat_str(KivoString* string, const char* text) {
    kivo_check(string);
    kivo_check(text);
    splice(string, string->m_size, 0, text, strlen(text));
}

void kivo_string_push_back(KivoString* string, char c) {
    kivo_check(string);
    grow_for(string, checked_sum(string->m_size, 2));
    buffer(string)[string->m_size] = c;
    set_size(string, string->m_size + 1);
}

// Formatting

int kivo_string_printf(KivoString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int produced = kivo_string_vprintf(string, format, args);
    va_end(args);
    return produced;
}

int kivo_string_vprintf(KivoString* string, const char* format, va_list args) {
    return format_after(string, 0, format, args);
}

int kivo_string_cat_printf(KivoString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int produced = kivo_string_cat_vprintf(string, format, args);
    va_end(args);
    return produced;
}

int kivo_string_cat_vprintf(KivoString* string, const char* format, va_list args) {
    kivo_check(string);
    return format_after(string, string->m_size, format, args);
}

// Compare

int kivo_string_cmp(const KivoString* a, const KivoString* b) {
    kivo_check(a);
    kivo_check(b);
    return compare_bytes(buffer(a), a->m_size, buffer(b), b->m_size);
}

int kivo_string_cmp_str(const KivoString* string, const char* text) {
    kivo_check(string);
    kivo_check(text);
    return compare_bytes(buffer(string), string->m_size, text, strlen(text));
}

int kivo_string_cmpi_str(const KivoString* string, const char* text) {
    kivo_check(string);
    kivo_check(text);
    const unsigned char* a = reinterpret_cast<const unsigned char*>(buffer(string));
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    const size_t b_size = strlen(text);
    const size_t common = string->m_size < b_size ? string->m_size : b_size;
    for (size_t i = 0; i < common; ++i) {
        const int order = fold_ascii(a[i]) - fold_ascii(b[i]);
        if (order != 0) {
            return order;
        }
    }
    return (string->m_size > b_size) - (string->m_size < b_size);
}

bool kivo_string_equal(const KivoString* a, const KivoString* b) {
    kivo_check(a);
    kivo_check(b);
    return a->m_size == b->m_size && memcmp(buffer(a), buffer(b), a->m_size) == 0;
}

bool kivo_string_equal_str(const KivoString* string, const char* text) {
    kivo_check(string);
    kivo_check(text);
    return string->m_size == strlen(text) && memcmp(buffer(string), text, string->m_size) == 0;
}

bool kivo_string_start_with(const KivoString* string, const KivoString* prefix) {
    kivo_check(string);
    kivo_check(prefix);
    return prefix->m_size <= string->m_size && memcmp(buffer(string), buffer(prefix), prefix->m_size) == 0;
}

bool kivo_string_start_with_str(const KivoString* string, const char* prefix) {
    kivo_check(string);
    kivo_check(prefix);
    const size_t length = strlen(prefix);
    return length <= string->m_size && memcmp(buffer(string), prefix, length) == 0;
}

bool kivo_string_end_with_str(const KivoString* string, const char* suffix) {
    kivo_check(string);
    kivo_check(suffix);
    const size_t length = strlen(suffix);
    return length <= string->m_size && memcmp(buffer(string) + string->m_size - length, suffix, length) == 0;
}

uint32_t kivo_string_hash(const KivoString* string) {
    kivo_check(string);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer(string));
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < string->m_size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

// Search

size_t kivo_string_search_char(const KivoString* string, char c, size_t start) {
    kivo_check(string);
    kivo_check(start <= string->m_size, "string index out of range");
    const char* data = buffer(string);
    const void* found = memchr(data + start, c, string->m_size - start);
    return found ? static_cast<size_t>(static_cast<const char*>(found) - data) : KIVO_STRING_FAILURE;
}

size_t kivo_string_search_rchar(const KivoString* string, char c, size_t start) {
    kivo_check(string);
    kivo_check(start <= string->m_size, "string index out of range");
    const char* data = buffer(string);
    for (size_t i = string->m_size; i > start; --i) {
        if (data[i - 1] == c) {
            return i - 1;
        }
    }
    return KIVO_STRING_FAILURE;
}

size_t kivo_string_search_str(const KivoString* string, const char* needle, size_t start) {
    kivo_check(string);
    kivo_check(needle);
    kivo_check(start <= string->m_size, "string index out of range");
    const size_t length = strlen(needle);
    if (length > string->m_size - start) {
        return KIVO_STRING_FAILURE;
    }
    const char* data = buffer(string);
    const size_t last = string->m_size - length;
    for (size_t i = start; i <= last; ++i) {
        if (memcmp(data + i, needle, length) == 0) {
            return i;
        }
    }
    return KIVO_STRING_FAILURE;
}

// Edit

void kivo_string_left(KivoString* string, size_t count) {
    kivo_check(string);
    if (count < string->m_size) {
        set_size(string, count);
    }
}

void kivo_string_right(KivoString* string, size_t index) {
    kivo_check(string);
    if (index >= string->m_size) {
        set_size(string, 0);
        return;
    }
    char* data = buffer(string);
    const size_t remaining = string->m_size - index;
    memmove(data, data + index, remaining);
    set_size(string, remaining);
}

void kivo_string_mid(KivoString* string, size_t index, size_t count) {
    kivo_string_right(string, index);
    kivo_string_left(string, count);
}

void kivo_string_trim(KivoString* string, const char* chars) {
    kivo_check(string);
    kivo_check(chars);
    const char* data = buffer(string);
    // strchr finds the terminator of `chars` when asked for a zero byte, which is never a trim byte.
    auto is_trimmed = [chars](char c) { return c != '\0' && strchr(chars, c) != nullptr; };
    size_t end = string->m_size;
    while (end > 0 && is_trimmed(data[end - 1])) {
        --end;
    }
    size_t begin = 0;
    while (begin < end && is_trimmed(data[begin])) {
        ++begin;
    }
    set_size(string, end);
    kivo_string_right(string, begin);
}

void kivo_string_replace_at(KivoString* string, size_t position, size_t length, const char* text) {
    kivo_check(string);
    kivo_check(text);
    kivo_check(position <= string->m_size && length <= string->m_size - position,
               "string index out of range");
    splice(string, position, length, text, strlen(text));
}

size_t kivo_string_replace_str(KivoString* string, const char* old_text, const char* new_text, size_t start) {
    kivo_check(string);
    kivo_check(new_text);
    const size_t position = kivo_string_search_str(string, old_text, start);
    if (position != KIVO_STRING_FAILURE) {
        splice(string, position, strlen(old_text), new_text, strlen(new_text));
    }
    return position;
}

void kivo_string_to_upper_in_place(KivoString* string) {
    kivo_check(string);
    char* data = buffer(string);
    for (size_t i = 0; i < string->m_size; ++i) {
        if (data[i] >= 'a' && data[i] <= 'z') {
            data[i] = static_cast<char>(data[i] - ('a' - 'A'));
        }
    }
}

size_t kivo_string_utf8_length(const KivoString* string) {
    kivo_check(string);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer(string));
    size_t code_points = 0;
    for (size_t i = 0; i < string->m_size; ++code_points) {
        const size_t length = utf8_sequence_length(data + i, string->m_size - i);
        if (length == 0) {
            return KIVO_STRING_FAILURE;
        }
        i += length;
    }
    return code_points;
}
