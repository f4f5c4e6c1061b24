// SPDX-License-Identifier: Apache-2.0
// The link against the co-processor model: start-up synchronisation, frames both ways, dropped frames and
// a re-synchronisation the co-processor asks for.

#include "intercom_test_fixture.h"

#include "core/kernel.h"

#include <intercom_wires.h>
#include <kivo_hal_nvm.h>

#include <gtest/gtest.h>

#include <memory>

namespace intercom_test {
namespace {

// Byte i is seed + 31·i, truncated to a char. For seed 3 that gives 3, 34, 65, … A split payload
// that is put back together in the wrong order therefore fails to compare equal.
std::string pattern(size_t size, uint8_t seed) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(seed + i * 31);
    }
    return text;
}

// The raw pointer is taken before ownership moves into the model, so the caller can still query
// the service afterwards. It stays usable only while the model keeps the service.
RecordingService* add_recorder(coproc::Coprocessor& model, uint8_t channel) {
    auto service = std::make_unique<RecordingService>(channel);
    RecordingService* raw = service.get();
    model.add_service(std::move(service));
    return raw;
}

TEST(IntercomLink, StartUp_SynchronisesOnceOverUsart1WithFlowControl) {
    run_with_link([](Link& link) {
        ASSERT_TRUE(wait_ready(link));
        const auto changes = link.events.sync_changes();
        // Start-up must publish exactly one state change, and it must be to in sync, with no error
        // events.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_TRUE(changes[0].is_in_sync);
        EXPECT_TRUE(link.events.errors().empty());

        const coproc::Stats stats = link.coproc.stats();
        // One sync request from the device and one completed sync, so the first attempt succeeded.
        EXPECT_EQ(stats.device_sync_requests, 1u);
        EXPECT_EQ(stats.syncs, 1u);
        // The link's wire is USART1 at 11250000 baud with hardware flow control.
        EXPECT_EQ(host::intercom_wires().usart1.baud(), 11250000u);
        EXPECT_TRUE(host::intercom_wires().usart1.flow_control());
        EXPECT_TRUE(log_ticks("Initial sync failed").empty());
    });
}

TEST(IntercomLink, DebugFlag_ResetsTheCoprocessorBeforeTheFirstSync) {
    LinkOptions options;
    // prepare runs before the service starts, so the service sees the debug flag at start-up. The
    // body clears it at once so that the flag does not stay set afterwards.
    options.prepare = [](coproc::Coprocessor&) { kivo_hal_nvm_set_flag(KivoHalNvmFlagDebug); };
    run_with_link(
        [](Link& link) {
            kivo_hal_nvm_clear_flag(KivoHalNvmFlagDebug);
            ASSERT_TRUE(wait_ready(link));
            // The reset is logged once and counted once by the model, and the model ends up in
            // Firmware mode before the single sync.
            EXPECT_EQ(log_ticks("917 was reset").size(), 1u);
            EXPECT_EQ(link.coproc.stats().resets, 1u);
            EXPECT_EQ(link.coproc.mode(), coproc::Mode::Firmware);
            EXPECT_EQ(link.events.sync_changes().size(), 1u);
        },
        options);
}

