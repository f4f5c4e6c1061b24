// SPDX-License-Identifier: Apache-2.0
#include "host_fs.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace host {
namespace {

// Bytes per sector; cluster_sectors is multiplied by this, so the default 8 sectors make a
// 4096-byte cluster.
constexpr uint64_t kSectorSize = 512;
// FAT's long-name limit.
constexpr size_t kMaxNameLength = 255;
// The label storage_format writes into settings.label, replacing whatever label the volume had
// before.
constexpr const char* kFormatLabel = "Korvel SD";

// Per-open objects live in the firmware heap, as the library's file objects do on the device.
struct HostFile {
    // Host descriptor of the open file, closed only by file_close, even when the object has gone
    // stale.
    int fd;
    // The volume's generation when the file was opened; file_object refuses the object once a
    // mount or unmount has changed it.
    uint32_t generation;
    // The handle's own position; reads and writes go through pread and pwrite at this offset, so
    // the descriptor's offset is never used.
    uint64_t position;
    // Taken from the access mode at open; file_read and file_write check these rather than the
    // host open flags.
    bool can_read;
    bool can_write;
};

// A directory handle in the firmware heap, with the same generation rule as HostFile, checked by
// dir_object.
struct HostDir {
    DIR* dir;
    uint32_t generation;
};

// The opaque volume state of every FS_Api entry must be a non-null HostVolume*; kivo_check stops
// on null.
HostVolume& volume_of(void* volume) {
    kivo_check(volume);
    return *static_cast<HostVolume*>(volume);
}

// Stores the library error and the raw code (an errno value or 0) on the File, and returns true
// only for FSE_OK, so entries can return its result directly.
bool set_result(File* file, FS_Error error, int32_t raw) {
    kivo_check(file);
    file->error_id = error;
    file->internal_error_id = raw;
    return error == FSE_OK;
}

// Upper-cases ASCII a to z only; every other byte, including bytes of multi-byte UTF-8 names,
// compares exactly.
char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Case-blind comparison of two names: "Photos" matches "PHOTOS", but names of different byte
// length never match.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Characters FAT does not allow in a long name. '\' is refused rather than read as a separator.
bool valid_name(std::string_view name) {
    // Empty names, names over 255 bytes and the dot names are refused before any character is
    // looked at.
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // Control bytes below 0x20 and the listed characters are refused; '/' needs no check
        // because split_path has already cut on it.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*:<>?\\|", c) != nullptr) {
            return false;
        }
    }
    return true;
}

// Splits a volume path into its components. "" and "/" are the root; empty components (doubled or trailing
// '/') are skipped; anything else that is not "/name/name..." of valid names is refused.
bool split_path(const char* path, std::vector<std::string_view>& components) {
    kivo_check(path);
    std::string_view text(path);
    // Both "" and "/" leave `components` empty, which lookup treats as the root.
    if (text.empty() || text == "/") {
        return true;
    }
    // A path that does not start at the root, such as "a/b", is refused.
    if (text.front() != '/') {
        return false;
    }
    // Doubled and trailing separators are skipped, as FAT does.
    while (!text.empty()) {
        // Cuts one name off the front each round: "/a//b/" gives "", "a", "", "b", so only a and b
        // are kept. The views point into `path`, which must outlive `components`.
        const size_t slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
        if (name.empty()) {
            continue;
        }
        if (!valid_name(name)) {
            return false;
        }
        components.push_back(name);
    }
    return true;
}

// Result of lookup. error FSE_OK with exists false means only the last component is missing, and
// host_path is then where it would be created.
struct Lookup {
    FS_Error error = FSE_OK;
    int32_t raw = 0;
    bool exists = false;
    bool is_root = false;
    bool is_dir = false;
    uint64_t size = 0;
    std::string host_path; // the entry found, or where a missing last component would be created
};

