// SPDX-License-Identifier: Apache-2.0
// The storage thread: volumes and their start-up, aliases, the open list, read-only /bkp, chunked
// transfers and the volume commands.

#include "storage_test_fixture.h"

#include "core/kernel.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

// Writes content through a fresh handle. It reports success only if the open worked and every byte
// was accepted; a failed open skips the write. The handle is freed either way, which also releases
// its path from the open list.
bool write_file(Storage* storage, const char* path, const std::string& content,
                FS_OpenMode mode = FSOM_CREATE_ALWAYS) {
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_WRITE, mode) &&
              storage_file_write(file, content.data(), content.size()) == content.size();
    storage_file_free(file);
    return ok;
}

// Sizes the string to the file length and then trims it to the bytes actually read. A path that
// cannot be opened gives an empty string, which the timestamp test uses for a missing file.
std::string read_file(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    std::string content;
    if (storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        content.resize(storage_file_size(file));
        content.resize(storage_file_read(file, content.data(), content.size()));
    }
    storage_file_free(file);
    return content;
}

// Runs fn in a thread with the given application id and waits for it.
void run_as_app(const char* appid, const std::function<void()>& fn) {
    // The closure is passed by address and cast back inside the thread. This is only sound because
    // the join below waits for the thread before fn can go out of scope.
    KivoThread* thread = kivo_thread_alloc_ex(
        appid, 8192,
        [](void* context) -> int32_t {
            (*static_cast<const std::function<void()>*>(context))();
            return 0;
        },
        const_cast<std::function<void()>*>(&fn));
    // The id set here is what the /data and /assets aliases resolve against while fn runs.
    kivo_thread_set_appid(thread, appid);
    kivo_thread_start(thread);
    kivo_thread_join(thread);
    kivo_thread_free(thread);
}

} // namespace

TEST(StorageVolumes, PathsFindTheirVolume) {
    struct Case {
        const char* path;
        FS_Error expected;
    };
    run_with_storage([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/a.txt", "a"));
        // Each path is checked for which volume it resolves to. Only paths that resolve reach the
        // file system, where a missing entry gives FSE_NOT_EXIST.
        const Case cases[] = {
            {"/ext", FSE_OK},                 // the root of the external volume
            {"/ext/", FSE_OK},                //
            {"/ext/a.txt", FSE_OK},           //
            {"/EXT/a.txt", FSE_INVALID_NAME}, // volume names are exact
            {"/extra/file", FSE_INVALID_NAME},
            {"/bkp", FSE_OK},
            {"/", FSE_INVALID_NAME},
            {"", FSE_INVALID_NAME},
            {"ext/a.txt", FSE_INVALID_NAME},
            {"/ext/../bkp", FSE_INVALID_NAME}, // nothing leaves a volume
            {"/ext/missing", FSE_NOT_EXIST},
        };
        for (const Case& c : cases) {
            // A null info still yields the result code, and the path is printed with any mismatch.
            EXPECT_EQ(storage_common_stat(storage, c.path, nullptr), c.expected) << c.path;
        }
    });
}

TEST(StorageVolumes, NormalStartMountsBothAndLocksBackup) {
    run_with_storage([](Storage* storage) {
        // After a normal start both volumes report ready.
        EXPECT_EQ(storage_sd_status(storage, "/bkp"), FSE_OK);
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        bool read_only = false;
        uint64_t total = 0;
        uint64_t free_space = 0;
        // /bkp comes up read-only, and its size is exactly 256 MiB (256 << 20).
        EXPECT_EQ(storage_common_fs_info(storage, "/bkp", &total, &free_space, &read_only), FSE_OK);
        EXPECT_TRUE(read_only);
        EXPECT_EQ(total, 256ull << 20);
        // Any path on a volume answers for the whole volume, and free space may be skipped by
        // passing null. /ext is writable, and its expected total is 4 GiB less the 256 MiB backup.
        EXPECT_EQ(storage_common_fs_info(storage, "/ext/anything", &total, nullptr, &read_only), FSE_OK);
        EXPECT_FALSE(read_only);
        EXPECT_EQ(total, (4ull << 30) - (256ull << 20));

        SDInfo info;
        ASSERT_EQ(storage_sd_info(storage, "/ext", &info), FSE_OK);
        EXPECT_STREQ(info.label, "Korvel SD");
        EXPECT_EQ(info.sector_size, 512);
        // kb_total is in KiB, so times 1024 it equals the byte total reported above.
        EXPECT_EQ(static_cast<uint64_t>(info.kb_total) * 1024, total);
    });
}

