// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/state.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using host_test::run_device;

namespace {

// The second field lets the get test check that the whole item is copied, not just `value`.
struct Item {
    int value;
    int other;
};

// What each subscriber saw: (subscriber, item value).
using Seen = std::vector<std::pair<std::string, int>>;

struct Subscriber {
    const char* name;
    Seen* seen;
};

// This logs only `value`; the context must be a Subscriber and the item an Item.
void record(const void* item, void* context) {
    auto* subscriber = static_cast<Subscriber*>(context);
    subscriber->seen->emplace_back(subscriber->name, static_cast<const Item*>(item)->value);
}

} // namespace

// Subscribing calls the new callback at once with the current item, which starts zeroed, so A
// first sees 0. Acquire then release notifies A with 5. B, subscribing later, receives only the
// current 5 and not A's earlier values.
TEST(KivoState, Subscribe_CallsTheNewSubscriberAtOnceWithTheCurrentItem) {
    Seen seen;
    Seen seen_when_subscribe_returned;
    run_device([&] {
        KivoState* state = kivo_state_alloc(sizeof(Item));
        Subscriber a{"A", &seen}, b{"B", &seen};
        kivo_state_subscribe(state, record, &a);
        // Acquire returns a pointer to the state's own item for writing. The paired release is
        // what calls the subscribers.
        static_cast<Item*>(kivo_state_acquire(state))->value = 5;
        kivo_state_release(state);
        kivo_state_subscribe(state, record, &b);
        seen_when_subscribe_returned = seen;
    });
    // The item starts zeroed; B gets the current item only, not A's earlier ones.
    EXPECT_EQ(seen_when_subscribe_returned, Seen({{"A", 0}, {"A", 5}, {"B", 5}}));
}

// The clear drops the calls made at subscribe time, so only the release's calls remain. Those run
// in subscription order (A, B, C), oldest first. kivo_state_get then copies the full item, both
// fields, into caller memory.
TEST(KivoState, Release_CallsSubscribersInSubscriptionOrderAndGetCopiesTheItem) {
    Seen seen;
    Item copy{};
    run_device([&] {
        KivoState* state = kivo_state_alloc(sizeof(Item));
        Subscriber a{"A", &seen}, b{"B", &seen}, c{"C", &seen};
        kivo_state_subscribe(state, record, &a);
        kivo_state_subscribe(state, record, &b);
        kivo_state_subscribe(state, record, &c);
        seen.clear();
        auto* item = static_cast<Item*>(kivo_state_acquire(state));
        item->value = 7;
        item->other = 8;
        kivo_state_release(state);
        kivo_state_get(state, &copy);
    });
    EXPECT_EQ(seen, Seen({{"A", 7}, {"B", 7}, {"C", 7}}));
    EXPECT_EQ(copy.value, 7);
    EXPECT_EQ(copy.other, 8);
}

// Releasing a state that was never acquired crashes with its own message rather than a generic
// kivo_check.
TEST(KivoStateDeathTest, ReleaseWithoutHolding_Crashes) {
    EXPECT_EXIT(run_device([] { kivo_state_release(kivo_state_alloc(sizeof(Item))); }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[test\\] state released without being held");
}

// The state is held by the test thread, so a release from the helper crashes with the helper's
// name as the tag.
TEST(KivoStateDeathTest, ReleaseByAThreadThatDoesNotHoldIt_Crashes) {
    EXPECT_EXIT(run_device([] {
                    KivoState* state = kivo_state_alloc(sizeof(Item));
                    (void)kivo_state_acquire(state);
                    device_fixture::HelperThread other("other", [&] { kivo_state_release(state); });
                }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[other\\] state released without being held");
}

// The reader blocks in get while the test thread holds the state. The line printed at 4990 must
// come before the crash. The crash then comes from the reader with "state lock timeout", before
// the release planned at 5010, which fits a limit of 5000 ticks.
TEST(KivoStateDeathTest, LockHeldElsewhere_CrashesAfter5000Ticks) {
    // GIVEN the test thread holding the state from tick 0 to 5010 while another thread reads it
    EXPECT_EXIT(run_device([] {
                    KivoState* state = kivo_state_alloc(sizeof(Item));
                    (void)kivo_state_acquire(state);
                    device_fixture::HelperThread reader("reader", [&] {
                        Item item;
                        kivo_state_get(state, &item);
                    });
                    kivo_delay_tick(4990);
                    std::fprintf(stderr, "reader still waiting at %u\n",
                                 static_cast<unsigned>(kivo_get_tick()));
                    kivo_delay_tick(20);
                    kivo_state_release(state);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "reader still waiting at 4990.*\\[CRASH\\]\\[reader\\] state lock timeout");
}

// A zero item size is rejected by a kivo_check at allocation.
TEST(KivoStateDeathTest, ZeroItemSize_Crashes) {
    EXPECT_EXIT(run_device([] { kivo_state_alloc(0); }), testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[test\\] kivo_check failed");
}
