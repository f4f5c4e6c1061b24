// SPDX-License-Identifier: Apache-2.0
// Compound client operations: copy, rename, recursive remove, next free name and directory reads.

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

// A small tree on /ext: /ext/tree/a.txt, /ext/tree/sub/b.txt, /ext/tree/sub/deep/c.txt.
StorageOptions with_tree() {
    // Each prepare callback gets the state directory and writes host files under its card/ext
    // folder, which the tests then reach as /ext. Every test using this options object starts from
    // the same five files: three inside tree at three depths and two loose ones at the /ext root.
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        write_host_file(state + "/card/ext/tree/a.txt", "a");
        write_host_file(state + "/card/ext/tree/sub/b.txt", "bb");
        write_host_file(state + "/card/ext/tree/sub/deep/c.txt", "ccc");
        write_host_file(state + "/card/ext/file.txt", "file");
        write_host_file(state + "/card/ext/other.txt", "other");
    };
    return options;
}

// Flattens a host directory into relative paths, with directories marked by a trailing slash and
// files written as path=content. Two trees therefore compare equal only when names, nesting and
// contents all match. For tree the set is {a.txt=a, sub/, sub/b.txt=bb, sub/deep/,
// sub/deep/c.txt=ccc}.
std::set<std::string> host_tree(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        entries.insert(entry.is_directory() ? relative + "/" : relative + "=" + read_host_file(entry.path()));
    }
    return entries;
}

} // namespace

TEST(StorageCopy, FilesAndTrees) {
    run_with_storage(
        [](Storage* storage) {
            // A plain file copy to a free name succeeds.
            EXPECT_EQ(storage_common_copy(storage, "/ext/file.txt", "/ext/copy.txt"), FSE_OK);
            // Copy never overwrites. An existing destination gives FSE_EXIST, and the host check
            // after the run shows other.txt still holds its own content.
            EXPECT_EQ(storage_common_copy(storage, "/ext/file.txt", "/ext/other.txt"), FSE_EXIST);
            // A missing source reports FSE_NOT_EXIST. Rename below reports the same case
            // differently.
            EXPECT_EQ(storage_common_copy(storage, "/ext/missing", "/ext/x"), FSE_NOT_EXIST);
            // A directory source is copied with everything beneath it.
            EXPECT_EQ(storage_common_copy(storage, "/ext/tree", "/ext/tree2"), FSE_OK);
        },
        with_tree());
    // These host checks run after run_with_storage has returned, so they read what the service
    // left on the card folder.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/copy.txt"), "file");
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/other.txt"), "other");
    // Comparing the two flattened trees means every file and subdirectory, at any depth and with
    // its content, must have come across.
    EXPECT_EQ(host_tree(volume_dir("ext") + "/tree2"), host_tree(volume_dir("ext") + "/tree"));
}

TEST(StorageCopy, OntoItselfFailsInsteadOfWaiting) {
    run_with_storage(
        [](Storage* storage) {
            // Names match without regard to letter case, and repeated slashes collapse. Both
            // destinations therefore name the source itself, and the copy answers FSE_EXIST
            // instead of blocking on a path it already holds open.
            EXPECT_EQ(storage_common_copy(storage, "/ext/file.txt", "/ext/FILE.TXT"), FSE_EXIST);
            EXPECT_EQ(storage_common_copy(storage, "/ext/file.txt", "/ext//file.txt"), FSE_EXIST);
            // Copying a directory into its own subtree is refused with FSE_INVALID_NAME, even when
            // the destination differs only in letter case.
            EXPECT_EQ(storage_common_copy(storage, "/ext/tree", "/ext/Tree/inside"), FSE_INVALID_NAME);
            // Copying a directory onto itself is refused the same way.
            EXPECT_EQ(storage_common_copy(storage, "/ext/tree", "/ext/tree"), FSE_INVALID_NAME);
            // Rename applies the same subtree rule, and the check below confirms nothing was
            // created inside tree.
            EXPECT_EQ(storage_common_rename(storage, "/ext/tree", "/ext/tree/sub/moved"), FSE_INVALID_NAME);
        },
        with_tree());
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/file.txt"), "file");
    EXPECT_FALSE(std::filesystem::exists(volume_dir("ext") + "/tree/inside"));
}

