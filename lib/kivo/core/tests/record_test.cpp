// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/record.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using host_test::run_device;

namespace {
// The two globals only supply distinct addresses, so a test can tell which create an open
// returned.
int g_storage = 0;
int g_storage_again = 0;
} // namespace

// Both openers block in kivo_record_open until the record is created at tick 10. Then both resume
// in that same tick with its pointer. Each successful open counts one holder, so the test closes
// twice before destroy succeeds.
TEST(KivoRecord, OpenBeforeCreate_EveryOpenerWaitsAndResumesWithThePointer) {
    // GIVEN two threads opening "storage" before anyone created it
    void* opened[2] = {};
    int resumed_early = -1;
    bool exists_while_waiting = false;
    uint32_t resumed_at[2] = {};
    run_device([&] {
        auto open = [&](int i) {
            opened[i] = kivo_record_open("storage");
            resumed_at[i] = kivo_get_tick();
        };
        device_fixture::HelperThread first("first", [&] { open(0); });
        device_fixture::HelperThread second("second", [&] { open(1); });
        kivo_delay_tick(10);
        // This counts how many opens returned during the first 10 ticks; the expected count is 0.
        resumed_early = (opened[0] != nullptr) + (opened[1] != nullptr);
        // exists already reports true while the name is only being waited for, before any create.
        exists_while_waiting = kivo_record_exists("storage");
        kivo_record_create("storage", &g_storage);
        // join_within bounds how long the test waits for each opener, so an opener that never
        // resumes shows up as a failed assertion.
        ASSERT_TRUE(first.join_within(10));
        ASSERT_TRUE(second.join_within(10));
        kivo_record_close("storage");
        kivo_record_close("storage");
        EXPECT_TRUE(kivo_record_destroy("storage"));
    });
    EXPECT_EQ(resumed_early, 0);
    EXPECT_TRUE(exists_while_waiting);
    EXPECT_EQ(opened[0], &g_storage);
    EXPECT_EQ(opened[1], &g_storage);
    EXPECT_EQ(resumed_at[0], 10u);
    EXPECT_EQ(resumed_at[1], 10u);
}

// Create alone adds no holder: after two opens, destroy is refused at two holders and at one, and
// succeeds at zero. The name is then forgotten, so a later open waits for a fresh create and
// returns the new object.
TEST(KivoRecord, Destroy_RefusedWhileHeldThenForgetsTheRecord) {
    bool destroyed_with_two = true, destroyed_with_one = true, destroyed_with_none = false;
    bool exists_after = true;
    void* reopened = nullptr;
    bool reopened_before_create = true;
    run_device([&] {
        kivo_record_create("storage", &g_storage);
        EXPECT_EQ(kivo_record_open("storage"), &g_storage);
        EXPECT_EQ(kivo_record_open("storage"), &g_storage);
        destroyed_with_two = kivo_record_destroy("storage");
        kivo_record_close("storage");
        destroyed_with_one = kivo_record_destroy("storage");
        kivo_record_close("storage");
        destroyed_with_none = kivo_record_destroy("storage");
        exists_after = kivo_record_exists("storage");

        // A later open waits for a new create.
        device_fixture::HelperThread opener("opener", [&] { reopened = kivo_record_open("storage"); });
        kivo_delay_tick(10);
        reopened_before_create = reopened != nullptr;
        // A second create under the same name is allowed once the earlier record has been
        // destroyed.
        kivo_record_create("storage", &g_storage_again);
        ASSERT_TRUE(opener.join_within(10));
        kivo_record_close("storage");
    });
    EXPECT_FALSE(destroyed_with_two);
    EXPECT_FALSE(destroyed_with_one);
    EXPECT_TRUE(destroyed_with_none);
    EXPECT_FALSE(exists_after);
    EXPECT_FALSE(reopened_before_create);
    EXPECT_EQ(reopened, &g_storage_again);
}

// try_open never waits: it returns null for an unknown name and also for a name that is only being
// waited for. Once the record exists, it returns the pointer and counts a holder like open, so
// destroy is refused until that holder closes too.
TEST(KivoRecord, TryOpen_NullWithoutHolderUntilCreatedThenCountsAHolder) {
    // GIVEN "sntp" unknown, then only waited for by another thread, then created
    void* unknown = &g_storage;
    void* waited_for = &g_storage;
    void* created = nullptr;
    bool destroyed_while_held = true;
    bool destroyed_after_close = false;
    run_device([&] {
        unknown = kivo_record_try_open("sntp");
        device_fixture::HelperThread opener("opener", [&] { (void)kivo_record_open("sntp"); });
        kivo_delay_tick(1);
        waited_for = kivo_record_try_open("sntp");
        kivo_record_create("sntp", &g_storage);
        ASSERT_TRUE(opener.join_within(10));
        // The close from the test thread balances the helper's open, so holders are counted per
        // record, not per thread.
        kivo_record_close("sntp"); // the waiting opener's holder
        created = kivo_record_try_open("sntp");
        destroyed_while_held = kivo_record_destroy("sntp");
        kivo_record_close("sntp");
        destroyed_after_close = kivo_record_destroy("sntp");
    });
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(waited_for, nullptr);
    EXPECT_EQ(created, &g_storage);
    EXPECT_FALSE(destroyed_while_held);
    EXPECT_TRUE(destroyed_after_close);
}

// The writable array has a different address from the literal passed to create, yet open finds the
// record. The lookup compares contents, and case matters, so "GUI" is not found.
TEST(KivoRecord, NamesComparedByContent_NotByPointer) {
    void* opened = nullptr;
    run_device([&] {
        char name[] = "gui";
        kivo_record_create("gui", &g_storage);
        opened = kivo_record_open(name);
        kivo_record_close(name);
        EXPECT_FALSE(kivo_record_exists("GUI"));
    });
    EXPECT_EQ(opened, &g_storage);
}

namespace {

// Each case runs in its own crash test through DEVICE_MISUSE_TESTS: creating a name twice,
// creating with a null object, closing or destroying a name never created, and passing a null
// name.
const device_fixture::MisuseCase kMisuseCases[] = {
    {"CreateTwice",
     [] {
         kivo_record_create("gui", &g_storage);
         kivo_record_create("gui", &g_storage_again);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"CreateWithoutObject", [] { kivo_record_create("gui", nullptr); },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"CloseUnknown", [] { kivo_record_close("gui"); }, "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"DestroyUnknown", [] { (void)kivo_record_destroy("gui"); }, "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"NullName", [] { (void)kivo_record_exists(nullptr); }, "\\[CRASH\\]\\[test\\] kivo_check failed"},
};

} // namespace

DEVICE_MISUSE_TESTS(KivoRecordDeathTest, kMisuseCases);