// Finds the entry of a volume path, matching each component without regard to letter case. Symlinks and
// special files are not part of a FAT volume: meeting one refuses the path, so nothing leaves the root.
Lookup lookup(HostVolume& volume, const char* path) {
    Lookup result;
    std::vector<std::string_view> components;
    if (!split_path(path, components)) {
        result.error = FSE_INVALID_NAME;
        return result;
    }
    // The walk starts at the volume's host folder and appends one matched name per component.
    result.host_path = volume.settings().root;
    if (components.empty()) {
        result.exists = result.is_root = result.is_dir = true;
        return result;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        // Each component lists its host folder afresh, so a lookup costs one folder scan per
        // component.
        DIR* dir = opendir(result.host_path.c_str());
        if (dir == nullptr) {
            result.error = FSE_INTERNAL;
            result.raw = errno;
            return result;
        }
        std::string match;
        while (const dirent* entry = readdir(dir)) {
            // The first case-blind match readdir returns wins; if the host folder holds both "a"
            // and "A", which one is used depends on the listing order.
            if (same_name(entry->d_name, components[i])) {
                match = entry->d_name;
                break;
            }
        }
        closedir(dir);
        // A missing last component is not an error and keeps the caller's spelling, so a create
        // uses that case; a missing middle component is FSE_NOT_EXIST.
        if (match.empty()) {
            result.error = last ? FSE_OK : FSE_NOT_EXIST;
            result.host_path += '/';
            result.host_path += components[i];
            return result;
        }
        result.host_path += '/';
        result.host_path += match;
        struct stat st {};
        // lstat does not follow symlinks, so a symlink is seen as itself and refused by the check
        // below.
        if (lstat(result.host_path.c_str(), &st) != 0) {
            result.error = FSE_INTERNAL;
            result.raw = errno;
            return result;
        }
        // Anything that is neither a folder nor a plain file, symlinks included, makes the whole
        // path invalid.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            result.error = FSE_INVALID_NAME;
            return result;
        }
        // A plain file in the middle of a path, as in "/file.txt/x", means the path does not
        // exist.
        if (!last && !S_ISDIR(st.st_mode)) {
            result.error = FSE_NOT_EXIST;
            return result;
        }
        if (last) {
            result.exists = true;
            result.is_dir = S_ISDIR(st.st_mode);
            // Folders report size 0; only plain files carry their host size.
            result.size = result.is_dir ? 0 : static_cast<uint64_t>(st.st_size);
        }
    }
    return result;
}

// Bytes per cluster: 8 sectors × 512 = 4096.
uint64_t cluster_bytes(HostVolume& volume) {
    return volume.settings().cluster_sectors * kSectorSize;
}

// Rounds up to whole clusters: with 4096-byte clusters, 0 bytes take 0 clusters, 4096 take 1 and
// 5000 take 2.
uint64_t clusters_for(HostVolume& volume, uint64_t bytes) {
    const uint64_t cluster = cluster_bytes(volume);
    return (bytes + cluster - 1) / cluster;
}

// Rounds the capacity down: 256 MiB / 4096 = 65536 clusters.
uint64_t total_clusters(HostVolume& volume) {
    return volume.settings().capacity_bytes / cluster_bytes(volume);
}

// Clusters held under a host folder: each file its size in whole clusters, each directory one cluster.
uint64_t used_clusters(HostVolume& volume, const std::string& folder) {
    // Recursive count below `folder`, not counting the folder itself. An unreadable folder counts
    // 0, entries whose lstat fails are skipped, and symlinks and special files count nothing.
    uint64_t used = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const std::string child = folder + '/' + entry->d_name;
        struct stat st {};
        if (lstat(child.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            used += 1 + used_clusters(volume, child);
        } else if (S_ISREG(st.st_mode)) {
            used += clusters_for(volume, static_cast<uint64_t>(st.st_size));
        }
    }
    closedir(dir);
    return used;
}

// Writes and seeks check the space left against a count taken from the folder once and then kept up to date
// with this volume's own changes (a growing file adds its clusters; anything else that changes the folder
// drops the count), so a write does not walk the folder. The volume queries count afresh.
uint64_t used_clusters(HostVolume& volume) {
    // Counts the whole volume only when no count is held; set_mounted and usage_changed drop it.
    std::optional<uint64_t>& used = volume.used_clusters();
    if (!used.has_value()) {
        used = used_clusters(volume, volume.settings().root);
    }
    return *used;
}