TEST(StorageVolumes, StartFailuresLeaveVolumesNotReady) {
    struct Case {
        const char* name;
        host::CardSettings card;
        FS_Error bkp;
        FS_Error ext;
        const char* log;
    };
    // Each setting changes one thing from the default card.
    host::CardSettings no_card;
    no_card.card_present = false;
    host::CardSettings bkp_fails;
    bkp_fails.backup_mount_fails = true;
    host::CardSettings ext_fails;
    ext_fails.external_mount_fails = true;
    host::CardSettings too_big;
    // One MiB over 512 is refused as too big, while exactly 512 MiB in the last case still mounts
    // both volumes.
    too_big.backup_bytes = 513ull << 20;
    host::CardSettings largest;
    largest.backup_bytes = 512ull << 20;
    // A failed backup mount also leaves /ext not ready, whereas a failed external mount keeps /bkp
    // usable.
    const Case cases[] = {
        {"no card", no_card, FSE_NOT_READY, FSE_NOT_READY, "Storage bsp init failed"},
        {"backup", bkp_fails, FSE_NOT_READY, FSE_NOT_READY, "Backup mount failed: file/dir not exist"},
        {"external", ext_fails, FSE_OK, FSE_NOT_READY, "External mount failed: file/dir not exist"},
        {"too big", too_big, FSE_NOT_READY, FSE_NOT_READY,
         "Backup partition is too big, probably old partition table, size: 513MiB"},
        {"512 MiB", largest, FSE_OK, FSE_OK, nullptr},
    };
    for (const Case& c : cases) {
        StorageOptions options;
        options.card = c.card;
        run_with_storage(
            [&](Storage* storage) {
                EXPECT_EQ(storage_sd_status(storage, "/bkp"), c.bkp) << c.name;
                EXPECT_EQ(storage_sd_status(storage, "/ext"), c.ext) << c.name;
                // On a volume that is not ready, an open fails with FSE_NOT_READY rather than a
                // path error.
                if (c.ext != FSE_OK) {
                    File* file = storage_file_alloc(storage);
                    EXPECT_FALSE(storage_file_open(file, "/ext/x", FSAM_WRITE, FSOM_CREATE_ALWAYS));
                    EXPECT_EQ(storage_file_get_error(file), FSE_NOT_READY);
                    storage_file_free(file);
                }
            },
            options);
        // The device log is searched after run_with_storage returns; each failing case expects its
        // message somewhere in it.
        if (c.log != nullptr) {
            EXPECT_NE(host_test::device_log().find(c.log), std::string::npos) << c.name;
        }
    }
}

TEST(StorageVolumes, FormatAndMountWorkOnAVolumeThatIsNotMounted) {
    StorageOptions options;
    options.card.external_mount_fails = true;
    options.prepare = [](const std::string& state) { write_host_file(state + "/card/ext/old.txt", "old"); };
    run_with_storage(
        [](Storage* storage) {
            ASSERT_EQ(storage_sd_status(storage, "/ext"), FSE_NOT_READY);
            EXPECT_EQ(storage_sd_mount(storage, "/ext"), FSE_NOT_EXIST); // still no file system
            EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_NOT_READY);
            // Formatting makes /ext ready at once and leaves it empty, so old.txt is gone.
            EXPECT_EQ(storage_sd_format(storage, "/ext"), FSE_OK);
            EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
            EXPECT_FALSE(storage_file_exists(storage, "/ext/old.txt"));
            EXPECT_TRUE(write_file(storage, "/ext/new.txt", "new"));

            EXPECT_EQ(storage_sd_unmount(storage, "/ext"), FSE_OK);
            EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_NOT_READY);
            // Unmounting a volume that is already unmounted reports FSE_NOT_READY.
            EXPECT_EQ(storage_sd_unmount(storage, "/ext"), FSE_NOT_READY);
            // Remounting restores access, and the file written before the unmount is still there.
            EXPECT_EQ(storage_sd_mount(storage, "/ext"), FSE_OK);
            EXPECT_EQ(read_file(storage, "/ext/new.txt"), "new");

            // The locked backup volume refuses all three.
            EXPECT_EQ(storage_sd_format(storage, "/bkp"), FSE_DENIED);
            EXPECT_EQ(storage_sd_unmount(storage, "/bkp"), FSE_DENIED);
            // An unknown volume name gives FSE_INVALID_NAME before any lock check.
            EXPECT_EQ(storage_sd_format(storage, "/nothing"), FSE_INVALID_NAME);
        },
        options);
}

