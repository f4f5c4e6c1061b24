// SPDX-License-Identifier: Apache-2.0
// The first synchronisation when the co-processor does not answer as it should: retries, and senders that
// come before the link is up.

#include "intercom_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <memory>

namespace intercom_test {
namespace {

TEST(IntercomSync, OnlyWrongBytes_SequenceFailsAfter1sAndTheFirstSyncRetriesAfter500ms) {
    LinkOptions options;
    // The model answers every sync byte wrongly, so no attempt can succeed.
    options.prepare = [](coproc::Coprocessor& model) { model.set_sync_reply(coproc::SyncReply::WrongByte); };
    run_with_link(
        [](Link& link) {
            // Two logged failures prove that at least one retry has happened, and the wait allows
            // 5000 ticks for that.
            ASSERT_TRUE(wait_until(
                [] { return log_ticks("Initial sync failed, retrying in 500 ms").size() == 2; }, 5000));
            const std::vector<uint32_t> failures = log_ticks("Initial sync failed, retrying in 500 ms");
            const std::vector<uint64_t> requests = link.coproc.device_sync_request_ticks();
            ASSERT_GE(requests.size(), 2u);
            // Each attempt: a new sync request, then 1 s of wrong answers, then 500 ms of rest.
            EXPECT_GE(failures[0] - requests[0], 1000u);
            // Upper bounds: a failure comes at most 1010 ticks after its request, and the next
            // request comes at most 501 ticks after the failure.
            EXPECT_LE(failures[0] - requests[0], 1010u);
            EXPECT_GE(requests[1] - failures[0], 500u);
            EXPECT_LE(requests[1] - failures[0], 501u);
            EXPECT_FALSE(intercom_is_in_sync(link.intercom));
            // While the link is unsynchronised, nothing at all is published, not even an
            // out-of-sync change.
            EXPECT_TRUE(link.events.events().empty());

            // Once the model echoes, the next retry succeeds and publishes a single state change.
            link.coproc.set_sync_reply(coproc::SyncReply::Echo);
            ASSERT_TRUE(wait_ready(link));
            EXPECT_EQ(link.events.sync_changes().size(), 1u);
            EXPECT_TRUE(link.events.errors().empty());
        },
        options);
}

TEST(IntercomSync, TransmitBeforeTheFirstSync_TimesOutWithNothingOrWaitsForTheLink) {
    auto service = std::make_unique<RecordingService>(IntercomChannelWifi);
    RecordingService* recorder = service.get();
    LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) {
        // Silent: the model never answers a sync request, so the link stays down until the body
        // switches it to echo.
        model.set_sync_reply(coproc::SyncReply::Silent);
        model.add_service(std::move(service));
    };
    run_with_link(
        [&](Link& link) {
            const uint32_t start = kivo_get_tick();
            // With a 100-tick timeout and no link, transmit sends nothing, returns 0 and only
            // comes back after the full timeout.
            EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelWifi, "early", 5, 100), 0u);
            EXPECT_GE(kivo_get_tick() - start, 100u);

            EXPECT_FALSE(intercom_is_in_sync(link.intercom));
            link.coproc.set_sync_reply(coproc::SyncReply::Echo);
            // A transmit that waits forever blocks until the first sync completes. It then sends,
            // so on return the link is already in sync.
            EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelWifi, "late", 4, KivoWaitForever), 4u);
            EXPECT_TRUE(intercom_is_in_sync(link.intercom));
            EXPECT_EQ(link.events.sync_changes().size(), 1u);
            ASSERT_TRUE(wait_until([&] { return recorder->count() == 1; }, 1000));
            EXPECT_EQ(recorder->payloads()[0], "late");
        },
        options);
}

} // namespace
} // namespace intercom_test
