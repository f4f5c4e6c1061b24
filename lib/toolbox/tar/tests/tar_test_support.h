// SPDX-License-Identifier: Apache-2.0
#pragma once

// Host-side helpers of the tar tests: sample trees, tree listings for comparison, hand-made archives and
// the host's own tools (GNU tar, bsdtar, node).

#include "storage.h"
#include "tar_archive.h"

#include <map>
#include <string>
#include <vector>

namespace tar_test {

// A tree of folders and files, parents before their contents.
struct Tree {
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> files; // relative path, content
};

// Nested folders, an empty folder, an empty file, a file larger than 16384 bytes and a path longer than
// the 100 characters of a plain ustar name field.
const Tree& sample_tree();

// Relative path to "dir" or "<size> bytes <hash>" for every entry under root, recursively.
using Listing = std::map<std::string, std::string>;
Listing list_host_tree(const std::string& root);
Listing list_tree(const Tree& tree);

// A fresh empty host folder, removed at exit.
std::string make_temp_dir();
void write_host_tree(const std::string& root, const Tree& tree);
// Through the storage service: the folder `root` and the tree under it.
void write_storage_tree(Storage* storage, const std::string& root, const Tree& tree);

// Runs a shell command; its exit status (-1 when it could not run).
int run(const std::string& command);
// Runs a shell command and returns its standard output; *status gets the exit status.
std::string run_output(const std::string& command, int* status);
std::string quote(const std::string& text);

// One entry of a hand-made ustar archive: type '0' file, '5' directory, '1' hard link, '2' symbolic link...
struct RawEntry {
    std::string name; // at most 100 characters
    char type;
    std::string content;
    std::string link;
};
std::string make_ustar(const std::vector<RawEntry>& entries);

// Runs a device whose card holds `content` as /ext/<name>; opens it with the mode its name calls for and
// unpacks it into the new folder /ext/out.
struct Unpacked {
    bool opened = false;
    bool unpacked = false;
    bool removable_after_failed_open = false; // the failed open left the file closed
    std::string state_dir;
};
Unpacked unpack_archive(const std::string& content, const std::string& name = "in.tar",
                        TarArchiveNameFilterCb filter = nullptr, void* filter_context = nullptr,
                        TarArchiveNameConverter converter = nullptr);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

} // namespace tar_test
