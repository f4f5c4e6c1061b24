// SPDX-License-Identifier: Apache-2.0
#include "tar_archive.h"
#include "tar_test_support.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tar_test;

// Plain substring search over the device log, so a match anywhere in the text counts, whichever
// call wrote it.
bool log_has(const std::string& text) {
    return host_test::device_log().find(text) != std::string::npos;
}

// GNU tar builds this archive, not make_ustar, so the unpacker is checked against another tool's
// ustar layout: "./" names and the long path that ustar has to split between its name and prefix
// fields.
TEST(TarUnpackTest, GnuTarArchive_UnpacksToEqualTree) {
    // GIVEN GNU tar's ustar archive of a tree, its names starting with "./"
    const std::string source = make_temp_dir();
    write_host_tree(source, sample_tree());
    const std::string tar = make_temp_dir() + "/in.tar";
    // "-C source ." archives the folder's contents, so every name starts with "./". ASSERT ends
    // the test when the host tar is missing or fails, because there would be nothing to unpack.
    ASSERT_EQ(run("tar --format=ustar -cf " + quote(tar) + " -C " + quote(source) + " ."), 0);

    // With the default name "in.tar", the plain read mode is chosen and the tree lands in
    // /ext/out.
    const Unpacked result = unpack_archive(read_file(tar));

    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.unpacked);
    // Equal listings mean every folder and file arrived, including the empty ones, with the same
    // size and content hash as the sample tree.
    EXPECT_EQ(list_host_tree(storage_test::volume_dir("ext") + "/out"), list_tree(sample_tree()));
    EXPECT_TRUE(log_has("Restoring '/ext/out'"));
}

// One hostile entry: the name it carries and its ustar type character.
struct UnsafeCase {
    const char* name;
    char type;
};

// Found by gtest through argument-dependent lookup, so a failing parameter prints as its name and
// type instead of raw bytes.
void PrintTo(const UnsafeCase& c, std::ostream* out) {
    *out << '"' << c.name << "\" type " << c.type;
}

class TarUnsafeEntryTest : public testing::TestWithParam<UnsafeCase> {};

// The safe entries around the unsafe one show where unpacking stops: "ok/first" comes before it
// and must exist, "ok/after" comes after it and must not.
TEST_P(TarUnsafeEntryTest, UnsafeName_StopsWithoutWritingOutsideDestination) {
    // GIVEN an archive with a safe file, the unsafe entry, then another safe file
    const std::string archive = make_ustar({{"ok/", '5', "", ""},
                                            {"ok/first", '0', "1", ""},
                                            {GetParam().name, GetParam().type, "evil", ""},
                                            {"ok/after", '0', "2", ""}});

    const Unpacked result = unpack_archive(archive);

    // THEN unpacking stops at the entry: what came before stays, nothing of it or after it is written
    EXPECT_TRUE(result.opened);
    // An unsafe name fails the whole unpack, unlike links and fifos, which are skipped and allow
    // success.
    EXPECT_FALSE(result.unpacked);
    EXPECT_EQ(list_host_tree(storage_test::volume_dir("ext") + "/out"),
              list_tree({{"ok"}, {{"ok/first", "1"}}}));
    EXPECT_TRUE(log_has(std::string("Refusing entry \"") + GetParam().name));
    // state_dir holds the device's storage on the host, so a recursive walk catches an escape that
    // lands anywhere inside it, such as "sub/../../evil", which climbs from /ext/out/sub to
    // /ext/evil.
    const std::filesystem::path state(result.state_dir);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state)) {
        const std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 is a starts-with test, so "evil" also covers "evil_dir" and "abs"
        // covers "abs_dir".
        EXPECT_NE(name.rfind("evil", 0), 0u) << entry.path();
        EXPECT_NE(name.rfind("abs", 0), 0u) << entry.path();
    }
    // A name that climbs above the state folder itself would land beside it, outside the recursive
    // walk.
    EXPECT_FALSE(std::filesystem::exists(state.parent_path() / "evil"));
    // An absolute name taken literally on the host would land at the host's root.
    EXPECT_FALSE(std::filesystem::exists("/abs"));
}

// The cases cover a leading parent step, a step back after a folder, more steps than the
// destination is deep, absolute names, the same tricks as directories, and a directory named just
// "..".
INSTANTIATE_TEST_SUITE_P(Names, TarUnsafeEntryTest,
                         testing::Values(UnsafeCase{"../evil", '0'}, UnsafeCase{"sub/../../evil", '0'},
                                         UnsafeCase{"../../../evil", '0'}, UnsafeCase{"/abs", '0'},
                                         UnsafeCase{"/abs_dir/", '5'}, UnsafeCase{"../evil_dir/", '5'},
                                         UnsafeCase{"..", '5'}));

