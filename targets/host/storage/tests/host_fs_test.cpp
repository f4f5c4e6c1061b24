// SPDX-License-Identifier: Apache-2.0
#include "host_fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every call in these tests goes through the function table from host::fs_api(); the table pointer
// is dereferenced without a check.
const FS_Api& api() {
    return *host::fs_api();
}

// Each case gets a fresh temporary folder: <tmp>/vol is the volume, <tmp>/outside lies beyond its root.
class HostFsTest : public testing::Test {
  protected:
    // <tmp>/outside serves only as a target for symbolic links, so the path cases can show that
    // nothing reaches beyond the volume.
    void SetUp() override {
        char pattern[] = "/tmp/host_fs_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        fs::create_directory(m_tmp / "vol");
        fs::create_directory(m_tmp / "outside");
        host::HostVolumeSettings settings;
        settings.root = (m_tmp / "vol").string();
        m_volume = std::make_unique<host::HostVolume>(settings);
        // Each case starts mounted; cases that need an unmounted or remounted volume do that
        // themselves.
        ASSERT_EQ(api().storage.mount(vol()), FSE_OK);
    }
    void TearDown() override {
        // The handles themselves lived in the finished test body; only the objects are left to release.
        for (auto& [file, open] : m_open) {
            // A non-null object means the body never called close(); the File it belonged to is
            // gone, so a scratch File takes the error code, and the map key is only compared,
            // never followed.
            if (open.data != nullptr) {
                File scratch{};
                (open.dir ? api().dir.close : api().file.close)(vol(), &scratch, open.data);
            }
        }
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(m_tmp, error);
    }

    void* vol() { return m_volume.get(); }
    // Reaches the volume's backing folder directly, bypassing the table, to set up or inspect
    // files.
    fs::path host(const std::string& relative) { return m_tmp / "vol" / relative; }

