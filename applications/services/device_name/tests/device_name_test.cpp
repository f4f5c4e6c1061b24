// SPDX-License-Identifier: Apache-2.0
// The device name: reading the name file (and falling back to the default), the rules for a new name,
// storing and announcing it.

#include "device_name.h"

#include "applications_entries.h"
#include "storage_test_fixture.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

// The name file's path under the ext volume. Tests prefix it with `state + "/card/ext"` when
// preparing the file, and with `volume_dir("ext")` when reading back what the device left on the
// host.
const char* const kHostNameFile = "/apps_data/settings/name.txt";

// The lambda captures `content` by value because `prepare` runs later, inside `run_with_storage`,
// after this function has returned. It writes the host copy of the name file before the device
// starts.
StorageOptions with_stored(const std::string& content) {
    StorageOptions options;
    options.prepare = [content](const std::string& state) {
        write_host_file(state + "/card/ext" + kHostNameFile, content);
    };
    return options;
}

// Starts the record as the loader's hook does; the body gets the record open.
std::string start_and_get(Storage*) {
    // `device_name_startup` creates the record, so it has to come before `kivo_record_open`. The
    // `get` that follows either reads the stored name or falls back to the default and writes it
    // back.
    device_name_startup();
    auto* device_name = static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME));
    KivoString* name = kivo_string_alloc();
    device_name_get(device_name, name);
    std::string result = kivo_string_get_cstr(name);
    kivo_string_free(name);
    kivo_record_close(RECORD_DEVICE_NAME);
    return result;
}

} // namespace

// The second case stores 25 letters. Only the first 20 are returned, because a read takes at most
// `DEVICE_NAME_MAX_LENGTH` bytes and the log shows the cut name.
TEST(DeviceNameRead, StoredNameIsUsedAndLongOneCutTo20) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Desk 4 (Anna)", "Desk 4 (Anna)"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"}, // 25 stored, first 20 used
    };
    for (const Case& c : cases) {
        std::string name;
        // Each case gets its own storage run, so a file written by one case cannot leak into the
        // next.
        run_with_storage([&](Storage* storage) { name = start_and_get(storage); }, with_stored(c.stored));
        EXPECT_EQ(name, c.expected);
        EXPECT_NE(host_test::device_log().find("Device name: " + c.expected), std::string::npos);
        EXPECT_EQ(host_test::device_log().find("Default name used"), std::string::npos);
        // Reading never rewrites a usable file.
        EXPECT_EQ(read_host_file(volume_dir("ext") + kHostNameFile), c.stored);
    }
}

// Each case must log its own reason, then "Default name used", and must leave the default in the
// file.
TEST(DeviceNameRead, UnusableFileGivesDefaultAndStoresIt) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "Unable to open file config"},
        {"empty", std::string(), "File is empty"},
        {"hash sign", std::string("Bad#Name"), "Disallowed device name in storage"},
        {"line end", std::string("Desk\n"), "Disallowed device name in storage"},
        {"zero byte", std::string("Desk\0X", 6), "Disallowed device name in storage"},
        {"spaces only", std::string("    "), "Disallowed device name in storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name;
        run_with_storage([&](Storage* storage) { name = start_and_get(storage); },
                         c.stored ? with_stored(*c.stored) : StorageOptions{});
        EXPECT_EQ(name, "VORN Bar");
        const std::string log = host_test::device_log();
        EXPECT_NE(log.find(c.reason), std::string::npos);
        EXPECT_NE(log.find("Default name used"), std::string::npos);
        EXPECT_NE(log.find("Device name: VORN Bar"), std::string::npos);
        EXPECT_EQ(read_host_file(volume_dir("ext") + kHostNameFile), "VORN Bar");
    }
}

// All cases run against one stored "Kept". After all refusals, the file must be unchanged and no
// "New name" must be logged.
TEST(DeviceNameSet, RefusedNamesKeepTheStoredOne) {
    struct Case {
        std::string name;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"", "Name is empty"},
        {std::string(21, 'a'), "Name exceeds 20 characters"},
        {"Desk#4", "Disallowed character: #"},
        {"Desk\"4", "Disallowed character: \""},
        {"Caf\xc3\xa9", "Disallowed character: \xc3"},
        {"   ", "Name can't consist of only spaces"},
    };
    run_with_storage(
        [&](Storage* storage) {
            (void)start_and_get(storage);
            auto* device_name = static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME));
            KivoString* error = kivo_string_alloc();
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                EXPECT_FALSE(device_name_set(device_name, c.name.c_str(), error));
                EXPECT_STREQ(kivo_string_get_cstr(error), c.error);
            }
            kivo_string_free(error);
            kivo_record_close(RECORD_DEVICE_NAME);
        },
        with_stored("Kept"));
    EXPECT_EQ(read_host_file(volume_dir("ext") + kHostNameFile), "Kept");
    EXPECT_EQ(host_test::device_log().find("New name"), std::string::npos);
}

