// SPDX-License-Identifier: Apache-2.0
#include "heatshrink_encoder.h"

#include "core/check.h"
#include "core/memmgr.h"

namespace {

constexpr uint32_t kHashBits = 12;
constexpr uint32_t kHashSize = 1u << kHashBits;
// Bounds the search on inputs with many equal 3-byte prefixes; the match stays correct, only less long.
constexpr uint32_t kMaxChain = 128;
constexpr size_t kHashedBytes = 3;

struct BitWriter {
    uint8_t* out;
    size_t capacity;
    size_t size;
    uint8_t byte;
    uint8_t used; // bits of `byte` filled, from the top
    bool overflow;
};

void put_byte(BitWriter* w, uint8_t byte) {
    if (w->size == w->capacity) {
        w->overflow = true;
        return;
    }
    w->out[w->size++] = byte;
}

void put_bits(BitWriter* w, uint32_t value, uint8_t count) {
    for (uint8_t i = count; i > 0; i--) {
        w->byte = static_cast<uint8_t>(w->byte | (((value >> (i - 1)) & 1u) << (7 - w->used)));
        if (++w->used == 8) {
            put_byte(w, w->byte);
            w->byte = 0;
            w->used = 0;
        }
    }
}

uint32_t hash_at(const uint8_t* p) {
    const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Chains of earlier positions with the same 3-byte hash. Positions are stored plus one, so the
// zero-filled allocation means "none".
struct MatchFinder {
    uint32_t* head;  // kHashSize entries
    uint32_t* prev;  // window-size entries, indexed by position modulo the window
    uint32_t window; // bytes a reference may reach back
};

void insert(MatchFinder* f, const uint8_t* input, size_t size, size_t pos) {
    if (pos + kHashedBytes > size) {
        return;
    }
    const uint32_t h = hash_at(input + pos);
    f->prev[pos & (f->window - 1)] = f->head[h];
    f->head[h] = static_cast<uint32_t>(pos + 1);
}

// Longest match for input[pos...] among the chained candidates, up to max_len; its length or 0.
size_t find_match(const MatchFinder* f, const uint8_t* input, size_t size, size_t pos, size_t max_len,
                  size_t* offset) {
    if (pos + kHashedBytes > size) {
        return 0;
    }
    size_t best = 0;
    uint32_t entry = f->head[hash_at(input + pos)];
    for (uint32_t chain = 0; entry != 0 && chain < kMaxChain; chain++) {
        const size_t candidate = entry - 1;
        if (candidate >= pos || pos - candidate > f->window) {
            break;
        }
        // Overlapping matches are fine: the decoder copies byte by byte, so input[candidate + k] is
        // already output when it is needed.
        size_t len = 0;
        while (len < max_len && input[candidate + len] == input[pos + len]) {
            len++;
        }
        if (len > best) {
            best = len;
            *offset = pos - candidate;
            if (len == max_len) {
                break;
            }
        }
        const uint32_t next = f->prev[candidate & (f->window - 1)];
        // A slot overwritten by a newer position ends the chain.
        if (next == 0 || next - 1 >= candidate) {
            break;
        }
        entry = next;
    }
    return best;
}

} // namespace

extern "C" {

size_t heatshrink_encode_bound(size_t size) {
    return size + size / 8 + 2;
}

bool heatshrink_encode(uint8_t window_sz2, uint8_t lookahead_sz2, const uint8_t* input, size_t size,
                       uint8_t* out, size_t out_capacity, size_t* out_size) {
    kivo_check(input || size == 0);
    kivo_check(out || out_capacity == 0);
    kivo_check(out_size);
    *out_size = 0;
    if (!heatshrink_params_valid(window_sz2, lookahead_sz2)) {
        return false;
    }

    MatchFinder finder{};
    finder.window = 1u << window_sz2;
    finder.head = static_cast<uint32_t*>(kivo_malloc(kHashSize * sizeof(uint32_t)));
    finder.prev = static_cast<uint32_t*>(kivo_malloc(finder.window * sizeof(uint32_t)));

    const size_t max_len = size_t{1} << lookahead_sz2;
    // A reference costs 1 + window_sz2 + lookahead_sz2 bits, a literal 9 bits a byte.
    const size_t min_len = (1u + window_sz2 + lookahead_sz2) / 9 + 1;

    BitWriter writer{out, out_capacity, 0, 0, 0, false};
    size_t pos = 0;
    while (pos < size && !writer.overflow) {
        const size_t limit = size - pos < max_len ? size - pos : max_len;
        size_t offset = 0;
        const size_t len = find_match(&finder, input, size, pos, limit, &offset);
        if (len >= min_len) {
            put_bits(&writer, 0, 1);
            put_bits(&writer, static_cast<uint32_t>(offset - 1), window_sz2);
            put_bits(&writer, static_cast<uint32_t>(len - 1), lookahead_sz2);
            for (size_t i = 0; i < len; i++) {
                insert(&finder, input, size, pos + i);
            }
            pos += len;
        } else {
            put_bits(&writer, 1, 1);
            put_bits(&writer, input[pos], 8);
            insert(&finder, input, size, pos);
            pos++;
        }
    }
    if (writer.used > 0) {
        put_byte(&writer, writer.byte);
    }

    kivo_free(finder.prev);
    kivo_free(finder.head);
    if (writer.overflow) {
        return false;
    }
    *out_size = writer.size;
    return true;
}

} // extern "C"
