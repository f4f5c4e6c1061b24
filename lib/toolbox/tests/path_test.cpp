// SPDX-License-Identifier: Apache-2.0
// Path text functions: cleaning up, joining and taking paths apart.
#include "path.h"

#include "core/kivo_string.h"

#include <device_test.h>
#include <gtest/gtest.h>
#include <host/halt.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Owns a string for one check and frees it when the check is done.
class Text {
  public:
    // The string is allocated with its text at construction and freed in the destructor. Copying
    // is deleted so that two objects never free the same string.
    explicit Text(const char* text) : m_string(kivo_string_alloc_set_str(text)) {}
    ~Text() { kivo_string_free(m_string); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // get hands out the owned string for the functions that change it in place. str copies its
    // current text, so later changes do not alter a value already taken.
    KivoString* get() const { return m_string; }
    std::string str() const { return kivo_string_get_cstr(m_string); }

  private:
    KivoString* m_string;
};

} // namespace

// Trimming comes before slash removal, as the "/ext/dir/ \n" case shows. A lone "/" and a
// blank-only path both end up empty.
TEST(PathCleanup, TrimsWhiteSpaceThenTrailingSlashes) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/ext/dir/", "/ext/dir"},
        {" \t/ext/dir//\r\n", "/ext/dir"},
        {"/ext/dir/ \n", "/ext/dir"}, // the white space hides the slash until it is trimmed
        {"/ext/my dir", "/ext/my dir"},
        {"/ext//dir", "/ext//dir"}, // only trailing slashes go
        {"/", ""},
        {" \r\n\t", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path << '"');
        Text path(c.path);
        path_cleanup(path.get());
        EXPECT_EQ(path.str(), c.expected);
    }
}

// Each case is checked twice. path_append changes the path in place, and path_concat writes into
// an output that already holds "/stale/text", so the expected value proves the output is replaced
// rather than added to. An empty base still gets the joining slash ("" + "sub" is "/sub"), and "/"
// + "/ext/" gives "/ext".
TEST(PathJoin, AppendAndConcat_TrimTheSuffixAndJoinWithOneSlash) {
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"/ext/dir/", "/sub/", "/ext/dir/sub"},
        {"/ext", "sub", "/ext/sub"},
        {" /ext//\n", "\t/sub/file.txt/ \r\n", "/ext/sub/file.txt"},
        {"/ext", "/ sub /", "/ext/sub"}, // slashes and blanks mixed at the ends
        {"/ext", "a//b", "/ext/a//b"},   // inner separators are kept
        {"", "sub", "/sub"},
        {"/", "/ext/", "/ext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path << "\" + \"" << c.suffix << '"');
        Text appended(c.path);
        path_append(appended.get(), c.suffix);
        EXPECT_EQ(appended.str(), c.expected);

        // The stale text must not survive into the result.
        Text out("/stale/text");
        path_concat(c.path, c.suffix, out.get());
        EXPECT_EQ(out.str(), c.expected);
    }
}

// The input is cleaned up first, so "/ext/a/" becomes "/ext/a" and then "/ext". With the only
// slash at index 0, "/ext" gives "". A name with no slash comes back cleaned but otherwise whole.
TEST(PathExtractDirname, CleansUpThenCutsAtTheLastSlash) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/ext/a/b.txt", "/ext/a"}, {"b.txt", "b.txt"}, // no "/": unchanged
        {"/ext/a/", "/ext"},        {" /ext/a/b \r\n", "/ext/a"}, {"/ext", ""},
        {"name \t", "name"},        {"/ext/a.b/c", "/ext/a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path << '"');
        Text out("/stale/text");
        path_extract_dirname(c.path, out.get());
        EXPECT_EQ(out.str(), c.expected);
    }
}

// Three calls must agree: the string form with and without the extension, and
// path_extract_filename_no_ext, which takes plain text. ".hidden" without its extension is ""
// because its only dot is the first character. "/ext/dir/" gives "" because nothing follows the
// last slash.
TEST(PathExtractFilename, TakesTheLastName_WithOrWithoutItsExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* name_no_ext;
    };
    const Case cases[] = {
        {"/ext/a/b.txt", "b.txt", "b"},
        {"b.txt", "b.txt", "b"},
        {"/ext/a.tar.ths", "a.tar.ths", "a.tar"}, // only the last extension goes
        {"/ext/a.b/c", "c", "c"},                 // a dot in a directory name is no extension
        {"/ext/name", "name", "name"},
        {"/ext/.hidden", ".hidden", ""},
        {"/ext/dir/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path << '"');
        Text path(c.path);
        // The output starts stale so that each result must overwrite it.
        Text out("/stale/text");
        path_extract_filename(path.get(), out.get(), false);
        EXPECT_EQ(out.str(), c.name);
        path_extract_filename(path.get(), out.get(), true);
        EXPECT_EQ(out.str(), c.name_no_ext);
        path_extract_filename_no_ext(c.path, out.get());
        EXPECT_EQ(out.str(), c.name_no_ext);

        // The output may be the input itself.
        path_extract_filename(path.get(), path.get(), true);
        // path is rebuilt on the next iteration, so this in-place call does not affect the other
        // cases.
        EXPECT_EQ(path.str(), c.name_no_ext);
    }
}

