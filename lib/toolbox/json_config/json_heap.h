// SPDX-License-Identifier: Apache-2.0
#pragma once

// The JSON library on the system heap.
//
// Every allocation of the JSON library (cJSON) comes from the system heap, like the rest of the firmware's
// memory, so parsed settings and request bodies count in the heap figures and meet its limits. The hooks are
// installed when the program starts (before any thread runs); json_heap_install() does the same and may be
// called any number of times.
//
// A parse must never take the device down: an allocation that would leave the heap with less than
// kJsonHeapReserve bytes free, or that no free block could hold, is refused instead (the library then
// gives up cleanly and returns null). json_heap_parse() tells such a refusal apart from text that is not
// JSON. Any thread.

#include <cjson/cJSON.h>

#include <stddef.h>
#include <stdint.h>

// Bytes of the heap that the JSON library leaves to the rest of the system.
constexpr size_t kJsonHeapReserve = 128 * 1024;
// The library parses, prints and frees nested values recursively: on a device thread's stack a deep tree
// from outside would overflow long before the library's own limit of 1000 levels. Settings and request
// bodies nest a few levels.
constexpr int kJsonMaxNesting = 16;

void json_heap_install(void);

// Allocations the hooks refused since start-up.
uint32_t json_heap_refusals(void);

enum JsonParseResult : uint8_t {
    JsonParseOk = 0,
    JsonParseMalformed = 1, // not one JSON value (text after it, when required, counts)
    JsonParseNoMemory = 2,  // the tree would not fit the heap with its reserve
    JsonParseTooDeep = 3,   // arrays and objects nest deeper than kJsonMaxNesting (nothing was parsed)
};

// Parses `length` bytes of `text` (which need not be terminated) into `*tree` (null unless Ok; the caller
// frees it with cJSON_Delete). With JsonParseEnd::Whole, anything but white space after the value is
// Malformed.
enum class JsonParseEnd : uint8_t { ValueOnly, Whole };
JsonParseResult json_heap_parse(const char* text, size_t length, JsonParseEnd end, cJSON** tree);