TEST(StorageRename, MovesReplacesAndRefuses) {
    run_with_storage(
        [](Storage* storage) {
            // Onto itself in another letter case: nothing to do.
            EXPECT_EQ(storage_common_rename(storage, "/ext/file.txt", "/ext/File.TXT"), FSE_OK);
            // Renaming onto an existing path of the other kind, here a directory onto a file, is
            // refused.
            EXPECT_EQ(storage_common_rename(storage, "/ext/tree", "/ext/file.txt"), FSE_INVALID_NAME);
            // Unlike copy, rename reports a missing source as FSE_INVALID_NAME.
            EXPECT_EQ(storage_common_rename(storage, "/ext/missing", "/ext/x"), FSE_INVALID_NAME);
            // A file renamed onto an existing file replaces it. Afterwards file.txt holds "other"
            // and other.txt is gone.
            EXPECT_EQ(storage_common_rename(storage, "/ext/other.txt", "/ext/file.txt"), FSE_OK);
            // A whole directory moves, including its deepest file.
            EXPECT_EQ(storage_common_rename(storage, "/ext/tree", "/ext/moved"), FSE_OK);
        },
        with_tree());
    const std::string ext = volume_dir("ext");
    EXPECT_EQ(read_host_file(ext + "/file.txt"), "other");
    EXPECT_FALSE(std::filesystem::exists(ext + "/other.txt"));
    EXPECT_FALSE(std::filesystem::exists(ext + "/tree"));
    EXPECT_EQ(read_host_file(ext + "/moved/sub/deep/c.txt"), "ccc");
}

TEST(StorageRemove, RecursiveRemoveTakesWholeTrees) {
    run_with_storage(
        [](Storage* storage) {
            // Recursive removal of a missing path counts as success.
            EXPECT_TRUE(storage_simply_remove_recursive(storage, "/ext/missing"));
            EXPECT_TRUE(storage_simply_remove_recursive(storage, "/ext/file.txt"));
            // Plain remove refuses a directory that still has entries.
            EXPECT_EQ(storage_common_remove(storage, "/ext/tree"), FSE_DENIED); // not empty

            // An open file inside the tree stops the walk.
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/tree/sub/deep/c.txt", FSAM_READ, FSOM_OPEN_EXISTING));
            // With c.txt open through another handle, the recursive walk reports failure.
            EXPECT_FALSE(storage_simply_remove_recursive(storage, "/ext/tree"));
            storage_file_free(file);
            // Once the handle is freed, the same walk takes the whole tree.
            EXPECT_TRUE(storage_simply_remove_recursive(storage, "/ext/tree"));
            EXPECT_FALSE(storage_common_exists(storage, "/ext/tree"));

            EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
            // Making a directory that already exists still returns true.
            EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
            EXPECT_TRUE(storage_dir_exists(storage, "/ext/d"));
            // The directory is found as a directory but not as a file.
            EXPECT_FALSE(storage_file_exists(storage, "/ext/d"));
            EXPECT_TRUE(storage_simply_remove(storage, "/ext/d"));
            // Removing something already gone also returns true.
            EXPECT_TRUE(storage_simply_remove(storage, "/ext/d"));
        },
        with_tree());
    EXPECT_FALSE(std::filesystem::exists(volume_dir("ext") + "/tree"));
    // Only the removed paths are affected; other.txt stays on the card.
    EXPECT_TRUE(std::filesystem::exists(volume_dir("ext") + "/other.txt"));
}

