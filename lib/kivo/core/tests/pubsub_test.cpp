// SPDX-License-Identifier: Apache-2.0
#include "core/pubsub.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using host_test::run_device;

namespace {

// What each subscriber received: (subscriber, message).
using Received = std::vector<std::pair<std::string, int>>;

// This is passed as the subscription context. It carries a label and a pointer to the one log
// shared by all subscribers, so the order of calls across subscribers is kept.
struct Subscriber {
    const char* name;
    Received* received;
};

// Every subscription in these tests uses this callback. It casts the context back to a Subscriber
// and the message to an int, so every publish here must pass a pointer to an int.
void record(const void* message, void* context) {
    auto* subscriber = static_cast<Subscriber*>(context);
    subscriber->received->emplace_back(subscriber->name, *static_cast<const int*>(message));
}

} // namespace

// Three subscriptions and one publish: each callback receives the same message with its own
// context, and the newest subscriber (C) is called first.
TEST(KivoPubSub, Publish_CallsNewestSubscriberFirstWithMessageAndContext) {
    Received received;
    run_device([&] {
        Subscriber a{"A", &received}, b{"B", &received}, c{"C", &received};
        KivoPubSub* hub = kivo_pubsub_alloc();
        kivo_pubsub_subscribe(hub, record, &a);
        kivo_pubsub_subscribe(hub, record, &b);
        kivo_pubsub_subscribe(hub, record, &c);
        int message = 1;
        kivo_pubsub_publish(hub, &message);
    });
    // Newest-first order: C subscribed last, A first.
    EXPECT_EQ(received, Received({{"C", 1}, {"B", 1}, {"A", 1}}));
}

// Removing B from the middle leaves C then A for message 1. Removing the newest, C, leaves only A
// for message 2. Once A is removed, message 3 reaches no one, so the log ends at {"A", 2}.
TEST(KivoPubSub, Unsubscribe_RemovesOnlyThatSubscription) {
    // GIVEN the middle, the newest and the oldest subscription removed one after another
    Received received;
    run_device([&] {
        Subscriber a{"A", &received}, b{"B", &received}, c{"C", &received};
        KivoPubSub* hub = kivo_pubsub_alloc();
        KivoPubSubSubscription* sub_a = kivo_pubsub_subscribe(hub, record, &a);
        KivoPubSubSubscription* sub_b = kivo_pubsub_subscribe(hub, record, &b);
        KivoPubSubSubscription* sub_c = kivo_pubsub_subscribe(hub, record, &c);
        int message = 1;
        kivo_pubsub_unsubscribe(hub, sub_b);
        kivo_pubsub_publish(hub, &message);
        message = 2;
        kivo_pubsub_unsubscribe(hub, sub_c);
        kivo_pubsub_publish(hub, &message);
        message = 3;
        kivo_pubsub_unsubscribe(hub, sub_a);
        kivo_pubsub_publish(hub, &message);
    });
    EXPECT_EQ(received, Received({{"C", 1}, {"A", 1}, {"A", 2}}));
}

// The subscription belongs to `other`, so unsubscribing it through `hub` trips a kivo_check. This
// shows the hub checks that a subscription is its own rather than removing it blindly.
TEST(KivoPubSubDeathTest, UnsubscribeOfAnotherHubsSubscription_Crashes) {
    EXPECT_EXIT(run_device([] {
                    KivoPubSub* hub = kivo_pubsub_alloc();
                    KivoPubSub* other = kivo_pubsub_alloc();
                    kivo_pubsub_subscribe(
                        hub, [](const void*, void*) {}, nullptr);
                    KivoPubSubSubscription* foreign = kivo_pubsub_subscribe(
                        other, [](const void*, void*) {}, nullptr);
                    kivo_pubsub_unsubscribe(hub, foreign);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
}

// A null callback is rejected at subscribe time by a kivo_check, not later at publish.
TEST(KivoPubSubDeathTest, SubscribeWithoutCallback_Crashes) {
    EXPECT_EXIT(run_device([] { kivo_pubsub_subscribe(kivo_pubsub_alloc(), nullptr, nullptr); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
}