// A symbolic link to a host file, a hard link to a file already unpacked and a fifo (type '6') are
// each logged and skipped. Unpacking carries on to "ok/last".
TEST(TarUnpackTest, LinksAndFifos_AreSkippedWithWarning) {
    const std::string archive = make_ustar({{"ok/", '5', "", ""},
                                            {"ok/first", '0', "1", ""},
                                            {"link", '2', "", "/etc/passwd"},
                                            {"hard", '1', "", "ok/first"},
                                            {"fifo", '6', "", ""},
                                            {"ok/last", '0', "last", ""}});

    const Unpacked result = unpack_archive(archive);

    // Skipped entries do not fail the unpack.
    EXPECT_TRUE(result.unpacked);
    EXPECT_EQ(list_host_tree(storage_test::volume_dir("ext") + "/out"),
              list_tree({{"ok"}, {{"ok/first", "1"}, {"ok/last", "last"}}}));
    for (const char* name : {"link", "hard", "fifo"}) {
        EXPECT_TRUE(log_has(std::string("not extracting unsupported type \"") + name + "\"")) << name;
    }
}

// Records every name it is offered, with its kind, then refuses names that start with "skip" or
// end in ".skip". For example, "c.skip" has length 6, name + 1 is ".skip", so it is refused, while
// "keep/a.txt" passes.
bool skip_filter(const char* name, bool is_directory, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(name) +
                                                               (is_directory ? " dir" : " file"));
    const size_t length = strlen(name);
    // The length >= 5 check keeps name + length - 5 inside the string for short names.
    return strncmp(name, "skip", 4) != 0 && !(length >= 5 && strcmp(name + length - 5, ".skip") == 0);
}

// Changes the name in place, adding ".bak" to the end.
void to_backup_name(KivoString* name) {
    kivo_string_cat_str(name, ".bak");
}

TEST(TarUnpackTest, FilterSkipsEntries_ConverterRenamesFiles) {
    const std::string archive = make_ustar({{"keep/", '5', "", ""},
                                            {"keep/a.txt", '0', "A", ""},
                                            {"skip/", '5', "", ""},
                                            {"skip/b.txt", '0', "B", ""},
                                            {"skip/big", '0', std::string(50000, 'b'), ""},
                                            {"c.skip", '0', "C", ""}});
    // Filled by skip_filter through the context pointer, in the order the unpacker asks.
    std::vector<std::string> seen;

    const Unpacked result = unpack_archive(archive, "in.tar", skip_filter, &seen, to_backup_name);

    EXPECT_TRUE(result.unpacked);
    // "keep" keeps its name while "keep/a.txt" becomes "keep/a.txt.bak", so here the converter
    // changed the file but not the folder.
    EXPECT_EQ(list_host_tree(storage_test::volume_dir("ext") + "/out"),
              list_tree({{"keep"}, {{"keep/a.txt.bak", "A"}}}));
    // The filter sees raw archive names (trailing slash on folders, no ".bak") and is still asked
    // about entries inside the refused "skip/" folder, so each entry is judged by its own name.
    // Skipping the 50000 bytes of "skip/big" must leave the reader on the header of "c.skip".
    EXPECT_EQ(seen, (std::vector<std::string>{"keep/ dir", "keep/a.txt file", "skip/ dir", "skip/b.txt file",
                                              "skip/big file", "c.skip file"}));
    EXPECT_TRUE(log_has("filter: skipping entry \"c.skip\""));
}

TEST(TarUnpackTest, EntryNamingTheOpenArchive_FailsAfterTheRetries_ArchiveKept) {
    // GIVEN /ext/out/x.tar, holding a file and then an entry "x.tar", unpacked next to itself: that entry
    // names the file the unpacker itself holds open for reading
    const std::string archive =
        make_ustar({{"first.txt", '0', "first", ""}, {"x.tar", '0', "overwritten", ""}});

    // The archive sits at /ext/out/x.tar and unpacks into /ext/out, so the entry "x.tar" targets
    // the very file being read.
    const Unpacked result = unpack_archive(archive, "out/x.tar");

    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.unpacked);
    // Opening the target for writing fails. The log shows the failed-open line with its retry
    // count.
    EXPECT_TRUE(log_has("Failed to open '/ext/out/x.tar', reties: 0"));
    // "first.txt", unpacked before the failure, stays, and x.tar still holds the whole archive
    // byte for byte. The empty braces mean no folders.
    EXPECT_EQ(list_host_tree(storage_test::volume_dir("ext") + "/out"),
              list_tree({{}, {{"first.txt", "first"}, {"x.tar", archive}}}));
}

