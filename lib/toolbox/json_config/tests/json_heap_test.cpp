// SPDX-License-Identifier: Apache-2.0
// The JSON library on the system heap: its trees count in the heap figures, a tree too large for the heap is
// refused without a crash, and deep nesting is refused before the recursive parser sees it.
#include "json_heap.h"

#include "core/memmgr.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string numbers(size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        text += i == 0 ? "0" : ",0";
    }
    return text + "]";
}

} // namespace

TEST(JsonHeap, TreesComeFromTheSystemHeap) {
    host_test::run_device([] {
        const size_t before = memmgr_get_free_heap();
        cJSON* tree = nullptr;
        const std::string text = numbers(100);
        ASSERT_EQ(json_heap_parse(text.data(), text.size(), JsonParseEnd::Whole, &tree), JsonParseOk);
        // A hundred items of the tree and the array itself.
        EXPECT_GE(before - memmgr_get_free_heap(), 101 * sizeof(cJSON));
        cJSON_Delete(tree);
        EXPECT_EQ(memmgr_get_free_heap(), before);
    });
}

// GIVEN a small heap WHEN a body would need more than the heap minus its reserve THEN the parse is refused
// as NoMemory, the heap is whole again and the reserve was never touched.
TEST(JsonHeap, TreeLargerThanTheHeap_IsRefusedCleanly) {
    host_test::DeviceOptions options;
    options.heap_size = 512 * 1024;
    host_test::run_device(
        [] {
            const size_t before = memmgr_get_free_heap();
            const std::string text = numbers(20000); // 20,000 items of a tree node each: far over 512 KiB
            cJSON* tree = nullptr;
            EXPECT_EQ(json_heap_parse(text.data(), text.size(), JsonParseEnd::Whole, &tree),
                      JsonParseNoMemory);
            EXPECT_EQ(tree, nullptr);
            EXPECT_EQ(memmgr_get_free_heap(), before);
            // The reserve stayed for the rest of the system (of which the refusal's log line took a little).
            EXPECT_GT(memmgr_get_minimum_free_heap(), kJsonHeapReserve - 1024);
            EXPECT_GT(json_heap_refusals(), 0u);
        },
        options);
}

TEST(JsonHeap, ParseResults) {
    struct Case {
        const char* name;
        std::string text;
        JsonParseEnd end;
        JsonParseResult result;
    };
    const Case cases[] = {
        {"object", R"({"name":"x"})", JsonParseEnd::Whole, JsonParseOk},
        {"trailing white space", "{}\r\n\t ", JsonParseEnd::Whole, JsonParseOk},
        {"text after the value", "{} x", JsonParseEnd::Whole, JsonParseMalformed},
        {"text after the value, value only", "{} x", JsonParseEnd::ValueOnly, JsonParseOk},
        {"not JSON", "name=x", JsonParseEnd::Whole, JsonParseMalformed},
        {"16 levels", std::string(16, '[') + std::string(16, ']'), JsonParseEnd::Whole, JsonParseOk},
        {"17 levels", std::string(17, '[') + std::string(17, ']'), JsonParseEnd::Whole, JsonParseTooDeep},
        {"1000 levels", std::string(1000, '[') + std::string(1000, ']'), JsonParseEnd::Whole,
         JsonParseTooDeep},
        {"brackets in a string", R"(["[[[[[[[[[[[[[[[[[[[[\"[[[["])", JsonParseEnd::Whole, JsonParseOk},
    };
    host_test::run_device([&] {
        for (const Case& c : cases) {
            cJSON* tree = nullptr;
            // The text is not terminated where its length ends.
            const std::string padded = c.text + "]]]]";
            EXPECT_EQ(json_heap_parse(padded.data(), c.text.size(), c.end, &tree), c.result) << c.name;
            EXPECT_EQ(tree != nullptr, c.result == JsonParseOk) << c.name;
            cJSON_Delete(tree);
        }
    });
}