// The size counts the terminator. Size 5 holds ".ths" plus its NUL, size 3 gives ".t", and size 1
// gives only the terminator. Paths with no extension leave the buffer holding kUnchanged.
TEST(PathExtractExtension, CopiesFromTheLastDot_CutToTheBuffer) {
    constexpr const char* kUnchanged = "untouched";
    struct Case {
        const char* path;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"/ext/update.ths", 8, ".ths"},
        {"/ext/a.tar.ths", 8, ".ths"},
        {"file.txt", 8, ".txt"},
        {"/ext/.hidden", 16, ".hidden"},
        {"/ext/a.", 8, "."},
        {"/ext/update.ths", 5, ".ths"}, // exactly fits with its terminator
        {"/ext/update.ths", 3, ".t"},
        {"/ext/update.ths", 1, ""},
        {"/ext/a.b/c", 8, kUnchanged}, // the dot belongs to a directory
        {"/ext/name", 8, kUnchanged},
        {"", 8, kUnchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path << "\" into " << c.size << " bytes");
        char buffer[24];
        // Every byte past the sample text is '#', so a stray write beyond the terminator shows up
        // in the comparison below.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        // The + 1 copies the terminator too, 10 bytes in all.
        std::copy_n(kUnchanged, std::char_traits<char>::length(kUnchanged) + 1, buffer);
        char before[sizeof buffer];
        // This snapshot is what the bytes from c.size onward are compared against.
        std::copy(std::begin(buffer), std::end(buffer), before);

        Text path(c.path);
        path_extract_extension(path.get(), buffer, c.size);
        EXPECT_STREQ(buffer, c.expected);
        // Only bytes from index c.size to the end are compared. With size 3, bytes 3 to 23 must
        // still match the snapshot, so the function may write at most size bytes, terminator
        // included.
        EXPECT_EQ(std::string(buffer + c.size, sizeof buffer - c.size),
                  std::string(before + c.size, sizeof buffer - c.size))
            << "written past the given size";
    }
}

namespace {

struct MisuseCase {
    const char* name;
    // A capture-free lambda converts to this plain function pointer.
    void (*body)();
};

// Each body breaks one precondition: a null string, suffix, output or buffer, or a zero buffer
// size. ExtensionZeroSize passes a real buffer, so there the size alone is the misuse.
const MisuseCase kMisuseCases[] = {
    {"CleanupNull", [] { path_cleanup(nullptr); }},
    {"AppendNullSuffix", [] { path_append(kivo_string_alloc(), nullptr); }},
    {"ConcatNullOut", [] { path_concat("/ext", "a", nullptr); }},
    {"DirnameNullPath", [] { path_extract_dirname(nullptr, kivo_string_alloc()); }},
    {"FilenameNullOut", [] { path_extract_filename(kivo_string_alloc(), nullptr, false); }},
    {"ExtensionNullBuffer", [] { path_extract_extension(kivo_string_alloc_set_str("a.b"), nullptr, 4); }},
    {"ExtensionZeroSize",
     [] {
         char buffer[4];
         path_extract_extension(kivo_string_alloc_set_str("a.b"), buffer, 0);
     }},
};

class PathMisuse : public testing::TestWithParam<MisuseCase> {};

} // namespace

// Each body runs as a simulated device, and the test passes only on the crash exit status with the
// kivo_check message.
TEST_P(PathMisuse, Misuse_Crashes) {
    EXPECT_EXIT(host_test::run_device(GetParam().body), testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[test\\] kivo_check failed");
}

// The prefix is empty, so the generated names are just the case names. Googletest requires these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, PathMisuse, testing::ValuesIn(kMisuseCases),
                         [](const testing::TestParamInfo<MisuseCase>& param_info) {
                             return param_info.param.name;
                         });