struct DamagedCase {
    const char* label;
    std::string content;
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.label;
}

class TarDamagedArchiveTest : public testing::TestWithParam<DamagedCase> {};

// Failing at open or failing at unpack both pass. The test requires only that a damaged archive
// never reports full success and that the call returns.
TEST_P(TarDamagedArchiveTest, DamagedArchive_FailsCleanly) {
    const Unpacked result = unpack_archive(GetParam().content);
    EXPECT_FALSE(result.opened && result.unpacked);
}

// The 512-byte header is whole, but the file's 40000 data bytes end at byte 20000 of the archive.
std::string cut_in_file_data() {
    return make_ustar({{"big", '0', std::string(40000, 'x'), ""}}).substr(0, 20000);
}

// Overwrites the first byte of the header's name field, so the header bytes no longer add up to
// the stored checksum.
std::string bad_checksum() {
    std::string archive = make_ustar({{"file", '0', "data", ""}});
    archive[0] = 'F';
    return archive;
}

// Fixed filler bytes, built by a formula so the case is the same on every run. 3000 is not a
// multiple of 512, so the input also ends partway through a block.
std::string garbage() {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.push_back(static_cast<char>((i * 7919) >> 3));
    }
    return bytes;
}

// The name generator makes the label the test's suffix, for example ".../BadChecksum".
INSTANTIATE_TEST_SUITE_P(Cases, TarDamagedArchiveTest,
                         testing::Values(DamagedCase{"CutInFileData", cut_in_file_data()},
                                         DamagedCase{"BadChecksum", bad_checksum()},
                                         DamagedCase{"Garbage", garbage()}, DamagedCase{"Empty", ""}),
                         [](const auto& test) { return std::string(test.param.label); });

struct BadHeaderCase {
    const char* label;
    std::string header;
};

void PrintTo(const BadHeaderCase& c, std::ostream* out) {
    *out << c.label;
}

class TarCompressedHeaderTest : public testing::TestWithParam<BadHeaderCase> {};

// The ".ths" name selects the compressed mode. The 64 zero bytes after the 7-byte header make sure
// any refusal comes from the header itself, not from a file too short to hold one.
TEST_P(TarCompressedHeaderTest, RefusedHeader_FailsOpenAndClosesFile) {
    const Unpacked result = unpack_archive(GetParam().header + std::string(64, '\0'), "in.ths");
    EXPECT_FALSE(result.opened);
    // True only when the file was released after the failed open.
    EXPECT_TRUE(result.removable_after_failed_open);
}

// Builds the 7-byte stream header: 4 magic bytes, version 1, window and lookahead. The braces make
// a list of three characters, not the count-and-character constructor.
std::string header(const char* magic, uint8_t window, uint8_t lookahead) {
    return std::string(magic, 4) + std::string{1, static_cast<char>(window), static_cast<char>(lookahead)};
}

// Cases: wrong magic, the plain tar magic, windows of 20 and 3 (both outside the accepted range),
// and a lookahead equal to the window.
INSTANTIATE_TEST_SUITE_P(Cases, TarCompressedHeaderTest,
                         testing::Values(BadHeaderCase{"BadMagic", header("HSDX", 10, 5)},
                                         BadHeaderCase{"PlainTarMagic", header("ustr", 10, 5)},
                                         BadHeaderCase{"WindowTooLarge", header("HSDS", 20, 5)},
                                         BadHeaderCase{"WindowTooSmall", header("HSDS", 3, 2)},
                                         BadHeaderCase{"LookaheadNotBelowWindow", header("HSDS", 8, 8)}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(TarUnpackTest, CompressedFileShorterThanHeader_FailsOpenAndClosesFile) {
    // Three bytes, fewer than the 7-byte header needs.
    const Unpacked result = unpack_archive("HSD", "in.ths");
    EXPECT_FALSE(result.opened);
    EXPECT_TRUE(result.removable_after_failed_open);
}

// Only a final ".ths" extension selects heatshrink. The same letters earlier in the name, in a
// folder name or followed by more letters give plain read.
TEST(TarUnpackTest, ModeForPath_FollowsTheExtension) {
    const std::vector<std::pair<const char*, TarOpenMode>> cases = {
        {"/ext/update.ths", TarOpenModeReadHeatshrink},
        {"/ext/update.tar", TarOpenModeRead},
        {"/ext/a.ths.tar", TarOpenModeRead},
        {"/ext/dir.ths/a", TarOpenModeRead},
        {"/ext/a.thsx", TarOpenModeRead},
        {"/ext/noext", TarOpenModeRead},
    };
    for (const auto& [path, mode] : cases) {
        EXPECT_EQ(tar_archive_get_mode_for_path(path), mode) << path;
    }
}

} // namespace
