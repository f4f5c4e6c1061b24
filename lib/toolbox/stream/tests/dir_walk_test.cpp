// SPDX-License-Identifier: Apache-2.0
// The depth-first directory walker: order, filter, non-recursive walks and errors.

#include "dir_walk.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::write_host_file;

namespace {

// Three levels under /ext/root, an empty directory and a directory holding only a directory.
StorageOptions with_tree() {
    // Files written under state + "/card/ext" show up to the storage under /ext, as the paths in
    // kWholeTree show.
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        const std::string root = state + "/card/ext/root";
        write_host_file(root + "/a.txt", "a");
        write_host_file(root + "/y.bin", "yy");
        write_host_file(root + "/d1/b.txt", "bbb");
        write_host_file(root + "/d1/d2/c.txt", "cccc");
        write_host_file(root + "/d1/d2/e.bin", "eeeee");
        // "empty" has no entries and "outer" holds only "inner", so the walk must also report
        // directories that contain no files.
        std::filesystem::create_directories(root + "/empty");
        std::filesystem::create_directories(root + "/outer/inner");
        // Sits beside the walked root; it is not in kWholeTree, so a walk that leaves /ext/root
        // fails the comparison.
        write_host_file(state + "/card/ext/outside.txt", "not walked");
    };
    return options;
}

// Entry path → size, or -1 for a directory.
using Entries = std::map<std::string, int64_t>;

// Ten entries; each size is the byte count written by with_tree, and directories carry -1.
const Entries kWholeTree = {
    {"/ext/root/a.txt", 1},        {"/ext/root/y.bin", 2},  {"/ext/root/d1", -1},
    {"/ext/root/d1/b.txt", 3},     {"/ext/root/d1/d2", -1}, {"/ext/root/d1/d2/c.txt", 4},
    {"/ext/root/d1/d2/e.bin", 5},  {"/ext/root/empty", -1}, {"/ext/root/outer", -1},
    {"/ext/root/outer/inner", -1},
};

// Walks to the end; every directory must come before its contents and the walk must end with Last.
std::vector<std::pair<std::string, int64_t>> walk(DirWalk* dir_walk) {
    std::vector<std::pair<std::string, int64_t>> entries;
    KivoString* path = kivo_string_alloc();
    FileInfo info;
    DirWalkResult result;
    // Reads until the result is anything other than DirWalkOK; info.size is widened to int64_t so
    // that it fits with the -1 for directories.
    while ((result = dir_walk_read(dir_walk, path, &info)) == DirWalkOK) {
        entries.emplace_back(kivo_string_get_cstr(path), file_info_is_dir(&info) ? -1 : int64_t(info.size));
    }
    EXPECT_EQ(result, DirWalkLast);
    // A further read after the end must still answer DirWalkLast.
    EXPECT_EQ(dir_walk_read(dir_walk, path, &info), DirWalkLast);
    kivo_string_free(path);
    return entries;
}

// A map keeps one entry per path, so a smaller map than the list means a path was returned twice.
Entries as_map(const std::vector<std::pair<std::string, int64_t>>& entries) {
    Entries map(entries.begin(), entries.end());
    EXPECT_EQ(map.size(), entries.size()) << "an entry was returned twice";
    return map;
}

void expect_parents_first(const std::vector<std::pair<std::string, int64_t>>& entries) {
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < entries.size(); ++i) {
        index[entries[i].first] = i;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // The parent is the path up to its last '/'. Example: "/ext/root/d1/d2/c.txt" gives
        // "/ext/root/d1/d2".
        const std::string parent = entries[i].first.substr(0, entries[i].first.rfind('/'));
        // The root itself is never returned, so its direct entries have no parent to check.
        if (parent != "/ext/root") {
            // Checked first because operator[] would otherwise add a missing parent with index 0.
            ASSERT_TRUE(index.count(parent)) << entries[i].first;
            EXPECT_LT(index[parent], i) << entries[i].first << " before its directory";
        }
    }
}

// Counts each call in the int behind context and accepts only non-directory entries whose name
// ends in ".txt".
bool only_txt_files(const char* name, FileInfo* info, void* context) {
    ++*static_cast<int*>(context);
    return !file_info_is_dir(info) && std::string(name).ends_with(".txt");
}

} // namespace