// Called by every entry that may change the folder in a way usage_grew cannot account for, so the
// next query counts afresh.
void usage_changed(HostVolume& volume) {
    volume.used_clusters().reset();
}

// Only growth is added, and only when a count is held. Example with 4096-byte clusters: growing
// from 5000 bytes (2 clusters) to 9000 bytes (3 clusters) adds 1. A shrink goes through
// usage_changed instead.
void usage_grew(HostVolume& volume, uint64_t old_size, uint64_t new_size) {
    std::optional<uint64_t>& used = volume.used_clusters();
    if (used.has_value() && new_size > old_size) {
        *used += clusters_for(volume, new_size) - clusters_for(volume, old_size);
    }
}

// Clamps at 0 when more is in use than the volume holds, for example after the folder was filled
// from the host side.
uint64_t free_clusters(HostVolume& volume) {
    const uint64_t total = total_clusters(volume);
    const uint64_t used = used_clusters(volume);
    return used >= total ? 0 : total - used;
}

// The largest size a file of `current` bytes may grow to with the free clusters left.
uint64_t max_file_size(HostVolume& volume, uint64_t current) {
    // Example with 4096-byte clusters: a 5000-byte file holds 2 clusters; with 3 clusters free it
    // may grow to 5 × 4096 = 20480 bytes.
    return (clusters_for(volume, current) + free_clusters(volume)) * cluster_bytes(volume);
}

// Returns null, with FSE_INVALID_PARAMETER and EBADF set, for a null object, an unmounted volume,
// or an object from an older generation.
HostFile* file_object(HostVolume& volume, File* file, void* file_data) {
    auto* object = static_cast<HostFile*>(file_data);
    // An object from before an unmount is stale, like the library's file object after the volume went away.
    if (object == nullptr || !volume.is_mounted() || object->generation != volume.generation()) {
        set_result(file, FSE_INVALID_PARAMETER, EBADF);
        return nullptr;
    }
    return object;
}

