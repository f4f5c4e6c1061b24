// SPDX-License-Identifier: Apache-2.0
#include "tar_archive.h"
#include "tar_test_support.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using namespace tar_test;

// Backs up a sample tree made through the storage service with tar_archive_add_dir; the archive's host path.
std::string write_sample_archive() {
    // Starts false, so if the callback stops before the assignment, the EXPECT below reports it.
    bool written = false;
    // Every archive call needs the live storage service, so all of it happens inside this
    // callback.
    storage_test::run_with_storage([&](Storage* storage) {
        write_storage_tree(storage, "/ext/tree", sample_tree());
        TarArchive* archive = tar_archive_alloc(storage);
        // The && chain stops at the first failure, so finalize runs only after add_dir succeeded.
        // "backup" becomes the prefix of every entry name, which the host tool test expects as
        // "backup/".
        written = tar_archive_open(archive, "/ext/backup.tar", TarOpenModeWrite) &&
                  tar_archive_add_dir(archive, "/ext/tree", "backup") && tar_archive_finalize(archive);
        // Runs whether the chain succeeded or not.
        tar_archive_free(archive);
    });
    EXPECT_TRUE(written);
    const std::string path = make_temp_dir() + "/backup.tar";
    // Copies the archive out of the volume into a fresh host folder so the host tools work on
    // their own copy.
    write_file(path, read_file(storage_test::volume_dir("ext") + "/backup.tar"));
    return path;
}

// Host tools can print folders with a trailing slash. All trailing slashes are stripped so the
// result compares with listing keys, which have none.
std::set<std::string> names_without_trailing_slash(const std::string& listing) {
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && line.back() == '/') {
            line.pop_back();
        }
        names.insert(line);
    }
    return names;
}

class TarHostToolTest : public testing::TestWithParam<const char*> {};

TEST_P(TarHostToolTest, AddDirArchive_ListsAndExtractsWithHostTool) {
    const std::string tool = GetParam();
    const std::string archive = write_sample_archive();

    int status = -1;
    // Expected names are every sample-tree path, folders included, under "backup/".
    const std::string names = run_output(tool + " -tf " + quote(archive), &status);
    EXPECT_EQ(status, 0);
    std::set<std::string> expected;
    for (const auto& [path, description] : list_tree(sample_tree())) {
        expected.insert("backup/" + path);
    }
    EXPECT_EQ(names_without_trailing_slash(names), expected);

    const std::string verbose = run_output(tool + " -tvf " + quote(archive), &status);
    EXPECT_EQ(status, 0);
    // The verbose listing must show a size column of 45000, so one entry's header records that
    // size and the tool reads it back.
    EXPECT_NE(verbose.find(" 45000 "), std::string::npos) << verbose;

    const std::string out = make_temp_dir();
    // A real extraction, compared with the sample tree under the "backup" folder that add_dir
    // wrote.
    ASSERT_EQ(run(tool + " -xf " + quote(archive) + " -C " + quote(out)), 0);
    EXPECT_EQ(list_host_tree(out + "/backup"), list_tree(sample_tree()));
}

// The same archive must work with both GNU tar and bsdtar.
INSTANTIATE_TEST_SUITE_P(Tools, TarHostToolTest, testing::Values("tar", "bsdtar"));

TEST(TarWriteTest, PiecewiseEntries_RefuseOverrunLongNamesAndMissingFiles) {
    storage_test::run_with_storage([](Storage* storage) {
        write_storage_tree(storage, "/ext/flat", {{}, {{"x.txt", "flat"}}});
        TarArchive* archive = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/p.tar", TarOpenModeWrite));
        // The header announces 10 bytes, then blocks of 6 and 4 bytes fill exactly that before the
        // file is finalized.
        EXPECT_TRUE(tar_archive_dir_add_element(archive, "d"));
        EXPECT_TRUE(tar_archive_file_add_header(archive, "d/f", 10));
        EXPECT_TRUE(tar_archive_file_add_data_block(archive, reinterpret_cast<const uint8_t*>("hello "), 6));
        EXPECT_TRUE(tar_archive_file_add_data_block(archive, reinterpret_cast<const uint8_t*>("tar!"), 4));
        EXPECT_TRUE(tar_archive_file_finalize(archive));
        // More data than the header announced would be cut silently by the format: it is refused.
        EXPECT_TRUE(tar_archive_file_add_header(archive, "d/over", 4));
        // A 5-byte block after a 4-byte header is refused. The extraction below still finds
        // "d/over" holding "1234", its announced size.
        EXPECT_FALSE(tar_archive_file_add_data_block(archive, reinterpret_cast<const uint8_t*>("12345"), 5));
        EXPECT_TRUE(tar_archive_file_finalize(archive));
        // 300 characters do not fit the 100-byte name plus 155-byte prefix of a ustar header. No
        // entry appears in the extracted listing.
        EXPECT_FALSE(tar_archive_file_add_header(archive, std::string(300, 'n').c_str(), 1));
        EXPECT_FALSE(tar_archive_add_file(archive, "/ext/missing", "missing", 3));
        // An empty prefix puts "x.txt" at the archive root.
        EXPECT_TRUE(tar_archive_add_dir(archive, "/ext/flat", ""));
        // Unpacking is refused on an archive opened for writing.
        EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext", nullptr));
        EXPECT_TRUE(tar_archive_finalize(archive));
        // After finalize, the archive takes no more entries.
        EXPECT_FALSE(tar_archive_dir_add_element(archive, "late"));
        tar_archive_free(archive);
    });
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("Failed to open '/ext/missing', reties: 0"), std::string::npos);
    // The missing source must produce only the single failed-open line above, with no other retry
    // count.
    EXPECT_EQ(log.find("reties: -1"), std::string::npos);

    const std::string out = make_temp_dir();
    // Only the accepted entries appear after extraction, so the refused calls left nothing behind
    // in the archive.
    ASSERT_EQ(run("tar -xf " + quote(storage_test::volume_dir("ext") + "/p.tar") + " -C " + quote(out)), 0);
    EXPECT_EQ(list_host_tree(out),
              list_tree({{"d"}, {{"d/f", "hello tar!"}, {"d/over", "1234"}, {"x.txt", "flat"}}}));
}

TEST(TarWriteTest, AddDirHoldingTheArchiveItself_FailsAfterTheRetries) {
    // GIVEN an archive written inside the folder that is being added: reading it back would need the
    // handle that writes it
    bool added = true;
    // added starts true, so EXPECT_FALSE passes only if add_dir ran and returned false.
    bool finalized = false;
    storage_test::run_with_storage([&](Storage* storage) {
        write_storage_tree(storage, "/ext/tree", {{}, {{"a.txt", "a"}}});
        TarArchive* archive = tar_archive_alloc(storage);
        // The archive's own path lies inside the folder add_dir walks.
        ASSERT_TRUE(tar_archive_open(archive, "/ext/tree/self.tar", TarOpenModeWrite));
        added = tar_archive_add_dir(archive, "/ext/tree", "");
        finalized = tar_archive_finalize(archive);
        tar_archive_free(archive);
    });
    EXPECT_FALSE(added);
    // A failed add_dir still leaves the archive finishable and closable.
    EXPECT_TRUE(finalized);
    EXPECT_NE(host_test::device_log().find("Failed to open '/ext/tree/self.tar', reties: 0"),
              std::string::npos);
}

} // namespace