    void put(const std::string& relative, const std::string& content) {
        // Parent folders are not created here, so cases make folders before putting files into
        // them.
        std::ofstream(host(relative), std::ios::binary) << content;
    }
    std::string get(const std::string& relative) {
        std::ifstream in(host(relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Opens through the table and keeps the per-open object so TearDown can release it.
    bool open(File& file, const char* path, uint8_t access, uint8_t mode) {
        // Resetting the File clears the error_id left by an earlier case in the same loop; the map
        // entry exists before the call so the open can store its object in a slot whose address
        // stays fixed, as std::map never moves its nodes.
        file = File{};
        file.type = FileTypeOpenFile;
        m_open[&file] = Open{};
        return api().file.open(vol(), &file, &m_open[&file].data, path, static_cast<FS_AccessMode>(access),
                               static_cast<FS_OpenMode>(mode));
    }
    bool open_dir(File& file, const char* path) {
        file = File{};
        file.type = FileTypeOpenDir;
        // The dir flag makes close() and TearDown pick dir.close for this handle.
        m_open[&file] = Open{nullptr, true};
        return api().dir.open(vol(), &file, &m_open[&file].data, path);
    }
    // at() throws for a File never opened through these helpers, which fails the case loudly.
    void* data(File& file) { return m_open.at(&file).data; }
    bool close(File& file) {
        Open& open = m_open.at(&file);
        const bool ok = (open.dir ? api().dir.close : api().file.close)(vol(), &file, open.data);
        // Cleared even when close reports failure, so TearDown never closes the same object twice.
        open.data = nullptr;
        return ok;
    }
    uint16_t write(File& file, const std::string& text) {
        // The table takes a 16-bit count, so texts written here stay under 65536 bytes.
        return api().file.write(vol(), &file, data(file), text.data(), static_cast<uint16_t>(text.size()));
    }
    std::string read(File& file, uint16_t count) {
        std::string buffer(count, '\0');
        // The buffer shrinks to the count actually read: a short read at the end or a refused read
        // gives a shorter or empty string.
        buffer.resize(api().file.read(vol(), &file, data(file), buffer.data(), count));
        return buffer;
    }
    uint64_t tell(File& file) { return api().file.tell(vol(), &file, data(file)); }
    uint64_t size(File& file) { return api().file.size(vol(), &file, data(file)); }
    // from_start false moves relative to the current position: at 7, seek(2, false) reaches 9.
    bool seek(File& file, uint32_t offset, bool from_start) {
        return api().file.seek(vol(), &file, data(file), offset, from_start);
    }

    // Entries of a directory listing: name to (flags, size).
    std::map<std::string, std::pair<uint8_t, uint64_t>> list(File& dir) {
        // Reads until dir.read returns false; entries are keyed by name, so listing order is not
        // checked. The 256-byte buffer holds a 255-character name and its terminator.
        std::map<std::string, std::pair<uint8_t, uint64_t>> entries;
        FileInfo info{};
        char name[256];
        while (api().dir.read(vol(), &dir, data(dir), &info, name, sizeof(name))) {
            entries[name] = {info.flags, info.size};
        }
        // The end of a listing shows as FSE_NOT_EXIST in the handle's error_id.
        EXPECT_EQ(dir.error_id, FSE_NOT_EXIST);
        return entries;
    }

    fs::path m_tmp;
    std::unique_ptr<host::HostVolume> m_volume;
    struct Open {
        void* data = nullptr;
        bool dir = false;
    };
    std::map<File*, Open> m_open;
};

// Files

struct OpenModeCase {
    const char* label;
    uint8_t mode;
    bool existing; // "/f" holds "hello" before the open
    // The error expected in file.error_id; the open itself returns true only for FSE_OK.
    FS_Error error;
    uint64_t position;   // after a successful open
    const char* content; // after writing "XY" at that position, or untouched; null: no file
};

TEST_F(HostFsTest, FileOpen_EachModeHandlesMissingAndPresentFiles) {
    // Each open mode against a missing and a present file. Traced: append on "hello" starts at 5,
    // so "XY" gives "helloXY"; open existing starts at 0 and overwrites "he", giving "XYllo";
    // create always empties the file first, leaving "XY".
    const OpenModeCase cases[] = {
        {"existing/present", FSOM_OPEN_EXISTING, true, FSE_OK, 0, "XYllo"},
        {"existing/missing", FSOM_OPEN_EXISTING, false, FSE_NOT_EXIST, 0, nullptr},
        {"always/present", FSOM_OPEN_ALWAYS, true, FSE_OK, 0, "XYllo"},
        {"always/missing", FSOM_OPEN_ALWAYS, false, FSE_OK, 0, "XY"},
        {"append/present", FSOM_OPEN_APPEND, true, FSE_OK, 5, "helloXY"},
        {"append/missing", FSOM_OPEN_APPEND, false, FSE_OK, 0, "XY"},
        {"create new/present", FSOM_CREATE_NEW, true, FSE_EXIST, 0, "hello"},
        {"create new/missing", FSOM_CREATE_NEW, false, FSE_OK, 0, "XY"},
        {"create always/present", FSOM_CREATE_ALWAYS, true, FSE_OK, 0, "XY"},
        {"create always/missing", FSOM_CREATE_ALWAYS, false, FSE_OK, 0, "XY"},
    };
    for (const OpenModeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing first gives every case a known start; fs::remove on a missing file just returns
        // false.
        fs::remove(host("f"));
        if (c.existing) {
            put("f", "hello");
        }
        File file;
        EXPECT_EQ(open(file, "/f", FSAM_READ_WRITE, c.mode), c.error == FSE_OK);
        EXPECT_EQ(file.error_id, c.error);
        if (c.error == FSE_OK) {
            EXPECT_EQ(tell(file), c.position);
            EXPECT_EQ(write(file, "XY"), 2);
            EXPECT_TRUE(close(file));
        } else {
            // A failed open leaves no per-open object behind.
            EXPECT_EQ(data(file), nullptr);
        }
        if (c.content == nullptr) {
            EXPECT_FALSE(fs::exists(host("f")));
        } else {
            EXPECT_EQ(get("f"), c.content);
        }
    }
}

TEST_F(HostFsTest, FileOpen_CreateAlwaysTruncatesEvenForReadOnlyAccess) {
    put("f", "hello");
    File file;
    // Create always empties the file even though the handle may only read, so the size is 0.
    ASSERT_TRUE(open(file, "/f", FSAM_READ, FSOM_CREATE_ALWAYS));
    EXPECT_EQ(size(file), 0u);
}

TEST_F(HostFsTest, FileAccess_IsEnforcedPerHandle) {
    put("f", "hello");
    File reader;
    ASSERT_TRUE(open(reader, "/f", FSAM_READ, FSOM_OPEN_EXISTING));
    // A refused write returns a count of 0 and sets FSE_DENIED; truncate is refused the same way.
    EXPECT_EQ(write(reader, "XY"), 0);
    EXPECT_EQ(reader.error_id, FSE_DENIED);
    EXPECT_FALSE(api().file.truncate(vol(), &reader, data(reader)));
    EXPECT_EQ(reader.error_id, FSE_DENIED);
    // A reader's seek past the end stops at the end instead of growing the file.
    EXPECT_TRUE(seek(reader, 100, true));
    // 5 is the length of "hello": the position is held at the end and the host file keeps its
    // content.
    EXPECT_EQ(tell(reader), 5u);
    EXPECT_EQ(get("f"), "hello");

    File writer;
    ASSERT_TRUE(open(writer, "/g", FSAM_WRITE, FSOM_CREATE_NEW));
    // A write-only handle reads nothing and reports FSE_DENIED.
    EXPECT_EQ(read(writer, 4), "");
    EXPECT_EQ(writer.error_id, FSE_DENIED);
}

TEST_F(HostFsTest, FileOpen_RefusesUnknownModes) {
    // Access values 0 and 4 and open modes 0, 3 and 32 are each refused with
    // FSE_INVALID_PARAMETER, and the check after the loop shows that not even FSOM_OPEN_ALWAYS
    // created the file.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0, FSOM_OPEN_ALWAYS}, {4, FSOM_OPEN_ALWAYS}, {FSAM_READ, 0}, {FSAM_READ, 3}, {FSAM_READ, 32}};
    for (const auto& [access, mode] : cases) {
        SCOPED_TRACE(testing::Message() << int(access) << "/" << int(mode));
        File file;
        EXPECT_FALSE(open(file, "/f", access, mode));
        EXPECT_EQ(file.error_id, FSE_INVALID_PARAMETER);
    }
    EXPECT_FALSE(fs::exists(host("f")));
}

TEST_F(HostFsTest, FileIo_ReadWriteSeekTellSizeTruncateEof) {
    File file;
    ASSERT_TRUE(open(file, "/f", FSAM_READ_WRITE, FSOM_CREATE_NEW));
    EXPECT_EQ(write(file, "0123456789"), 10);
    EXPECT_EQ(size(file), 10u);
    // After writing ten bytes the position equals the size, so eof holds.
    EXPECT_TRUE(api().file.eof(vol(), &file, data(file)));

    EXPECT_TRUE(seek(file, 3, true));
    // From 3, four bytes are read and the position lands on 7.
    EXPECT_EQ(read(file, 4), "3456");
    EXPECT_EQ(tell(file), 7u);
    EXPECT_TRUE(seek(file, 2, false));
    EXPECT_EQ(tell(file), 9u);
    EXPECT_FALSE(api().file.eof(vol(), &file, data(file)));
    // Asking for 100 bytes at position 9 yields only the last one; the short read is not an error,
    // error_id stays FSE_OK.
    EXPECT_EQ(read(file, 100), "9");
    EXPECT_EQ(file.error_id, FSE_OK);
    EXPECT_TRUE(api().file.eof(vol(), &file, data(file)));

    EXPECT_TRUE(seek(file, 5, true));
    // Truncating cuts the file at the current position, 5, leaving "01234" on the host once
    // synced.
    EXPECT_TRUE(api().file.truncate(vol(), &file, data(file)));
    EXPECT_EQ(size(file), 5u);
    EXPECT_TRUE(api().file.sync(vol(), &file, data(file)));
    EXPECT_EQ(get("f"), "01234");

    // A writer's seek past the end grows the file, zero-filled.
    EXPECT_TRUE(seek(file, 8, true));
    EXPECT_EQ(size(file), 8u);
    EXPECT_EQ(write(file, "!"), 1);
    // Bytes 5 to 7 are the zeros from the growing seek; the write at 8 makes the file nine bytes
    // long.
    EXPECT_EQ(get("f"), std::string("01234\0\0\0!", 9));
    EXPECT_TRUE(close(file));
    EXPECT_EQ(file.error_id, FSE_OK);
}

TEST_F(HostFsTest, FileHandle_AfterUnmountIsInvalidAndCloseStillReleasesIt) {
    File file;
    ASSERT_TRUE(open(file, "/f", FSAM_READ_WRITE, FSOM_CREATE_NEW));
    // Unmounting and mounting again leaves handles opened before invalid, although the volume is
    // mounted when they are used.
    ASSERT_EQ(api().storage.unmount(vol()), FSE_OK);
    ASSERT_EQ(api().storage.mount(vol()), FSE_OK);
    EXPECT_EQ(write(file, "x"), 0);
    EXPECT_EQ(file.error_id, FSE_INVALID_PARAMETER);
    // close reports failure here, but the helper drops the object anyway, so TearDown does not
    // close it again.
    EXPECT_FALSE(close(file));
    EXPECT_EQ(file.error_id, FSE_INVALID_PARAMETER);
    // A failed open leaves no object; closing that is refused too.
    File missing;
    ASSERT_FALSE(open(missing, "/nothing", FSAM_READ, FSOM_OPEN_EXISTING));
    // The failed open left a null object, and closing that is refused with FSE_INVALID_PARAMETER.
    EXPECT_FALSE(close(missing));
    EXPECT_EQ(missing.error_id, FSE_INVALID_PARAMETER);
}

// Directories

TEST_F(HostFsTest, DirRead_ListsFilesAndFoldersWithSizesThenEndsAndRewinds) {
    put("a.txt", "abc");
    put("big.bin", std::string(5000, 'x'));
    fs::create_directory(host("Sub"));
    put("Sub/inner", "zz");
    fs::create_symlink(m_tmp / "outside", host("link")); // not part of a FAT volume: left out

    File dir;
    ASSERT_TRUE(open_dir(dir, "/"));
    // Sizes are the host files' byte counts, 3 and 5000, and 0 for the folder, which alone carries
    // FSF_DIRECTORY.
    const std::map<std::string, std::pair<uint8_t, uint64_t>> expected = {
        {"a.txt", {0, 3}}, {"big.bin", {0, 5000}}, {"Sub", {FSF_DIRECTORY, 0}}};
    EXPECT_EQ(list(dir), expected);
    // Once the listing has ended, further reads keep returning false, even with null info and
    // name.
    EXPECT_FALSE(api().dir.read(vol(), &dir, data(dir), nullptr, nullptr, 0));
    // Rewinding restarts the listing, which then yields the same three entries.
    EXPECT_TRUE(api().dir.rewind(vol(), &dir, data(dir)));
    EXPECT_EQ(list(dir), expected);
    EXPECT_TRUE(close(dir));

    File sub;
    // "/SUB" finds "Sub" because names match without letter case; its one entry is "inner".
    ASSERT_TRUE(open_dir(sub, "/SUB"));
    EXPECT_EQ(list(sub).size(), 1u);
}

TEST_F(HostFsTest, DirRead_TruncatesTheNameToTheBuffer) {
    put("abcdef", "");
    // The length counts the terminator: 4 gives three letters and a NUL, 1 gives only the NUL, 7
    // or more the whole six-letter name.
    const std::pair<uint16_t, const char*> cases[] = {
        {1, ""}, {4, "abc"}, {6, "abcde"}, {7, "abcdef"}, {50, "abcdef"}};
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        File dir;
        ASSERT_TRUE(open_dir(dir, "/"));
        char name[64];
        std::memset(name, '#', sizeof(name));
        ASSERT_TRUE(api().dir.read(vol(), &dir, data(dir), nullptr, name, length));
        EXPECT_STREQ(name, expected);
        // The byte at the given length keeps its marker, so nothing past the limit was written.
        EXPECT_EQ(name[length], '#'); // nothing written past the given length
        close(dir);
    }
    File dir;
    ASSERT_TRUE(open_dir(dir, "/"));
    char untouched = '#';
    // A length of 0 writes nothing at all, not even a terminator, yet the entry is still read.
    EXPECT_TRUE(api().dir.read(vol(), &dir, data(dir), nullptr, &untouched, 0));
    EXPECT_EQ(untouched, '#');
}

TEST_F(HostFsTest, DirOpen_RefusesFilesAndMissingFolders) {
    put("f", "");
    File dir;
    EXPECT_FALSE(open_dir(dir, "/f"));
    // A file opened as a folder and a missing folder both report FSE_NOT_EXIST.
    EXPECT_EQ(dir.error_id, FSE_NOT_EXIST);
    File missing;
    EXPECT_FALSE(open_dir(missing, "/none"));
    EXPECT_EQ(missing.error_id, FSE_NOT_EXIST);
    File folder_as_file;
    fs::create_directory(host("d"));
    // A folder opened as an existing file reads as missing, while opening it for writing with
    // FSOM_OPEN_ALWAYS is refused with FSE_DENIED.
    EXPECT_FALSE(open(folder_as_file, "/d", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_EQ(folder_as_file.error_id, FSE_NOT_EXIST);
    EXPECT_FALSE(open(folder_as_file, "/d", FSAM_WRITE, FSOM_OPEN_ALWAYS));
    EXPECT_EQ(folder_as_file.error_id, FSE_DENIED);
}

// Names and paths

TEST_F(HostFsTest, Names_AreMatchedWithoutLetterCase) {
    put("a.txt", "lower");
    fs::create_directory(host("sub"));
    put("sub/File.Txt", "nested");
    put("b", "");

    File file;
    // Names are matched without letter case at every level of the path, as the nested open shows.
    ASSERT_TRUE(open(file, "/A.TXT", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_EQ(read(file, 10), "lower");
    File nested;
    ASSERT_TRUE(open(nested, "/SUB/file.txt", FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_EQ(read(nested, 10), "nested");

    File clash;
    // "/B" clashes with the existing "b", so a new file is refused, as is a folder "/Sub" beside
    // "sub".
    EXPECT_FALSE(open(clash, "/B", FSAM_WRITE, FSOM_CREATE_NEW));
    EXPECT_EQ(clash.error_id, FSE_EXIST);
    EXPECT_EQ(api().common.mkdir(vol(), "/Sub"), FSE_EXIST);
    FileInfo info{};
    EXPECT_EQ(api().common.stat(vol(), "/sUb/FILE.TXT", &info), FSE_OK);
    EXPECT_EQ(info.size, 6u);
    // Opening another spelling for writing reaches the same file, never a second one.
    File again;
    // Appending through "/B" writes into "b"; no second file named "B" appears on the host.
    ASSERT_TRUE(open(again, "/B", FSAM_WRITE, FSOM_OPEN_APPEND));
    EXPECT_EQ(write(again, "1"), 1);
    EXPECT_EQ(get("b"), "1");
    EXPECT_FALSE(fs::exists(host("B")));
}

TEST_F(HostFsTest, Paths_ThatAreMalformedOrLeaveTheVolumeAreRefused) {
    fs::create_directory(host("d"));
    put("d/f", "");
    fs::create_symlink(m_tmp / "outside", host("out"));
    fs::create_symlink(host("d"), host("in"));
    fs::create_symlink(host("d/f"), host("flink"));
    const std::string too_long = "/" + std::string(256, 'n');
    // Each path is refused with FSE_INVALID_NAME by every operation: paths without a leading
    // separator, "." and ".." components (even "/d/../d/f", which would end inside), a backslash,
    // the listed reserved characters, a control character, any symbolic link whether it points out
    // of the volume or back into it, and a 256-character name.
    const char* paths[] = {"x",      "d/f",  "/.",     "/..",   "/../outside/x", "/d/../d/f",     "/d/./f",
                           "/d\\f",  "/a*b", "/a?b",   "/a:b",  "/a<b",          "/a|b",          "/a\"b",
                           "/a\x01", "/out", "/out/x", "/in/f", "/flink",        too_long.c_str()};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        File file;
        EXPECT_FALSE(open(file, path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS));
        EXPECT_EQ(file.error_id, FSE_INVALID_NAME);
        File dir;
        EXPECT_FALSE(open_dir(dir, path));
        EXPECT_EQ(dir.error_id, FSE_INVALID_NAME);
        EXPECT_EQ(api().common.stat(vol(), path, nullptr), FSE_INVALID_NAME);
        EXPECT_EQ(api().common.mkdir(vol(), path), FSE_INVALID_NAME);
        EXPECT_EQ(api().common.remove(vol(), path), FSE_INVALID_NAME);
    }
    // Nothing was created outside, and the refused remove left "d/f" in place.
    EXPECT_TRUE(fs::is_empty(m_tmp / "outside"));
    EXPECT_TRUE(fs::exists(host("d/f")));
    // Doubled separators are skipped, as FAT does.
    for (const char* path : {"//d/f", "/d//f", "/d/f//"}) {
        EXPECT_EQ(api().common.stat(vol(), path, nullptr), FSE_OK) << path;
    }
    // A 255-character name is still a valid one.
    const std::string longest = "/" + std::string(255, 'n');
    EXPECT_EQ(api().common.mkdir(vol(), longest.c_str()), FSE_OK);
}

TEST_F(HostFsTest, Paths_RootAndTrailingSeparator) {
    fs::create_directory(host("d"));
    FileInfo info{};
    // The empty path and "/" both name the root: it stats as a folder but can't be removed, made,
    // or opened as a file.
    for (const char* root : {"", "/"}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(api().common.stat(vol(), root, &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        EXPECT_EQ(api().common.remove(vol(), root), FSE_INVALID_NAME);
        EXPECT_EQ(api().common.mkdir(vol(), root), FSE_INVALID_NAME);
        File file;
        EXPECT_FALSE(open(file, root, FSAM_READ, FSOM_OPEN_ALWAYS));
        EXPECT_EQ(file.error_id, FSE_INVALID_NAME);
    }
    // A trailing separator is accepted after a folder.
    EXPECT_EQ(api().common.stat(vol(), "/d/", &info), FSE_OK);
    // A missing parent folder gives FSE_NOT_EXIST, both for stat and for an open that would create
    // the file.
    EXPECT_EQ(api().common.stat(vol(), "/missing/f", &info), FSE_NOT_EXIST);
    File file;
    EXPECT_FALSE(open(file, "/missing/f", FSAM_WRITE, FSOM_OPEN_ALWAYS));
    EXPECT_EQ(file.error_id, FSE_NOT_EXIST);
}

TEST(HostFsEquivalentPath, ComparesNormalisedCaseFoldedPaths) {
    // The volume is built from default settings and never mounted: comparing paths needs no folder
    // on the host.
    host::HostVolume volume({});
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/a/b", "/a/b", true},   {"/A/b.TXT", "/a/B.txt", true}, {"/a/b/", "/a/b", true},
        {"/a//b", "/a/b", true},  {"/a/./b", "/a/b", true},       {"/a/c/../b", "/a/b", true},
        {"/a/b", "/a/bc", false}, {"/a/b", "/a", false},          {"/../a", "/a", false},
        {"/", "", true},
    };
    // ".." inside a path cancels the component before it, but a leading "/.." does not stay at the
    // root, so "/../a" differs from "/a". Each pair is checked in both orders, so the comparison
    // must be symmetric.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(api().common.equivalent_path(&volume, c.a, c.b), c.same);
        EXPECT_EQ(api().common.equivalent_path(&volume, c.b, c.a), c.same);
    }
}

// Common operations

TEST_F(HostFsTest, MkdirAndRemove_BehaveLikeFat) {
    EXPECT_EQ(api().common.mkdir(vol(), "/d"), FSE_OK);
    EXPECT_TRUE(fs::is_directory(host("d")));
    EXPECT_EQ(api().common.mkdir(vol(), "/d"), FSE_EXIST);
    // mkdir does not create missing parents.
    EXPECT_EQ(api().common.mkdir(vol(), "/x/y"), FSE_NOT_EXIST);
    put("d/f", "1");
    // A folder still holding a file can't be removed; names match without case here too.
    EXPECT_EQ(api().common.remove(vol(), "/D"), FSE_DENIED);
    EXPECT_EQ(api().common.remove(vol(), "/d/F"), FSE_OK);
    EXPECT_FALSE(fs::exists(host("d/f")));
    EXPECT_EQ(api().common.remove(vol(), "/d"), FSE_OK);
    EXPECT_FALSE(fs::exists(host("d")));
    // A second remove of the same folder reports it missing.
    EXPECT_EQ(api().common.remove(vol(), "/d"), FSE_NOT_EXIST);
}

TEST_F(HostFsTest, Stat_ReportsKindAndSize) {
    put("f", "12345");
    fs::create_directory(host("d"));
    FileInfo info{};
    ASSERT_EQ(api().common.stat(vol(), "/f", &info), FSE_OK);
    EXPECT_FALSE(file_info_is_dir(&info));
    EXPECT_EQ(info.size, 5u);
    ASSERT_EQ(api().common.stat(vol(), "/d", &info), FSE_OK);
    EXPECT_TRUE(file_info_is_dir(&info));
    // A null info pointer is accepted; only the result code comes back.
    EXPECT_EQ(api().common.stat(vol(), "/d", nullptr), FSE_OK);
    EXPECT_EQ(api().common.stat(vol(), "/g", &info), FSE_NOT_EXIST);
}

// Space and volume information

TEST_F(HostFsTest, Space_FollowsCapacityInWholeClusters) {
    m_volume->settings().capacity_bytes = (1u << 20) + 1000; // the odd 1000 bytes make no cluster
    m_volume->settings().cluster_sectors = 2;                // 1 KiB clusters
    uint64_t total = 0;
    uint64_t free = 0;
    // On an empty volume total and free count only the 1024 whole clusters, 1 MiB each.
    ASSERT_EQ(api().common.fs_info(vol(), "/", &total, &free), FSE_OK);
    EXPECT_EQ(total, 1u << 20);
    EXPECT_EQ(free, 1u << 20);

    put("f", std::string(1500, 'x')); // two clusters
    fs::create_directory(host("d"));  // one cluster
    put("d/g", "y");                  // one cluster
    ASSERT_EQ(api().common.fs_info(vol(), "/d", &total, &free), FSE_OK);
    // Each file or folder takes whole clusters: 1500 bytes take two, the folder one and the
    // one-byte file one, four in all. Asking about "/d" still gives the whole volume's free space.
    EXPECT_EQ(free, (1u << 20) - 4 * 1024);
    EXPECT_EQ(api().common.fs_info(vol(), "/", nullptr, nullptr), FSE_OK);

    SDInfo info;
    // Filling the struct with 0x5a first shows that every checked field was written by info.
    std::memset(&info, 0x5a, sizeof(info));
    ASSERT_EQ(api().storage.info(vol(), &info), FSE_OK);
    EXPECT_EQ(info.fs_type, FST_EXFAT);
    // The expected sizes repeat the arithmetic in integers: clusters times sectors per cluster,
    // divided by 1024, times the sector size; for the total, 1024 × 2 / 1024 × 512 gives 1024 KiB.
    EXPECT_EQ(info.kb_total, 1024u * 2 / 1024 * 512);
    EXPECT_EQ(info.kb_free, 1020u * 2 / 1024 * 512);
    // cluster_size carries sectors per cluster, not bytes.
    EXPECT_EQ(info.cluster_size, 2);
    EXPECT_EQ(info.sector_size, 512);
    EXPECT_STREQ(info.label, "Korvel SD");
    // The identity fields are copied from the volume's settings.
    EXPECT_EQ(info.manufacturer_id, m_volume->settings().manufacturer_id);
    EXPECT_EQ(info.manufacturing_year, m_volume->settings().manufacturing_year);
}

TEST_F(HostFsTest, Info_CutsLongIdentityTextsToTheirFields) {
    m_volume->settings().label = std::string(40, 'L');
    m_volume->settings().oem_id = "OEM";
    m_volume->settings().product_name = "PRODUCT";
    SDInfo info{};
    ASSERT_EQ(api().storage.info(vol(), &info), FSE_OK);
    // Longer texts are cut to what each field holds: 33 characters of label, 2 of the OEM id and 5
    // of the product name, each still terminated.
    EXPECT_EQ(std::string(info.label), std::string(33, 'L'));
    EXPECT_STREQ(info.oem_id, "OE");
    EXPECT_STREQ(info.product_name, "PRODU");
}

TEST_F(HostFsTest, Space_AFullVolumeShortensWritesAndRefusesFolders) {
    // Four one-sector clusters: 2048 bytes in all.
    m_volume->settings().capacity_bytes = 4 * 512;
    m_volume->settings().cluster_sectors = 1;
    File file;
    ASSERT_TRUE(open(file, "/f", FSAM_READ_WRITE, FSOM_CREATE_NEW));
    // A write larger than the free space is cut to what fits; the short count is the only sign,
    // error_id stays FSE_OK.
    EXPECT_EQ(write(file, std::string(3000, 'x')), 2048);
    EXPECT_EQ(file.error_id, FSE_OK);
    // With no cluster left, a folder is refused with FSE_DENIED.
    EXPECT_EQ(api().common.mkdir(vol(), "/d"), FSE_DENIED);
    EXPECT_TRUE(seek(file, 1000, true));
    // Truncating at 1000 bytes frees clusters again, which the growing seek below fills up to the
    // capacity.
    EXPECT_TRUE(api().file.truncate(vol(), &file, data(file)));
    // The position of a growing seek stops at what fits.
    EXPECT_TRUE(seek(file, 100000, true));
    EXPECT_EQ(tell(file), 2048u);
    EXPECT_EQ(size(file), 2048u);
}

// Volume life

TEST_F(HostFsTest, Format_EmptiesTheVolumeSetsTheLabelAndMounts) {
    put("f", "1");
    fs::create_directory(host("d"));
    put("d/g", "2");
    fs::create_symlink(m_tmp / "outside", host("link"));
    std::ofstream(m_tmp / "outside" / "keep") << "k";
    // The label set here does not survive the format.
    m_volume->settings().label = "OLD";
    File file;
    ASSERT_TRUE(open(file, "/f", FSAM_READ, FSOM_OPEN_EXISTING));

    ASSERT_EQ(api().storage.unmount(vol()), FSE_OK);
    EXPECT_FALSE(m_volume->is_mounted());
    // format works on an unmounted volume and leaves it mounted.
    ASSERT_EQ(api().storage.format(vol()), FSE_OK);
    EXPECT_TRUE(m_volume->is_mounted());
    // The symbolic link is removed, but the file in its target folder is kept.
    EXPECT_TRUE(fs::is_empty(host("")));
    EXPECT_TRUE(fs::exists(m_tmp / "outside" / "keep"));
    SDInfo info{};
    ASSERT_EQ(api().storage.info(vol(), &info), FSE_OK);
    EXPECT_STREQ(info.label, "Korvel SD");
    // A handle opened before the format is no longer valid.
    EXPECT_EQ(read(file, 1), "");
    EXPECT_EQ(file.error_id, FSE_INVALID_PARAMETER);
}

TEST_F(HostFsTest, Faults_NoCardAndMountFailure) {
    ASSERT_EQ(api().storage.unmount(vol()), FSE_OK);
    FileInfo info{};
    // Without a mount each operation checked here reports FSE_NOT_READY.
    EXPECT_EQ(api().common.stat(vol(), "/", &info), FSE_NOT_READY);
    File file;
    EXPECT_FALSE(open(file, "/f", FSAM_WRITE, FSOM_OPEN_ALWAYS));
    EXPECT_EQ(file.error_id, FSE_NOT_READY);
    File dir;
    EXPECT_FALSE(open_dir(dir, "/"));
    EXPECT_EQ(dir.error_id, FSE_NOT_READY);
    EXPECT_EQ(api().common.mkdir(vol(), "/d"), FSE_NOT_READY);
    EXPECT_EQ(api().common.fs_info(vol(), "/", nullptr, nullptr), FSE_NOT_READY);

    m_volume->settings().card_present = false;
    // With no card, mount and format report FSE_NOT_READY, and info zeroes the struct instead of
    // leaving the 0x5a fill.
    EXPECT_EQ(api().storage.mount(vol()), FSE_NOT_READY);
    EXPECT_EQ(api().storage.format(vol()), FSE_NOT_READY);
    SDInfo sd;
    std::memset(&sd, 0x5a, sizeof(sd));
    EXPECT_EQ(api().storage.info(vol(), &sd), FSE_NOT_READY);
    EXPECT_EQ(sd.kb_total, 0u);
    EXPECT_EQ(sd.label[0], '\0');
    EXPECT_EQ(sd.manufacturer_id, 0);

    m_volume->settings().card_present = true;
    m_volume->settings().mount_fails = true;
    put("f", "kept");
    // A failing mount reports FSE_NOT_EXIST and stays unmounted; format still succeeds, clears
    // mount_fails, erases the files and leaves the volume mounted, so the unmount and mount after
    // it both succeed.
    EXPECT_EQ(api().storage.mount(vol()), FSE_NOT_EXIST);
    EXPECT_FALSE(m_volume->is_mounted());
    EXPECT_EQ(api().storage.format(vol()), FSE_OK);
    EXPECT_FALSE(m_volume->settings().mount_fails);
    EXPECT_FALSE(fs::exists(host("f")));
    EXPECT_EQ(api().storage.unmount(vol()), FSE_OK);
    EXPECT_EQ(api().storage.mount(vol()), FSE_OK);
}

TEST_F(HostFsTest, Prefix_IsTheConfiguredOne) {
    // The prefix is read from the settings on each call, so a change shows at once.
    EXPECT_STREQ(api().storage.prefix(vol()), "1:/");
    m_volume->settings().prefix = "0:/";
    EXPECT_STREQ(api().storage.prefix(vol()), "0:/");
}

// Texts

TEST(FilesystemApiText, ErrorAndFsTypeTexts) {
    // Values outside the known set, 10 and 255 for errors or 5 for types, fall back to the unknown
    // text.
    const std::pair<int, const char*> errors[] = {
        {FSE_OK, "OK"},
        {FSE_NOT_READY, "filesystem not ready"},
        {FSE_EXIST, "file/dir already exist"},
        {FSE_NOT_EXIST, "file/dir not exist"},
        {FSE_INVALID_PARAMETER, "invalid parameter"},
        {FSE_DENIED, "access denied"},
        {FSE_INVALID_NAME, "invalid name/path"},
        {FSE_INTERNAL, "internal error"},
        {FSE_NOT_IMPLEMENTED, "function not implemented"},
        {FSE_ALREADY_OPEN, "file is already open"},
        {10, "unknown error"},
        {255, "unknown error"},
    };
    for (const auto& [value, text] : errors) {
        EXPECT_STREQ(filesystem_api_error_get_desc(static_cast<FS_Error>(value)), text) << value;
    }
    const std::pair<int, const char*> types[] = {{FST_UNKNOWN, "UNKNOWN"}, {FST_FAT12, "FAT12"},
                                                 {FST_FAT16, "FAT16"},     {FST_FAT32, "FAT32"},
                                                 {FST_EXFAT, "EXFAT"},     {5, "UNKNOWN"}};
    for (const auto& [value, text] : types) {
        EXPECT_STREQ(sd_api_get_fs_type_text(static_cast<SDFsType>(value)), text) << value;
    }
}

} // namespace