TEST(StorageVolumes, MakeFilesystemNeedsTheRootAndAnUnlockedBackup) {
    run_with_storage([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/keep.txt", "x"));
        // Only the root names the whole card, so a volume path is refused.
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/ext"), FSE_INVALID_NAME);
        // On the root, the locked backup makes the call FSE_DENIED. Unlocking it first lets it
        // succeed, and that wipes /ext.
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_DENIED);
        storage_backup_set_readonly(storage, false);
        EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/keep.txt"));
    });
    // The host folder behind /ext is empty afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(volume_dir("ext")));
}

TEST(StorageBackup, ReadOnlyRefusesEveryWritingOpenAndCommand) {
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        write_host_file(state + "/card/bkp/data.bin", "backup");
    };
    run_with_storage(
        [](Storage* storage) {
            struct Case {
                FS_AccessMode access;
                FS_OpenMode mode;
            };
            // Every combination that could write or create is refused, including read access
            // paired with a creating or appending open mode.
            const Case refused[] = {
                {FSAM_WRITE, FSOM_OPEN_EXISTING}, {FSAM_READ, FSOM_OPEN_ALWAYS},
                {FSAM_READ, FSOM_OPEN_APPEND},    {FSAM_READ, FSOM_CREATE_NEW},
                {FSAM_READ, FSOM_CREATE_ALWAYS},  {FSAM_READ_WRITE, FSOM_OPEN_EXISTING},
            };
            for (const Case& c : refused) {
                File* file = storage_file_alloc(storage);
                EXPECT_FALSE(storage_file_open(file, "/bkp/data.bin", c.access, c.mode));
                EXPECT_EQ(storage_file_get_error(file), FSE_DENIED) << int(c.access) << "/" << int(c.mode);
                storage_file_free(file);
            }
            // A plain read of the locked volume still works.
            EXPECT_EQ(read_file(storage, "/bkp/data.bin"), "backup");
            EXPECT_EQ(storage_common_mkdir(storage, "/bkp/dir"), FSE_DENIED);
            EXPECT_EQ(storage_common_remove(storage, "/bkp/data.bin"), FSE_DENIED);

            // Unlocking allows writes and directory creation.
            storage_backup_set_readonly(storage, false);
            EXPECT_TRUE(write_file(storage, "/bkp/data.bin", "changed"));
            EXPECT_EQ(storage_common_mkdir(storage, "/bkp/dir"), FSE_OK);
            storage_backup_set_readonly(storage, true);
            // Locking again refuses new writes, so only the change made while unlocked reaches the
            // card.
            EXPECT_FALSE(write_file(storage, "/bkp/other.bin", "x"));
        },
        options);
    EXPECT_EQ(read_host_file(volume_dir("bkp") + "/data.bin"), "changed");
}

TEST(StorageAliases, DataAndAssetsResolvePerApplication) {
    run_with_storage([](Storage* storage) {
        // A stat does not create the application's folder; the first open does.
        run_as_app("front_display", [&] {
            // /data maps to the calling thread's folder under /ext/apps_data. A stat neither finds
            // the file nor creates that folder.
            EXPECT_EQ(storage_common_stat(storage, "/data/config.json", nullptr), FSE_NOT_EXIST);
            EXPECT_FALSE(storage_dir_exists(storage, "/ext/apps_data"));
            EXPECT_TRUE(write_file(storage, "/data/config.json", "front"));
        });
        // A second application id gets its own config.json. The host checks at the end show that
        // both contents survive.
        run_as_app("status_lights", [&] { EXPECT_TRUE(write_file(storage, "/data/config.json", "lights")); });
        run_as_app("status_lights", [&] {
            KivoString* path = kivo_string_alloc_set_str("/assets/www/index.html");
            // /assets maps to /ext/apps_assets/<app id>, and the rest of the path is appended
            // after it.
            storage_common_resolve_path_and_ensure_app_directory(storage, path);
            EXPECT_STREQ(kivo_string_get_cstr(path), "/ext/apps_assets/status_lights/www/index.html");
            kivo_string_set_str(path, "/data");
            storage_common_resolve_path_and_ensure_app_directory(storage, path);
            // A bare /data resolves to the application folder itself, with no trailing slash.
            EXPECT_STREQ(kivo_string_get_cstr(path), "/ext/apps_data/status_lights");
            kivo_string_free(path);
        });

        // Only a whole first component is an alias.
        EXPECT_EQ(storage_common_mkdir(storage, "/database"), FSE_INVALID_NAME);
        // A name that merely starts with an alias is treated as an unknown volume.
        EXPECT_EQ(storage_common_stat(storage, "/assetsx/a", nullptr), FSE_INVALID_NAME);
        // The test's own thread resolves as test (see below), and the /database attempt left no
        // testbase folder behind.
        EXPECT_FALSE(storage_dir_exists(storage, "/ext/apps_data/testbase"));
        // Equivalence resolves the alias for this thread, whose id gives test, then ignores letter
        // case and the trailing slash.
        EXPECT_TRUE(storage_common_equivalent_path(storage, "/data/x/", "/ext/apps_data/test/X"));
    });
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/apps_data/front_display/config.json"), "front");
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/apps_data/status_lights/config.json"), "lights");
}

