// SPDX-License-Identifier: Apache-2.0
// Receive callbacks against their owners: removal while a call runs, and callbacks that use the link
// themselves.

#include "intercom_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace intercom_test {
namespace {

RecordingService* add_recorder(coproc::Coprocessor& model, uint8_t channel) {
    auto service = std::make_unique<RecordingService>(channel);
    RecordingService* raw = service.get();
    model.add_service(std::move(service));
    return raw;
}

struct SlowOwner {
    std::atomic<bool> alive{true}; // false once the owner has "freed" the context
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> late_calls{0};

    static void callback(const void*, size_t, void* context) {
        auto* owner = static_cast<SlowOwner*>(context);
        owner->calls++;
        kivo_delay_ms(20); // long enough for the owner to act in between
        if (!owner->alive) {
            owner->late_calls++;
        }
    }
};

TEST(IntercomCallbacks, RemovedCallback_NeverRunsAfterRemovalReturns) {
    RecordingService* service = nullptr;
    LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) {
        service = add_recorder(model, IntercomChannelMatter);
    };
    run_with_link(
        [&](Link& link) {
            ASSERT_TRUE(wait_ready(link));
            auto owner = std::make_unique<SlowOwner>();
            intercom_set_rx_callback(link.intercom, IntercomChannelMatter, SlowOwner::callback, owner.get());
            ASSERT_TRUE(service->reply("one"));
            ASSERT_TRUE(service->reply("two"));
            ASSERT_TRUE(wait_until([&] { return owner->calls == 1; }, 1000));

            // GIVEN a call in progress WHEN the owner removes the callback and frees the context at once
            intercom_set_rx_callback(link.intercom, IntercomChannelMatter, nullptr, nullptr);
            owner->alive = false;
            const uint32_t calls = owner->calls;

            // THEN the running call had ended before the removal returned, and no further call comes.
            ASSERT_TRUE(service->reply("three"));
            kivo_delay_ms(200);
            EXPECT_EQ(owner->late_calls, 0u);
            EXPECT_EQ(owner->calls, calls);
            EXPECT_TRUE(link.events.errors().empty());
        },
        options);
}

struct Responder {
    Intercom* intercom;
    std::atomic<uint32_t> calls{0};
    std::atomic<size_t> sent{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    uint32_t pause_ms = 0;

    // Answers once, then removes itself.
    static void callback(const void*, size_t, void* context) {
        auto* responder = static_cast<Responder*>(context);
        responder->calls++;
        responder->entered = true;
        if (responder->pause_ms > 0) {
            kivo_delay_ms(responder->pause_ms);
        }
        responder->sent = intercom_tx(responder->intercom, IntercomChannelMatter, "ack", 3, 3000);
        intercom_set_rx_callback(responder->intercom, IntercomChannelMatter, nullptr, nullptr);
        responder->finished = true;
    }
};

TEST(IntercomCallbacks, CallbackThatAnswersAndRemovesItself_DoesNotDeadlock) {
    RecordingService* service = nullptr;
    LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) {
        service = add_recorder(model, IntercomChannelMatter);
    };
    run_with_link(
        [&](Link& link) {
            ASSERT_TRUE(wait_ready(link));
            Responder responder{link.intercom};
            intercom_set_rx_callback(link.intercom, IntercomChannelMatter, Responder::callback, &responder);
            ASSERT_TRUE(service->reply("req"));
            ASSERT_TRUE(service->reply("req"));
            ASSERT_TRUE(wait_until([&] { return service->count() == 1; }, 1000));
            kivo_delay_ms(50);
            EXPECT_EQ(service->payloads()[0], "ack");
            EXPECT_EQ(responder.sent, 3u);
            EXPECT_EQ(responder.calls, 1u);
        },
        options);
}

TEST(IntercomCallbacks, CallbackSendingWhileTheCoprocessorResyncs_LetsTheSyncFinishFirst) {
    RecordingService* service = nullptr;
    LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) {
        service = add_recorder(model, IntercomChannelMatter);
    };
    run_with_link(
        [&](Link& link) {
            ASSERT_TRUE(wait_ready(link));
            Responder responder{link.intercom};
            responder.pause_ms = 20;
            intercom_set_rx_callback(link.intercom, IntercomChannelMatter, Responder::callback, &responder);
            ASSERT_TRUE(service->reply("req"));
            ASSERT_TRUE(wait_until([&] { return responder.entered.load(); }, 1000));

            // GIVEN the callback is running WHEN the co-processor asks for a synchronisation, which waits for
            // the receive thread, and the callback then sends
            const uint32_t start = kivo_get_tick();
            link.coproc.request_sync();
            ASSERT_TRUE(wait_until([&] { return responder.finished.load(); }, 5000));

            // THEN the synchronisation completes and the answer goes out after it, well within its timeout.
            EXPECT_LT(kivo_get_tick() - start, 1000u);
            EXPECT_EQ(responder.sent, 3u);
            ASSERT_TRUE(wait_until([&] { return service->count() == 1; }, 1000));
            EXPECT_EQ(link.events.sync_changes().size(), 2u);
            EXPECT_EQ(link.coproc.stats().syncs, 2u);
            EXPECT_TRUE(link.events.errors().empty());
        },
        options);
}

} // namespace
} // namespace intercom_test