// A failing fstat reads as size 0.
uint64_t file_size(HostFile* object) {
    struct stat st {};
    return fstat(object->fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// File operations.

bool file_open(void* volume_state, File* file, void** file_data, const char* path, FS_AccessMode access_mode,
               FS_OpenMode open_mode) {
    // *file_data is cleared first, so every failure leaves the caller without an object.
    HostVolume& volume = volume_of(volume_state);
    kivo_check(file_data);
    *file_data = nullptr;
    if (!volume.is_mounted()) {
        return set_result(file, FSE_NOT_READY, 0);
    }
    // Access must ask for read, write or both and carry no other bits; the open mode must be one
    // of the five known ones.
    const bool want_read = (access_mode & FSAM_READ) != 0;
    const bool want_write = (access_mode & FSAM_WRITE) != 0;
    const bool known_mode = open_mode == FSOM_OPEN_EXISTING || open_mode == FSOM_OPEN_ALWAYS ||
                            open_mode == FSOM_OPEN_APPEND || open_mode == FSOM_CREATE_NEW ||
                            open_mode == FSOM_CREATE_ALWAYS;
    if ((!want_read && !want_write) || (access_mode & ~FSAM_READ_WRITE) != 0 || !known_mode) {
        return set_result(file, FSE_INVALID_PARAMETER, 0);
    }
    Lookup found = lookup(volume, path);
    if (found.error != FSE_OK) {
        return set_result(file, found.error, found.raw);
    }
    // The root can never be opened as a file.
    if (found.is_root) {
        return set_result(file, FSE_INVALID_NAME, 0);
    }
    // CREATE_NEW on any existing entry, folder or file, answers FSE_EXIST before the folder check
    // below.
    if (found.exists && open_mode == FSOM_CREATE_NEW) {
        return set_result(file, FSE_EXIST, EEXIST);
    }
    // On a folder, OPEN_EXISTING reports that no file is there; the creating modes report
    // FSE_DENIED.
    if (found.is_dir) {
        return set_result(file, open_mode == FSOM_OPEN_EXISTING ? FSE_NOT_EXIST : FSE_DENIED, EISDIR);
    }
    if (!found.exists && open_mode == FSOM_OPEN_EXISTING) {
        return set_result(file, FSE_NOT_EXIST, ENOENT);
    }
    // Any write access opens the host file read-write, and reads are then gated by can_read.
    // O_NOFOLLOW refuses a symlink at the final name.
    int flags = O_CLOEXEC | O_NOFOLLOW | (want_write ? O_RDWR : O_RDONLY);
    // O_EXCL makes the create fail rather than open a file that appeared after the lookup.
    if (!found.exists) {
        flags |= O_CREAT | O_EXCL;
    }
    if (found.exists && open_mode == FSOM_CREATE_ALWAYS) {
        // Like the card, CREATE_ALWAYS empties the file even when the handle only reads.
        if (truncate(found.host_path.c_str(), 0) != 0) {
            return set_result(file, FSE_INTERNAL, errno);
        }
    }
    // New files get mode 0644 on the host.
    const int fd = open(found.host_path.c_str(), flags, 0644);
    // Dropped whether or not the open succeeded, since the truncate above may already have emptied
    // the file.
    usage_changed(volume); // the open may have created or emptied a file
    if (fd < 0) {
        return set_result(file, FSE_INTERNAL, errno);
    }
    // Allocated in the firmware heap and freed only by file_close.
    auto* object = static_cast<HostFile*>(kivo_malloc(sizeof(HostFile)));
    *object = HostFile{fd, volume.generation(), 0, want_read, want_write};
    // Append only sets the starting position to the end; a later seek can still move it back.
    if (open_mode == FSOM_OPEN_APPEND) {
        object->position = file_size(object);
    }
    *file_data = object;
    return set_result(file, FSE_OK, 0);
}

// The descriptor is closed and the object freed even when stale, so a handle kept across an
// unmount leaks nothing; the stale case answers false with the error file_object set.
bool file_close(void* volume_state, File* file, void* file_data) {
    HostVolume& volume = volume_of(volume_state);
    auto* object = static_cast<HostFile*>(file_data);
    if (object == nullptr) {
        return set_result(file, FSE_INVALID_PARAMETER, EBADF);
    }
    const bool valid = file_object(volume, file, file_data) != nullptr;
    close(object->fd);
    kivo_free(object);
    return valid ? set_result(file, FSE_OK, 0) : false;
}

// Loops pread until `count` bytes are read or end of file; a short read at end of file is success
// with the shorter count.
uint16_t file_read(void* volume_state, File* file, void* file_data, void* buffer, uint16_t count) {
    HostFile* object = file_object(volume_of(volume_state), file, file_data);
    if (object == nullptr) {
        return 0;
    }
    if (!object->can_read) {
        set_result(file, FSE_DENIED, EBADF);
        return 0;
    }
    kivo_check(buffer || count == 0);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(object->fd, static_cast<uint8_t*>(buffer) + done, count - done,
                                static_cast<off_t>(object->position + done));
        // On a host error, the bytes already read still advance the position and are returned.
        if (n < 0) {
            set_result(file, FSE_INTERNAL, errno);
            object->position += done;
            return static_cast<uint16_t>(done);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    object->position += done;
    set_result(file, FSE_OK, 0);
    return static_cast<uint16_t>(done);
}

// Writes are capped by the space left on the volume rather than failing outright.
uint16_t file_write(void* volume_state, File* file, void* file_data, const void* buffer, uint16_t count) {
    HostVolume& volume = volume_of(volume_state);
    HostFile* object = file_object(volume, file, file_data);
    if (object == nullptr) {
        return 0;
    }
    if (!object->can_write) {
        set_result(file, FSE_DENIED, EBADF);
        return 0;
    }
    kivo_check(buffer || count == 0);
    const uint64_t size = file_size(object);
    // Example with 4096-byte clusters: a 5000-byte file on a volume with no free clusters may
    // reach 8192 bytes, so a 500-byte write at position 8000 writes 192.
    const uint64_t limit = max_file_size(volume, size);
    // A full volume writes what fits and reports success, as the card does; the caller sees the short count.
    uint64_t allowed = count;
    if (object->position + allowed > limit) {
        // A position already beyond the limit writes 0 bytes and still reports FSE_OK.
        allowed = limit > object->position ? limit - object->position : 0;
    }
    size_t done = 0;
    while (done < allowed) {
        const ssize_t n = pwrite(object->fd, static_cast<const uint8_t*>(buffer) + done, allowed - done,
                                 static_cast<off_t>(object->position + done));
        // A write of 0 bytes is treated as EIO so the loop cannot spin forever.
        if (n <= 0) {
            set_result(file, FSE_INTERNAL, n < 0 ? errno : EIO);
            object->position += done;
            // A partial write leaves the size unknown to the count, so the count is dropped.
            usage_changed(volume);
            return static_cast<uint16_t>(done);
        }
        done += static_cast<size_t>(n);
    }
    object->position += done;
    // usage_grew adds clusters only when the write ended past the old size; a write inside the
    // file changes nothing.
    usage_grew(volume, size, object->position);
    set_result(file, FSE_OK, 0);
    return static_cast<uint16_t>(done);
}

// The offset is 32-bit and relative seeks only move forward from the current position.
bool file_seek(void* volume_state, File* file, void* file_data, uint32_t offset, bool from_start) {
    HostVolume& volume = volume_of(volume_state);
    HostFile* object = file_object(volume, file, file_data);
    if (object == nullptr) {
        return false;
    }
    uint64_t target = from_start ? offset : object->position + offset;
    const uint64_t size = file_size(object);
    // Past the end, a read-only handle stops at the size, while a writable one extends the file.
    if (target > size) {
        if (!object->can_write) {
            target = size;
        } else {
            // Like FAT, a writable file grows to the new position (zero-filled here); on a full volume the
            // position stops at the last cluster that fits.
            const uint64_t limit = max_file_size(volume, size);
            if (target > limit) {
                target = limit;
            }
            // ftruncate extends the file with zero bytes up to the new position.
            if (ftruncate(object->fd, static_cast<off_t>(target)) != 0) {
                // A failed extension may have changed the size, so the count is dropped.
                usage_changed(volume);
                return set_result(file, FSE_INTERNAL, errno);
            }
            usage_grew(volume, size, target);
        }
    }
    object->position = target;
    return set_result(file, FSE_OK, 0);
}

// Reports the handle's own position, which may lie past the end only after an extending seek.
uint64_t file_tell(void* volume_state, File* file, void* file_data) {
    HostFile* object = file_object(volume_of(volume_state), file, file_data);
    if (object == nullptr) {
        return 0;
    }
    set_result(file, FSE_OK, 0);
    return object->position;
}

// Cuts the file at the current position, which requires write access.
bool file_truncate(void* volume_state, File* file, void* file_data) {
    HostVolume& volume = volume_of(volume_state);
    HostFile* object = file_object(volume, file, file_data);
    if (object == nullptr) {
        return false;
    }
    if (!object->can_write) {
        return set_result(file, FSE_DENIED, EBADF);
    }
    // Shrinking cannot go through usage_grew, so the count is dropped instead.
    usage_changed(volume);
    if (ftruncate(object->fd, static_cast<off_t>(object->position)) != 0) {
        return set_result(file, FSE_INTERNAL, errno);
    }
    return set_result(file, FSE_OK, 0);
}

// The size comes from the host file through fstat each time, so it reflects writes from every
// handle.
uint64_t file_size_entry(void* volume_state, File* file, void* file_data) {
    HostFile* object = file_object(volume_of(volume_state), file, file_data);
    if (object == nullptr) {
        return 0;
    }
    set_result(file, FSE_OK, 0);
    return file_size(object);
}

// Succeeds for any handle that is still valid and fails like the other entries for a stale one.
bool file_sync(void* volume_state, File* file, void* file_data) {
    // Host writes reach the folder at once; nothing is cached here.
    return file_object(volume_of(volume_state), file, file_data) != nullptr && set_result(file, FSE_OK, 0);
}

// True when the position is at or past the host file's current size.
bool file_eof(void* volume_state, File* file, void* file_data) {
    HostFile* object = file_object(volume_of(volume_state), file, file_data);
    if (object == nullptr) {
        return false;
    }
    set_result(file, FSE_OK, 0);
    return object->position >= file_size(object);
}

// Directory operations.

HostDir* dir_object(HostVolume& volume, File* file, void* file_data) {
    // Same stale rule as file_object: null, unmounted or an older generation all refuse the
    // object.
    auto* object = static_cast<HostDir*>(file_data);
    if (object == nullptr || !volume.is_mounted() || object->generation != volume.generation()) {
        set_result(file, FSE_INVALID_PARAMETER, EBADF);
        return nullptr;
    }
    return object;
}

// Opens only an existing folder; the root counts as one.
bool dir_open(void* volume_state, File* file, void** file_data, const char* path) {
    HostVolume& volume = volume_of(volume_state);
    kivo_check(file_data);
    *file_data = nullptr;
    if (!volume.is_mounted()) {
        return set_result(file, FSE_NOT_READY, 0);
    }
    const Lookup found = lookup(volume, path);
    if (found.error != FSE_OK) {
        return set_result(file, found.error, found.raw);
    }
    // A missing path, or one naming a plain file, is reported as FSE_NOT_EXIST.
    if (!found.exists || !found.is_dir) {
        return set_result(file, FSE_NOT_EXIST, ENOENT);
    }
    DIR* dir = opendir(found.host_path.c_str());
    if (dir == nullptr) {
        return set_result(file, FSE_INTERNAL, errno);
    }
    // Freed only by dir_close, even once stale.
    auto* object = static_cast<HostDir*>(kivo_malloc(sizeof(HostDir)));
    *object = HostDir{dir, volume.generation()};
    *file_data = object;
    return set_result(file, FSE_OK, 0);
}

// Like file_close, closes and frees a stale object and still answers false for it.
bool dir_close(void* volume_state, File* file, void* file_data) {
    HostVolume& volume = volume_of(volume_state);
    auto* object = static_cast<HostDir*>(file_data);
    if (object == nullptr) {
        return set_result(file, FSE_INVALID_PARAMETER, EBADF);
    }
    const bool valid = dir_object(volume, file, file_data) != nullptr;
    closedir(object->dir);
    kivo_free(object);
    return valid ? set_result(file, FSE_OK, 0) : false;
}

// `info` and `name` are both optional.
bool dir_read(void* volume_state, File* file, void* file_data, FileInfo* info, char* name,
              uint16_t name_length) {
    HostDir* object = dir_object(volume_of(volume_state), file, file_data);
    if (object == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(object->dir)) {
        // Only what a FAT volume could hold is listed: plain files and folders with valid names.
        if (!valid_name(entry->d_name)) {
            continue;
        }
        struct stat st {};
        if (fstatat(dirfd(object->dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
            continue;
        }
        if (info != nullptr) {
            info->flags = S_ISDIR(st.st_mode) ? FSF_DIRECTORY : 0;
            info->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        }
        if (name != nullptr && name_length > 0) {
            // The name is cut to name_length - 1 bytes and terminated: with name_length 8,
            // "report.txt" becomes "report.".
            const size_t length = std::min<size_t>(std::strlen(entry->d_name), name_length - 1u);
            std::memcpy(name, entry->d_name, length);
            name[length] = '\0';
        }
        return set_result(file, FSE_OK, 0);
    }
    // The end of the listing answers false with FSE_NOT_EXIST.
    return set_result(file, FSE_NOT_EXIST, 0);
}

// Restarts the listing from its first entry through rewinddir.
bool dir_rewind(void* volume_state, File* file, void* file_data) {
    HostDir* object = dir_object(volume_of(volume_state), file, file_data);
    if (object == nullptr) {
        return false;
    }
    rewinddir(object->dir);
    return set_result(file, FSE_OK, 0);
}

// Common operations.

FS_Error common_stat(void* volume_state, const char* path, FileInfo* info) {
    // Answers with the lookup's errors; the root is reported as a folder of size 0.
    HostVolume& volume = volume_of(volume_state);
    if (!volume.is_mounted()) {
        return FSE_NOT_READY;
    }
    const Lookup found = lookup(volume, path);
    if (found.error != FSE_OK) {
        return found.error;
    }
    if (!found.exists) {
        return FSE_NOT_EXIST;
    }
    if (info != nullptr) {
        info->flags = found.is_dir ? FSF_DIRECTORY : 0;
        info->size = found.size;
    }
    return FSE_OK;
}

// The root cannot be removed.
FS_Error common_remove(void* volume_state, const char* path) {
    HostVolume& volume = volume_of(volume_state);
    if (!volume.is_mounted()) {
        return FSE_NOT_READY;
    }
    const Lookup found = lookup(volume, path);
    if (found.error != FSE_OK) {
        return found.error;
    }
    if (found.is_root) {
        return FSE_INVALID_NAME;
    }
    // Dropped before the existence check, so even a failed remove makes the next query count
    // afresh.
    usage_changed(volume);
    if (!found.exists) {
        return FSE_NOT_EXIST;
    }
    if (found.is_dir) {
        // rmdir removes only empty folders; a folder with entries answers FSE_DENIED.
        if (rmdir(found.host_path.c_str()) != 0) {
            return (errno == ENOTEMPTY || errno == EEXIST) ? FSE_DENIED : FSE_INTERNAL;
        }
        return FSE_OK;
    }
    return unlink(found.host_path.c_str()) == 0 ? FSE_OK : FSE_INTERNAL;
}

// Creates one folder, and only when its parent exists; the lookup answers FSE_NOT_EXIST otherwise.
FS_Error common_mkdir(void* volume_state, const char* path) {
    HostVolume& volume = volume_of(volume_state);
    if (!volume.is_mounted()) {
        return FSE_NOT_READY;
    }
    const Lookup found = lookup(volume, path);
    if (found.error != FSE_OK) {
        return found.error;
    }
    if (found.is_root) {
        return FSE_INVALID_NAME;
    }
    usage_changed(volume);
    if (found.exists) {
        return FSE_EXIST;
    }
    // A directory takes one cluster; a full volume refuses it as the card does.
    if (free_clusters(volume) == 0) {
        return FSE_DENIED;
    }
    return mkdir(found.host_path.c_str(), 0755) == 0 ? FSE_OK : FSE_INTERNAL;
}

// Total is the capacity rounded down to whole clusters; free always comes from a fresh count.
FS_Error common_fs_info(void* volume_state, const char* path, uint64_t* total_space, uint64_t* free_space) {
    HostVolume& volume = volume_of(volume_state);
    (void)path; // like the card, the figures are the volume's whatever the rest of the path says
    if (!volume.is_mounted()) {
        return FSE_NOT_READY;
    }
    if (total_space != nullptr) {
        *total_space = total_clusters(volume) * cluster_bytes(volume);
    }
    if (free_space != nullptr) {
        usage_changed(volume); // a fresh count: the folder may have changed from the host's side
        *free_space = free_clusters(volume) * cluster_bytes(volume);
    }
    return FSE_OK;
}

// Folds letter case and drops empty and "." components, resolving ".." textually; false when ".." would
// climb above the root.
bool normalise(const char* path, std::string& out) {
    std::vector<std::string> parts;
    std::string_view text(path);
    while (!text.empty()) {
        const size_t slash = text.find('/');
        const std::string_view part = text.substr(0, slash);
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
            continue;
        }
        std::string folded(part);
        for (char& c : folded) {
            c = fold(c);
        }
        parts.push_back(std::move(folded));
    }
    out.clear();
    for (const std::string& part : parts) {
        out += '/';
        out += part;
    }
    return true;
}

// "/Foo" and "foo/" are equivalent; a path climbing above the root matches nothing, not even
// itself.
bool common_equivalent_path(void* volume_state, const char* path1, const char* path2) {
    (void)volume_of(volume_state);
    kivo_check(path1 && path2);
    std::string a;
    std::string b;
    return normalise(path1, a) && normalise(path2, b) && a == b;
}

// Volume operations.

FS_Error storage_mount(void* volume_state) {
    // No card answers FSE_NOT_READY; an injected mount failure or a root that is not a real folder
    // answers FSE_NOT_EXIST.
    HostVolume& volume = volume_of(volume_state);
    if (!volume.settings().card_present) {
        return FSE_NOT_READY;
    }
    struct stat st {};
    // lstat means a root that is a symlink does not mount.
    if (volume.settings().mount_fails || lstat(volume.settings().root.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return FSE_NOT_EXIST;
    }
    // set_mounted also advances the generation and drops the count.
    volume.set_mounted(true);
    return FSE_OK;
}

// Calling it on an unmounted volume is harmless and leaves the generation alone.
FS_Error storage_unmount(void* volume_state) {
    HostVolume& volume = volume_of(volume_state);
    if (volume.is_mounted()) {
        volume.set_mounted(false);
    }
    return FSE_OK;
}

// Needs the card but not a working file system; this is the way out of mount_fails.
FS_Error storage_format(void* volume_state) {
    HostVolume& volume = volume_of(volume_state);
    HostVolumeSettings& settings = volume.settings();
    if (!settings.card_present) {
        return FSE_NOT_READY;
    }
    // Unmounting first makes every open file and folder stale before its contents go.
    if (volume.is_mounted()) {
        volume.set_mounted(false);
    }
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(settings.root);
    // Recreates the root folder if it is missing.
    fs::create_directories(root, error);
    if (error) {
        return FSE_INTERNAL;
    }
    // remove_all takes a symlink itself, never what it points to.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        fs::remove_all(it->path(), error);
    }
    if (error) {
        return FSE_INTERNAL;
    }
    // The label and the fault flag are only reset once the folder is empty.
    settings.label = kFormatLabel;
    settings.mount_fails = false;
    // The result is the mount's, so a folder that cannot be mounted still fails here.
    return storage_mount(volume_state);
}

// out_size must be at least 1; longer text is cut and always terminated.
void copy_text(char* out, size_t out_size, const std::string& text) {
    const size_t length = std::min(text.size(), out_size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

FS_Error storage_info(void* volume_state, SDInfo* info) {
    HostVolume& volume = volume_of(volume_state);
    kivo_check(info);
    // Zeroed first, so a FSE_NOT_READY answer leaves only zeros.
    std::memset(info, 0, sizeof(*info));
    const HostVolumeSettings& settings = volume.settings();
    if (!settings.card_present || !volume.is_mounted()) {
        return FSE_NOT_READY;
    }
    const uint64_t sectors = settings.cluster_sectors;
    info->fs_type = settings.fs_type;
    // Example: 65536 clusters × 8 sectors / 1024 × 512 = 262144 KiB for a 256 MiB volume.
    info->kb_total = static_cast<uint32_t>(total_clusters(volume) * sectors / 1024 * kSectorSize);
    usage_changed(volume); // a fresh count: the folder may have changed from the host's side
    info->kb_free = static_cast<uint32_t>(free_clusters(volume) * sectors / 1024 * kSectorSize);
    info->cluster_size = settings.cluster_sectors;
    info->sector_size = kSectorSize;
    copy_text(info->label, sizeof(info->label), settings.label);
    info->manufacturer_id = settings.manufacturer_id;
    copy_text(info->oem_id, sizeof(info->oem_id), settings.oem_id);
    copy_text(info->product_name, sizeof(info->product_name), settings.product_name);
    info->product_revision_major = settings.product_revision_major;
    info->product_revision_minor = settings.product_revision_minor;
    info->product_serial_number = settings.product_serial_number;
    info->manufacturing_month = settings.manufacturing_month;
    info->manufacturing_year = settings.manufacturing_year;
    return FSE_OK;
}

// The pointer stays valid only while settings.prefix is not changed.
const char* storage_prefix(void* volume_state) {
    return volume_of(volume_state).settings().prefix.c_str();
}

// Within each sub-table the entries are positional, so their order must match the fields of that
// FS_Api part.
constexpr FS_Api kApi = {
    .file = {file_open, file_close, file_read, file_write, file_seek, file_tell, file_truncate,
             file_size_entry, file_sync, file_eof},
    .dir = {dir_open, dir_close, dir_read, dir_rewind},
    .common = {common_stat, common_remove, common_mkdir, common_fs_info, common_equivalent_path},
    .storage = {storage_mount, storage_unmount, storage_format, storage_info, storage_prefix},
};

} // namespace

// One table serves every volume; the volume state passed with each call tells them apart.
const FS_Api* fs_api() {
    return &kApi;
}

} // namespace host