TEST(StorageOpenList, SecondOpenWaitsForTheFirstClose) {
    run_with_storage([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/shared.txt", "one"));
        File* first = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(first, "/ext/shared.txt", FSAM_READ, FSOM_OPEN_EXISTING));

        struct Waiter {
            Storage* storage;
            // Atomic because the test thread reads it while the waiter may be writing it.
            std::atomic<bool> opened{false};
            std::string content;
        } waiter{storage};
        KivoThread* thread = kivo_thread_alloc_ex(
            "waiter", 8192,
            [](void* context) -> int32_t {
                Waiter* w = static_cast<Waiter*>(context);
                // Another spelling of the same FAT path.
                File* file = storage_file_alloc(w->storage);
                // The doubled slash, capitals and trailing slash still match the entry held by
                // first, so this open blocks.
                if (storage_file_open(file, "/ext//SHARED.TXT/", FSAM_READ, FSOM_OPEN_EXISTING)) {
                    w->opened = true;
                    char buffer[8] = {};
                    w->content.assign(buffer, storage_file_read(file, buffer, sizeof(buffer)));
                }
                storage_file_free(file);
                return 0;
            },
            &waiter);
        kivo_thread_start(thread);
        // A full second gives the waiter time to reach the open; it must still be blocked.
        kivo_delay_ms(1000);
        EXPECT_FALSE(waiter.opened);
        // Removing an open path answers at once.
        EXPECT_EQ(storage_common_remove(storage, "/ext/Shared.txt"), FSE_ALREADY_OPEN);
        // Any other close wakes the waiter, which tries again and keeps waiting.
        File* other = storage_file_alloc(storage);
        // Opening and closing an unrelated directory produces a close that the waiter sees.
        ASSERT_TRUE(storage_dir_open(other, "/ext"));
        storage_file_free(other);
        // A second wait shows the waiter went back to waiting after the unrelated close.
        kivo_delay_ms(1000);
        EXPECT_FALSE(waiter.opened);

        // Freeing first releases the path. The join then returns once the waiter has opened the
        // file and read it.
        storage_file_free(first);
        kivo_thread_join(thread);
        kivo_thread_free(thread);
        EXPECT_TRUE(waiter.opened);
        EXPECT_EQ(waiter.content, "one");
    });
}