TEST(IntercomLink, Payloads_GoBothWaysInFramesOfAtMost1019BytesInOrder) {
    RecordingService* service = nullptr;
    LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) { service = add_recorder(model, IntercomChannelCli); };
    run_with_link(
        [&](Link& link) {
            ASSERT_TRUE(wait_ready(link));

            // 2500 bytes travel as 1019 + 1019 + 462 bytes (2500 − 2038 = 462). Together with
            // "hello" that makes the four frames awaited below.
            const std::string big = pattern(2500, 3);
            EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelCli, "hello", 5, KivoWaitForever), 5u);
            EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelCli, big.data(), big.size(), KivoWaitForever),
                      big.size());
            ASSERT_TRUE(wait_until([&] { return service->count() == 4; }, 1000));
            const auto sent = service->payloads();
            EXPECT_EQ(sent[0], "hello");
            EXPECT_EQ(sent[1].size(), 1019u);
            EXPECT_EQ(sent[2].size(), 1019u);
            EXPECT_EQ(sent[3].size(), 462u);
            EXPECT_EQ(sent[1] + sent[2] + sent[3], big);

            Received received;
            // The receive callback is installed only after sync and removed before the body
            // returns, as the fixture requires.
            intercom_set_rx_callback(link.intercom, IntercomChannelCli, Received::callback, &received);
            // 1500 bytes arrive as 1019 + 481 bytes, so with "pong" the device receives three
            // payloads.
            const std::string reply = pattern(1500, 9);
            ASSERT_TRUE(service->reply("pong"));
            ASSERT_TRUE(service->reply(reply));
            ASSERT_TRUE(wait_until([&] { return received.count() == 3; }, 1000));
            intercom_set_rx_callback(link.intercom, IntercomChannelCli, nullptr, nullptr);
            const auto got = received.all();
            EXPECT_EQ(got[0], "pong");
            EXPECT_EQ(got[1] + got[2], reply);
            EXPECT_EQ(got[1].size(), 1019u);

            EXPECT_TRUE(link.events.errors().empty());
            // The model must have rejected no frame from the device in either burst.
            EXPECT_EQ(link.coproc.stats().invalid_frames, 0u);
        },
        options);
}

TEST(IntercomLink, ValidFramesWithoutReceiver_AreDroppedWithoutError) {
    run_with_link([](Link& link) {
        ASSERT_TRUE(wait_ready(link));
        Received received;
        intercom_set_rx_callback(link.intercom, IntercomChannelBle, Received::callback, &received);

        // No callback on channel 9; 16 and 255 are no channels at all.
        for (const uint8_t channel : {uint8_t{9}, uint8_t{16}, uint8_t{255}}) {
            ASSERT_TRUE(link.coproc.inject_frame(model_frame(channel, "lost")));
        }
        // A full 1019-byte payload that comes after the dropped frames arrives intact. This shows
        // that frames with no receiver or an out-of-range channel leave the link working.
        const std::string full = pattern(1019, 1);
        ASSERT_TRUE(link.coproc.inject_frame(model_frame(IntercomChannelBle, full)));
        ASSERT_TRUE(wait_until([&] { return received.count() == 1; }, 1000));
        intercom_set_rx_callback(link.intercom, IntercomChannelBle, nullptr, nullptr);

        EXPECT_EQ(received.all()[0], full);
        EXPECT_TRUE(link.events.errors().empty());
        // Dropping those frames neither raises an error nor loses sync.
        EXPECT_TRUE(intercom_is_in_sync(link.intercom));
    });
}

TEST(IntercomLink, CoprocessorSyncRequest_PublishesInSyncAgainAndTheLinkCarriesOn) {
    RecordingService* service = nullptr;
    LinkOptions options;
    options.prepare = [&](coproc::Coprocessor& model) { service = add_recorder(model, IntercomChannelWifi); };
    run_with_link(
        [&](Link& link) {
            ASSERT_TRUE(wait_ready(link));
            // The model asks for a re-synchronisation. The link must publish one more change, and
            // every change recorded, this one included, must be to in sync.
            link.coproc.request_sync();
            ASSERT_TRUE(wait_until([&] { return link.events.sync_changes().size() == 2; }, 2000));
            for (const RecordedEvent& change : link.events.sync_changes()) {
                EXPECT_TRUE(change.is_in_sync);
            }
            // own_sync_requests counts the model's own requests, apart from the device's start-up
            // request. Two syncs have happened in all.
            EXPECT_EQ(link.coproc.stats().own_sync_requests, 1u);
            EXPECT_EQ(link.coproc.stats().syncs, 2u);

            // The request line is armed again, and frames flow both ways.
            EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelWifi, "after", 5, 1000), 5u);
            ASSERT_TRUE(wait_until([&] { return service->count() == 1; }, 1000));
            // A second request after traffic must work as well, giving a third state change.
            link.coproc.request_sync();
            ASSERT_TRUE(wait_until([&] { return link.events.sync_changes().size() == 3; }, 2000));
            EXPECT_TRUE(link.events.errors().empty());
        },
        options);
}

} // namespace
} // namespace intercom_test
