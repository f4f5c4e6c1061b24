// SPDX-License-Identifier: Apache-2.0
#include "tar_test_support.h"

#include "storage_test_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tar_test {
namespace {

std::string describe_content(const std::string& content) {
    // Size plus std::hash of the bytes: listings compare contents without holding them, and two
    // files match only when both values match.
    return std::to_string(content.size()) + " bytes " + std::to_string(std::hash<std::string>{}(content));
}

std::string big_content() {
    // Text with repeats (so compression has matches to find) followed by noise (so it also has none).
    std::mt19937 rng(11);
    std::string text;
    while (text.size() < 30000) {
        text += "line " + std::to_string(rng() % 300) + (rng() % 2 ? " alpha\n" : " beta\n");
    }
    // The first loop may pass 30000 by part of a line; this loop stops at exactly 45000 bytes.
    while (text.size() < 45000) {
        text.push_back(static_cast<char>(rng()));
    }
    return text;
}

struct TempDirs {
    std::vector<std::string> dirs;
    // This runs at program exit for the static instance in make_temp_dir. Errors go into `error`,
    // so cleanup never throws.
    ~TempDirs() {
        std::error_code error;
        for (const auto& dir : dirs) {
            fs::remove_all(dir, error);
        }
    }
};

} // namespace

const Tree& sample_tree() {
    static const Tree tree = [] {
        // This name is 65 characters. The file under it gets a 130-character path (65 + 1 + 64),
        // longer than the 100-byte ustar name field, so a writer has to split it into prefix and
        // name.
        const std::string long_dir = "long_" + std::string(60, 'd');
        Tree t;
        t.dirs = {"a", "a/b", "a/b/c", "a/emptydir", long_dir};
        t.files = {
            {"top.txt", "top level\n"},  {"a/empty.bin", ""},
            {"a/b/mid.txt", "middle\n"}, {"a/b/c/deep.txt", "deep inside\n"},
            {"big.bin", big_content()},  {long_dir + "/" + std::string(60, 'f') + ".txt", "long name\n"},
        };
        return t;
    }();
    return tree;
}

Listing list_host_tree(const std::string& root) {
    Listing listing;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are paths relative to root, so the result matches list_tree's whatever the walk
        // order. Anything that is not a directory is read as a file.
        const std::string relative = fs::relative(entry.path(), root).string();
        listing[relative] = entry.is_directory() ? "dir" : describe_content(read_file(entry.path().string()));
    }
    return listing;
}

Listing list_tree(const Tree& tree) {
    Listing listing;
    for (const auto& dir : tree.dirs) {
        listing[dir] = "dir";
    }
    for (const auto& [path, content] : tree.files) {
        listing[path] = describe_content(content);
    }
    return listing;
}

std::string make_temp_dir() {
    static TempDirs temp_dirs;
    std::string pattern = (fs::temp_directory_path() / "vorn-tar-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the name of the created
    // directory.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    temp_dirs.dirs.push_back(pattern);
    return pattern;
}

void write_host_tree(const std::string& root, const Tree& tree) {
    for (const auto& dir : tree.dirs) {
        fs::create_directories(root + "/" + dir);
    }
    for (const auto& [path, content] : tree.files) {
        write_file(root + "/" + path, content);
    }
}

void write_storage_tree(Storage* storage, const std::string& root, const Tree& tree) {
    // The root is made first, then the directories in list order; in the sample that puts each
    // parent before its children.
    storage_simply_mkdir(storage, root.c_str());
    for (const auto& dir : tree.dirs) {
        storage_simply_mkdir(storage, (root + "/" + dir).c_str());
    }
    // One handle serves every file. It is closed after each attempt, whether or not the open
    // succeeded.
    File* file = storage_file_alloc(storage);
    for (const auto& [path, content] : tree.files) {
        if (storage_file_open(file, (root + "/" + path).c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
            storage_file_write(file, content.data(), content.size());
        }
        storage_file_close(file);
    }
    storage_file_free(file);
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // The command's exit code, or -1 when it could not be started or did not exit normally.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string run_output(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return {};
    }
    std::string output;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    const int raw = pclose(pipe);
    *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string make_ustar(const std::vector<RawEntry>& entries) {
    std::string archive;
    for (const auto& entry : entries) {
        // Zero-filled, so every field not set below, including the owner names and the name
        // prefix, stays empty.
        char header[512] = {};
        // Only the 100-byte name field is filled: longer names are cut, never split into a prefix.
        std::memcpy(header, entry.name.data(), std::min<size_t>(entry.name.size(), 100));
        std::snprintf(header + 100, 8, "%07o", entry.type == '5' ? 0755u : 0644u);
        std::snprintf(header + 108, 8, "%07o", 0u);
        std::snprintf(header + 116, 8, "%07o", 0u);
        // The size is 11 octal digits plus a NUL; 10 bytes of content give 00000000012.
        std::snprintf(header + 124, 12, "%011o", static_cast<unsigned>(entry.content.size()));
        std::snprintf(header + 136, 12, "%011o", 0u);
        header[156] = entry.type;
        std::memcpy(header + 157, entry.link.data(), std::min<size_t>(entry.link.size(), 100));
        // Six bytes: the magic with its terminating NUL, then the version "00".
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        // The checksum counts its own field as eight spaces, so they are set before summing.
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char byte : header) {
            sum += byte;
        }
        // Six octal digits, the NUL that snprintf writes, and the space below fill the eight-byte
        // field.
        std::snprintf(header + 148, 7, "%06o", sum);
        header[155] = ' ';
        archive.append(header, sizeof(header));
        archive += entry.content;
        // Pads the data to a 512-byte block: 10 bytes get 502 zeros, and 512 bytes get none.
        archive.append((512 - entry.content.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of the archive.
    archive.append(1024, '\0');
    return archive;
}

Unpacked unpack_archive(const std::string& content, const std::string& name, TarArchiveNameFilterCb filter,
                        void* filter_context, TarArchiveNameConverter converter) {
    Unpacked result;
    storage_test::StorageOptions options;
    options.prepare = [&](const std::string& state_dir) {
        // This runs before the storage service starts and places the archive on the card's ext
        // volume.
        write_file(state_dir + "/card/ext/" + name, content);
    };
    result.state_dir = storage_test::run_with_storage(
        [&](Storage* storage) {
            const std::string path = "/ext/" + name;
            storage_simply_mkdir(storage, "/ext/out");
            TarArchive* archive = tar_archive_alloc(storage);
            tar_archive_set_file_callback(archive, filter, filter_context);
            result.opened =
                tar_archive_open(archive, path.c_str(), tar_archive_get_mode_for_path(path.c_str()));
            if (result.opened) {
                result.unpacked = tar_archive_unpack_to(archive, "/ext/out", converter);
            } else {
                // Only after a failed open: records whether the storage service can then remove
                // the archive file.
                result.removable_after_failed_open = storage_common_remove(storage, path.c_str()) == FSE_OK;
            }
            tar_archive_free(archive);
        },
        options);
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content) {
    // Parent directories are created first, so a path into a new subdirectory works.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace tar_test