TEST(DirWalk, WalksThreeLevels_DirectoriesBeforeContents) {
    run_with_storage(
        [](Storage* storage) {
            DirWalk* dir_walk = dir_walk_alloc(storage);
            ASSERT_TRUE(dir_walk_open(dir_walk, "/ext/root"));
            const auto entries = walk(dir_walk);
            EXPECT_EQ(as_map(entries), kWholeTree);
            expect_parents_first(entries);

            // A new walk with the same walker starts afresh even after stopping deep inside the tree.
            ASSERT_TRUE(dir_walk_open(dir_walk, "/ext/root"));
            KivoString* path = kivo_string_alloc();
            // The loop body is empty: reading stops at the "/ext/root/d1/d2" entry, leaving the
            // walk two levels deep.
            while (dir_walk_read(dir_walk, path, nullptr) == DirWalkOK &&
                   !kivo_string_equal_str(path, "/ext/root/d1/d2")) {
            }
            kivo_string_free(path);
            // Reopening must discard that deep state; the full tree is expected again.
            ASSERT_TRUE(dir_walk_open(dir_walk, "/ext/root"));
            EXPECT_EQ(as_map(walk(dir_walk)), kWholeTree);
            dir_walk_free(dir_walk);
        },
        with_tree());
}

TEST(DirWalk, Filter_SkipsEntries_ButStillEntersFilteredDirectories) {
    run_with_storage(
        [](Storage* storage) {
            DirWalk* dir_walk = dir_walk_alloc(storage);
            int calls = 0;
            dir_walk_set_filter_cb(dir_walk, only_txt_files, &calls);
            ASSERT_TRUE(dir_walk_open(dir_walk, "/ext/root"));
            EXPECT_EQ(
                as_map(walk(dir_walk)),
                (Entries{{"/ext/root/a.txt", 1}, {"/ext/root/d1/b.txt", 3}, {"/ext/root/d1/d2/c.txt", 4}}));
            // One call for each of the ten entries, including the rejected directories d1 and d2,
            // whose .txt files still appear in the result.
            EXPECT_EQ(calls, static_cast<int>(kWholeTree.size()));
            dir_walk_free(dir_walk);
        },
        with_tree());
}

TEST(DirWalk, NonRecursive_ReturnsOnlyTheTopLevel) {
    run_with_storage(
        [](Storage* storage) {
            DirWalk* dir_walk = dir_walk_alloc(storage);
            // Directories at the top level are still returned but not entered.
            dir_walk_set_recursive(dir_walk, false);
            ASSERT_TRUE(dir_walk_open(dir_walk, "/ext/root"));
            EXPECT_EQ(as_map(walk(dir_walk)), (Entries{{"/ext/root/a.txt", 1},
                                                       {"/ext/root/y.bin", 2},
                                                       {"/ext/root/d1", -1},
                                                       {"/ext/root/empty", -1},
                                                       {"/ext/root/outer", -1}}));
            dir_walk_free(dir_walk);
        },
        with_tree());
}

TEST(DirWalk, MissingDirectory_FailsToOpen_WithTheError) {
    run_with_storage(
        [](Storage* storage) {
            DirWalk* dir_walk = dir_walk_alloc(storage);
            EXPECT_FALSE(dir_walk_open(dir_walk, "/ext/missing"));
            EXPECT_EQ(dir_walk_get_error(dir_walk), FSE_NOT_EXIST);
            // A read after a failed open must not produce entries.
            EXPECT_NE(dir_walk_read(dir_walk, nullptr, nullptr), DirWalkOK);
            // The walker does not keep the path reserved: a walk of an existing directory works right after.
            EXPECT_TRUE(dir_walk_open(dir_walk, "/ext/root/empty"));
            // An empty directory gives DirWalkLast on the first read.
            EXPECT_EQ(dir_walk_read(dir_walk, nullptr, nullptr), DirWalkLast);
            dir_walk_close(dir_walk);
            dir_walk_free(dir_walk);
        },
        with_tree());
}
