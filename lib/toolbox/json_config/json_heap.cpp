// SPDX-License-Identifier: Apache-2.0
#include "json_heap.h"

#include "core/log.h"
#include "core/memmgr.h"

#include <atomic>

namespace {

constexpr const char* kTag = "JsonHeap";
// Above this size a request is checked against the largest free block too (a walk of the free list): a
// heap with room in total may still lack one block that large.
constexpr size_t kLargeRequest = 1024;
constexpr size_t kBlockOverhead = 16; // header and alignment of a heap block

std::atomic<uint32_t> g_refusals{0};

void* json_heap_malloc(size_t size) {
    if (size == 0) {
        size = 1;
    }
    // Before the first allocation the heap is not set up and reports nothing free.
    if (memmgr_get_total_heap() != 0) {
        const size_t free_now = memmgr_get_free_heap();
        const bool room = size + kBlockOverhead <= free_now &&
                          free_now - size - kBlockOverhead >= kJsonHeapReserve &&
                          (size < kLargeRequest || memmgr_heap_get_max_free_block() >= size + kBlockOverhead);
        if (!room) {
            // Counted before logging: the log line itself allocates nothing from the JSON library.
            if (g_refusals.fetch_add(1, std::memory_order_relaxed) == 0 || size >= kLargeRequest) {
                kivo_log_print_format(KivoLogLevelWarn, kTag, "Refused %zu bytes: %zu free", size, free_now);
            }
            return nullptr;
        }
    }
    return kivo_malloc(size);
}

void json_heap_free(void* ptr) {
    kivo_free(ptr);
}

// The library's hooks are set before any thread can parse.
[[maybe_unused]] const bool g_installed = [] {
    json_heap_install();
    return true;
}();

// True when arrays and objects nest at most kJsonMaxNesting deep; brackets inside strings do not count.
// Unbalanced brackets are left for the parser to reject.
bool nesting_within(const char* text, size_t length) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kJsonMaxNesting) {
                return false;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

} // namespace

void json_heap_install(void) {
    cJSON_Hooks hooks = {.malloc_fn = json_heap_malloc, .free_fn = json_heap_free};
    cJSON_InitHooks(&hooks);
}

uint32_t json_heap_refusals(void) {
    return g_refusals.load(std::memory_order_relaxed);
}

JsonParseResult json_heap_parse(const char* text, size_t length, JsonParseEnd end, cJSON** tree) {
    *tree = nullptr;
    if (!nesting_within(text, length)) {
        return JsonParseTooDeep;
    }
    const uint32_t refusals = json_heap_refusals();
    const char* parse_end = nullptr;
    cJSON* parsed = cJSON_ParseWithLengthOpts(text, length, &parse_end, false);
    if (parsed != nullptr && end == JsonParseEnd::Whole) {
        const char* stop = text + length;
        while (parse_end < stop &&
               (*parse_end == ' ' || *parse_end == '\t' || *parse_end == '\r' || *parse_end == '\n')) {
            ++parse_end;
        }
        if (parse_end != stop) {
            cJSON_Delete(parsed);
            *tree = nullptr;
            return JsonParseMalformed;
        }
    }
    *tree = parsed;
    if (parsed != nullptr) {
        return JsonParseOk;
    }
    // Another thread's refusal at the same moment would be taken for this parse's: the text is then
    // reported as too large rather than malformed, and nothing else follows from it.
    return json_heap_refusals() != refusals ? JsonParseNoMemory : JsonParseMalformed;
}