TEST(StorageOpenList, FailedOpenHoldsItsPathUntilFreed) {
    run_with_storage([](Storage* storage) {
        File* failed = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(failed, "/ext/missing.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(failed), FSE_NOT_EXIST);
        // A failed open still counts as open, and the handle keeps its path in the open list.
        EXPECT_TRUE(storage_file_is_open(failed));
        // Remove is refused while that path is held, even though no file exists there.
        EXPECT_EQ(storage_common_remove(storage, "/ext/missing.txt"), FSE_ALREADY_OPEN);
        // Calls on a handle whose open failed are refused.
        char byte;
        EXPECT_EQ(storage_file_read(failed, &byte, 1), 0u);
        EXPECT_EQ(storage_file_get_error(failed), FSE_INVALID_PARAMETER);
        storage_file_free(failed);
        // After the free the path is released, and remove reports the plain missing file.
        EXPECT_EQ(storage_common_remove(storage, "/ext/missing.txt"), FSE_NOT_EXIST);

        // A closed handle is unknown to the service.
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/f", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_TRUE(storage_file_close(file));
        EXPECT_FALSE(storage_file_is_open(file));
        // On a closed handle, size reads as 0 and the error becomes FSE_INVALID_PARAMETER.
        EXPECT_EQ(storage_file_size(file), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        // A second close of the same handle returns false.
        EXPECT_FALSE(storage_file_close(file));
        storage_file_free(file);
    });
}

TEST(StorageEvents, EveryCloseIsPublished) {
    run_with_storage([](Storage* storage) {
        std::vector<StorageEventType> events;
        KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(
            storage_get_pubsub(storage),
            [](const void* message, void* context) {
                // Collects only the event type of each message, in arrival order.
                static_cast<std::vector<StorageEventType>*>(context)->push_back(
                    static_cast<const StorageEvent*>(message)->type);
            },
            &events);
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/e", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        storage_file_close(file);
        ASSERT_TRUE(storage_dir_open(file, "/ext"));
        storage_dir_close(file);
        storage_dir_close(file); // not found: nothing published
        storage_file_free(file);
        kivo_pubsub_unsubscribe(storage_get_pubsub(storage), subscription);
        // There is exactly one event for each successful close, in call order: a file close then a
        // directory close.
        EXPECT_EQ(events,
                  (std::vector<StorageEventType>{StorageEventTypeFileClose, StorageEventTypeDirClose}));
    });
}

TEST(StorageTransfer, LargeReadsAndWritesCrossChunkBoundaries) {
    run_with_storage([](Storage* storage) {
        std::string data(200000, '\0');
        for (size_t i = 0; i < data.size(); ++i) {
            // Each byte depends on its index, so a chunk landing at the wrong offset would fail
            // the comparison.
            data[i] = static_cast<char>((i * 7919) >> 3);
        }
        ASSERT_TRUE(write_file(storage, "/ext/big.bin", data));
        EXPECT_EQ(read_file(storage, "/ext/big.bin"), data);

        // A short chunk ends the transfer early.
        ASSERT_TRUE(write_file(storage, "/ext/short.bin", data.substr(0, 70000)));
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/short.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        std::string buffer(data.size(), '\0');
        // A 200000-byte request on a 70000-byte file stops at 70000 and leaves the handle at end
        // of file.
        EXPECT_EQ(storage_file_read(file, buffer.data(), buffer.size()), 70000u);
        EXPECT_EQ(buffer.substr(0, 70000), data.substr(0, 70000));
        EXPECT_TRUE(storage_file_eof(file));
        // A zero-length read returns 0 without error.
        EXPECT_EQ(storage_file_read(file, buffer.data(), 0), 0u);
        storage_file_free(file);
    });
    // The host copy of big.bin has the full length written through the service.
    EXPECT_EQ(std::filesystem::file_size(volume_dir("ext") + "/big.bin"), 200000u);
}

TEST(StorageTransfer, WriteStopsShortOnAFullVolume) {
    StorageOptions options;
    options.card.card_bytes = (256ull << 20) + 16 * 4096; // 16 clusters of /ext
    run_with_storage(
        [](Storage* storage) {
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/fill.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            const std::string data(200000, 'x');
            // The card is the 256 MiB backup plus 16 × 4096 = 65536 bytes for /ext. The
            // 200000-byte write therefore stops at 65536.
            EXPECT_EQ(storage_file_write(file, data.data(), data.size()), 16u * 4096);
            storage_file_free(file);
        },
        options);
}

TEST(StorageTimestamp, WritingCommandsStampTheirVolume) {
    run_with_storage([](Storage* storage) {
        uint32_t bkp_before = 0;
        uint32_t ext_before = 0;
        ASSERT_EQ(storage_common_timestamp(storage, "/bkp", &bkp_before), FSE_OK);
        ASSERT_EQ(storage_common_timestamp(storage, "/ext/x", &ext_before), FSE_OK);
        // Waiting 5000 ms lets a new stamp differ by at least 5 from the one read before.
        kivo_delay_ms(5000);
        // A failed read of a missing file is not a writing command.
        EXPECT_EQ(read_file(storage, "/ext/none"), "");
        uint32_t after = 0;
        storage_common_timestamp(storage, "/ext", &after);
        EXPECT_EQ(after, ext_before); // reading does not stamp
        // A successful write stamps /ext.
        ASSERT_TRUE(write_file(storage, "/ext/x", "x"));
        storage_common_timestamp(storage, "/ext", &after);
        EXPECT_GE(after, ext_before + 5);
        // The write on /ext leaves the stamp of /bkp unchanged.
        storage_common_timestamp(storage, "/bkp", &after);
        EXPECT_EQ(after, bkp_before);
        // A path on no volume gives FSE_INVALID_NAME.
        EXPECT_EQ(storage_common_timestamp(storage, "/nowhere", &after), FSE_INVALID_NAME);
    });
}
