// SPDX-License-Identifier: Apache-2.0
// Text helpers: glob match, URL decoding, query variables, path sanity, byte buffers.

#include "net/mg.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// From the cases, '*' matches any run without crossing '/', '#' also crosses '/', and '?' matches
// exactly one character.
TEST(MgText, Match_GlobPatternsAndCaptures) {
    const struct {
        const char* str;
        const char* pattern;
        bool match;
    } cases[] = {
        {"GET", "GET", true},
        {"POST", "GET", false},
        {"GET", "*", true},
        {"", "*", true},
        {"/api/version", "*/version", true},
        {"/api/versions", "*/version", false},
        {"/a/b/c", "/a/#", true},
        {"/a/b/c", "/a/*", false},
        {"/a/b", "/a/?", true},
        {"/a/bc", "/a/?", false},
        {"x.html", "#.html", true},
        {"abc", "a*c", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mg_match(mg_str_s(c.str), mg_str_s(c.pattern), nullptr), c.match)
            << c.str << " ~ " << c.pattern;
    }
    // Captures fill in pattern order. The entry after the last capture must come back with a null
    // buf.
    mg_str caps[3];
    ASSERT_TRUE(mg_match(mg_str_s("/api/screen/ws"), mg_str_s("/api/*/#"), caps));
    EXPECT_EQ(std::string(caps[0].buf, caps[0].len), "screen");
    EXPECT_EQ(std::string(caps[1].buf, caps[1].len), "ws");
    EXPECT_EQ(caps[2].buf, nullptr);
}

TEST(MgText, UrlDecodeAndQueryVariables) {
    char out[16];
    // The last argument decides '+': with 0 it stays, with 1 it becomes a space. The result is the
    // decoded length, 5 in both cases.
    EXPECT_EQ(mg_url_decode("a%20b+c", 7, out, sizeof(out), 0), 5);
    EXPECT_STREQ(out, "a b+c");
    EXPECT_EQ(mg_url_decode("a%20b+c", 7, out, sizeof(out), 1), 5);
    EXPECT_STREQ(out, "a b c");
    // A cut escape and non-hex digits both fail with -1.
    EXPECT_EQ(mg_url_decode("%2", 2, out, sizeof(out), 0), -1);
    EXPECT_EQ(mg_url_decode("%zz", 3, out, sizeof(out), 0), -1);
    // 16 decoded bytes need 17 with the terminator, one more than `out` holds.
    EXPECT_EQ(mg_url_decode("0123456789abcdef", 16, out, sizeof(out), 0), -1) << "no room for the terminator";

    // Covers an encoded '&', an empty value, a name without '=', and '+' in a value.
    const mg_str query = mg_str_s("mode=key&key=ab%26c&empty=&flag&x-api-token=t+1");
    const struct {
        const char* name;
        size_t room;
        int result;
        const char* value;
    } cases[] = {
        {"mode", 16, 3, "key"},        {"key", 16, 4, "ab&c"}, {"empty", 16, 0, ""}, {"flag", 16, 0, ""},
        {"x-api-token", 16, 3, "t 1"}, {"absent", 16, -1, ""}, {"mode", 3, -3, ""},  {"mode", 0, -2, ""},
    };
    // The buffer starts as "junk", so an empty expected value shows it was overwritten. For
    // example, "mode" with room 3 cannot hold "key" plus its terminator, so it returns -3 and
    // leaves "". No buffer gives -2.
    for (const auto& c : cases) {
        char value[16] = "junk";
        EXPECT_EQ(mg_http_get_var(&query, c.name, c.room > 0 ? value : nullptr, c.room), c.result) << c.name;
        if (c.room > 0) {
            EXPECT_STREQ(value, c.value) << c.name;
        }
    }
    // A bad escape inside a value fails the lookup with -1.
    const mg_str broken = mg_str_s("a=%g1");
    EXPECT_EQ(mg_http_get_var(&broken, "a", out, sizeof(out)), -1);
}

// Only a whole ".." component is refused, with either separator. "..d", "x.." and "." pass.
TEST(MgText, PathIsSane_RefusesDotDotComponentsOnly) {
    EXPECT_TRUE(mg_path_is_sane(mg_str_s("/a/b.c/..d/x..")));
    EXPECT_TRUE(mg_path_is_sane(mg_str_s("/./a")));
    for (const char* bad : {"..", "/..", "/a/../b", "a/..", "\\..\\x", "/a\\..\\b"}) {
        EXPECT_FALSE(mg_path_is_sane(mg_str_s(bad))) << bad;
    }
}

// Offset 0 inserts ahead of the existing bytes. Deleting 100 from offset 5 is clipped to the 6
// bytes left. Offset 9 lies past the 5 remaining bytes, so nothing is deleted.
TEST(MgText, Iobuf_AddAndDeleteKeepTheBytesInOrder) {
    host_test::run_device([] {
        mg_iobuf io{};
        mg_iobuf_add(&io, 0, "world", 5);
        mg_iobuf_add(&io, 0, "hello ", 6);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(io.buf), io.len), "hello world");
        EXPECT_EQ(mg_iobuf_del(&io, 5, 100), 6u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(io.buf), io.len), "hello");
        EXPECT_EQ(mg_iobuf_del(&io, 9, 1), 0u);
        mg_iobuf_free(&io);
        EXPECT_EQ(io.len, 0u);
    });
}

} // namespace