TEST(DeviceNameSet, AcceptedNameIsStoredPublishedAndReadBack) {
    // Counted: `A z 0 9`, a space, 14 punctuation marks and `x` make exactly 20 characters, the
    // longest name that is accepted.
    const std::string longest = "Az09 !()-_=+;:,.?'|x"; // every punctuation allowed, 20 characters
    std::vector<std::string> published;
    std::string read_back;
    run_with_storage([&](Storage* storage) {
        (void)start_and_get(storage);
        auto* device_name = static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME));
        // The subscription is made before either set, so both announcements are caught. The
        // callback copies the text into a `std::string` because the message pointer is valid only
        // during the callback.
        KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(
            device_name_get_pubsub(device_name),
            [](const void* message, void* context) {
                static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(message));
            },
            &published);
        KivoString* error = kivo_string_alloc();
        EXPECT_TRUE(device_name_set(device_name, "First", error));
        EXPECT_TRUE(device_name_set(device_name, longest.c_str(), error));
        // Unsubscribing here keeps the read-back below from being mixed into what was recorded.
        kivo_pubsub_unsubscribe(device_name_get_pubsub(device_name), subscription);
        KivoString* name = kivo_string_alloc();
        device_name_get(device_name, name);
        read_back = kivo_string_get_cstr(name);
        kivo_string_free(name);
        kivo_string_free(error);
        kivo_record_close(RECORD_DEVICE_NAME);
    });
    // Announcements arrive once per accepted set, in call order.
    EXPECT_EQ(published, (std::vector<std::string>{"First", longest}));
    EXPECT_EQ(read_back, longest);
    EXPECT_EQ(read_host_file(volume_dir("ext") + kHostNameFile), longest); // no line end
    EXPECT_NE(host_test::device_log().find("New name: First"), std::string::npos);
}

TEST(DeviceNameSet, FailedSaveIsReported) {
    // GIVEN a file where the settings folder should be: the name file cannot be created
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        // A regular file sits where the settings folder should be, so neither the folder nor the
        // name file can be created. Both the startup write-back and the later set fail.
        write_host_file(state + "/card/ext/apps_data/settings", "not a folder");
    };
    bool accepted = true;
    std::string error_text;
    std::string name_read;
    run_with_storage(
        [&](Storage* storage) {
            name_read = start_and_get(storage);
            auto* device_name = static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME));
            KivoString* error = kivo_string_alloc();
            accepted = device_name_set(device_name, "New", error);
            error_text = kivo_string_get_cstr(error);
            kivo_string_free(error);
            kivo_record_close(RECORD_DEVICE_NAME);
        },
        options);
    // Even though storing the default failed, `get` still hands it out.
    EXPECT_EQ(name_read, "VORN Bar"); // the default still serves
    EXPECT_FALSE(accepted);
    EXPECT_EQ(error_text, "Failed to save name");
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("Unable to create name file"), std::string::npos);
    EXPECT_NE(log.find("Failed to save name"), std::string::npos);
}

namespace {

// Holds the name file open from a thread of its own for `hold_ms` of device time.
struct Holder {
    // Device time the holder keeps the name file open.
    uint32_t hold_ms;
    // The holder thread writes this flag and the test thread polls it, hence the atomic.
    std::atomic<bool> holding{false};
};

// `holding` is set only after the open succeeds, so the test starts timing only while the file is
// really held. The file handle is freed after the delay.
int32_t hold_name_file(void* context) {
    auto* holder = static_cast<Holder*>(context);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    if (storage_file_open(file, DEVICE_NAME_FILE, FSAM_READ_WRITE, FSOM_OPEN_EXISTING)) {
        holder->holding = true;
        kivo_delay_ms(holder->hold_ms);
    }
    storage_file_free(file);
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

} // namespace

// GIVEN another thread holding the name file open (a shell writing it) WHEN the name is read and changed
// THEN neither call waits for the file: the read gives the last known name, the change is refused with its
// reason; once the file is closed the change goes through.
TEST(DeviceNameBusy, FileOpenElsewhere_NeverWaits) {
    // Sixty seconds is far beyond the 100 bound checked below. A call that waited for the file to
    // close would miss that bound by a wide margin.
    constexpr uint32_t kHoldMs = 60000;
    // Starting at `UINT32_MAX` makes a measurement that was never taken fail the `EXPECT_LT`.
    uint32_t read_ms = UINT32_MAX;
    uint32_t set_ms = UINT32_MAX;
    std::string read_name;
    std::string busy_error;
    bool set_after = false;
    run_with_storage(
        [&](Storage* storage) {
            (void)start_and_get(storage);
            auto* device_name = static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME));
            Holder holder{kHoldMs};
            KivoThread* thread = kivo_thread_alloc_ex("Holder", 2048, hold_name_file, &holder);
            kivo_thread_start(thread);
            // Spins until the holder has the file open. Without this, `get` and `set` could run
            // before the file is held and succeed.
            while (!holder.holding) {
                kivo_delay_ms(1);
            }

            KivoString* name = kivo_string_alloc();
            KivoString* error = kivo_string_alloc();
            // Tick differences measure how long each call blocked.
            uint32_t start = kivo_get_tick();
            device_name_get(device_name, name);
            read_ms = kivo_get_tick() - start;
            read_name = kivo_string_get_cstr(name);
            start = kivo_get_tick();
            EXPECT_FALSE(device_name_set(device_name, "Other", error));
            set_ms = kivo_get_tick() - start;
            busy_error = kivo_string_get_cstr(error);

            // `join` returns only after the holder's whole delay, so the retry below runs once the
            // file has been released.
            EXPECT_TRUE(kivo_thread_join(thread));
            kivo_thread_free(thread);
            // The same name is retried after the release to show that a busy refusal leaves
            // nothing behind that blocks a later change.
            set_after = device_name_set(device_name, "Other", error);
            kivo_string_free(error);
            kivo_string_free(name);
            kivo_record_close(RECORD_DEVICE_NAME);
        },
        with_stored("Desk 7"));
    EXPECT_LT(read_ms, 100u);
    EXPECT_LT(set_ms, 100u);
    // "Desk 7" is what `start_and_get` read, so it is the last known name while the file is held.
    EXPECT_EQ(read_name, "Desk 7");
    EXPECT_EQ(busy_error, DEVICE_NAME_ERROR_BUSY);
    EXPECT_TRUE(set_after);
    // Only the retry reaches the card. The refused set left no trace in the file.
    EXPECT_EQ(read_host_file(volume_dir("ext") + kHostNameFile), "Other");
}