// The non-waiting walk answers at once where the waiting one would block: a directory of the tree open
// through another handle, or an open file in it.
TEST(StorageRemove, TryRecursiveRemoveNeverWaits) {
    // Unlike the waiting walk, this call returns a result code, and a missing path gives FSE_OK.
    run_with_storage(
        [](Storage* storage) {
            EXPECT_EQ(storage_common_try_remove_recursive(storage, "/ext/missing"), FSE_OK);

            File* dir = storage_file_alloc(storage);
            ASSERT_TRUE(storage_dir_open(dir, "/ext/tree/sub"));
            // A directory handle open anywhere inside the tree makes the call return
            // FSE_ALREADY_OPEN at once.
            EXPECT_EQ(storage_common_try_remove_recursive(storage, "/ext/tree"), FSE_ALREADY_OPEN);
            storage_file_free(dir);

            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/tree/sub/deep/c.txt", FSAM_READ, FSOM_OPEN_EXISTING));
            // An open file deep in the tree has the same effect.
            EXPECT_EQ(storage_common_try_remove_recursive(storage, "/ext/tree"), FSE_ALREADY_OPEN);
            storage_file_free(file);

            // With no handles left open, the walk removes the tree.
            EXPECT_EQ(storage_common_try_remove_recursive(storage, "/ext/tree"), FSE_OK);
            EXPECT_FALSE(storage_common_exists(storage, "/ext/tree"));
        },
        with_tree());
}

TEST(StorageNames, NextFreeFilename) {
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        write_host_file(state + "/card/ext/logs/log.txt", "");
        write_host_file(state + "/card/ext/logs/log1.txt", "");
    };
    run_with_storage(
        [](Storage* storage) {
            KivoString* name = kivo_string_alloc();
            // log.txt and log1.txt exist, so the first free numbered name is log2. The returned
            // name carries neither the directory nor the extension.
            storage_get_next_filename(storage, "/ext/logs", "log", ".txt", name, 255);
            EXPECT_STREQ(kivo_string_get_cstr(name), "log2");
            // A maximum length of 3 is too short for log2, and the call gives back the bare prefix
            // instead.
            storage_get_next_filename(storage, "/ext/logs", "log", ".txt", name, 3);
            EXPECT_STREQ(kivo_string_get_cstr(name), "log");
            // With no file carrying the prefix, the prefix itself is free and is returned
            // unnumbered.
            storage_get_next_filename(storage, "/ext/logs", "new", ".txt", name, 255);
            EXPECT_STREQ(kivo_string_get_cstr(name), "new");
            kivo_string_free(name);
        },
        options);
}

TEST(StorageDirectories, ReadListsEntriesThenReportsTheEnd) {
    run_with_storage(
        [](Storage* storage) {
            File* dir = storage_file_alloc(storage);
            ASSERT_TRUE(storage_dir_open(dir, "/ext/tree"));
            EXPECT_TRUE(storage_file_is_dir(dir));
            std::set<std::string> names;
            FileInfo info;
            // Four bytes hold three characters plus the terminator, so a.txt comes back cut to a.t
            // while sub fits whole.
            char name[4];
            // Each read returns true with one entry until the listing is exhausted.
            while (storage_dir_read(dir, &info, name, sizeof(name))) {
                names.insert(std::string(name) + (file_info_is_dir(&info) ? "/" : ""));
            }
            // After the last entry the handle's error is FSE_NOT_EXIST, which marks the end of the
            // listing rather than a failure.
            EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
            // Only the direct children of tree are listed, not the files inside sub.
            EXPECT_EQ(names, (std::set<std::string>{"a.t", "sub/"})); // cut to the buffer
            EXPECT_TRUE(storage_dir_rewind(dir));
            // After a rewind the first entry reads again. Passing null for info and zero for the
            // name shows both outputs may be omitted.
            EXPECT_TRUE(storage_dir_read(dir, nullptr, nullptr, 0));
            storage_file_free(dir);
        },
        with_tree());
}
