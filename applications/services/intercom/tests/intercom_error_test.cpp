// SPDX-License-Identifier: Apache-2.0
// Link errors: a co-processor that stops answering, corrupted frames, and both with error handling
// disabled.

#include "intercom_test_fixture.h"

#include "core/kernel.h"

#include <link_frame.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace intercom_test {
namespace {

// A frame with a size field of 1020 and the check it would have over the whole payload area.
std::array<uint8_t, 1024> oversized_frame_with_matching_check() {
    // Bytes 1 and 2 hold data_size little-endian: 1020 is 0x03FC, so they become 0xFC and 0x03.
    std::array<uint8_t, 1024> frame = model_frame(IntercomChannelStatusLights, "big");
    frame[1] = 1020 & 0xFF;
    frame[2] = 1020 >> 8;
    const uint16_t check = coproc::frame_compute_check(frame.data());
    // The check sits in the last two bytes, low byte first, so this frame breaks only the size
    // rule and not the check.
    frame[1022] = static_cast<uint8_t>(check);
    frame[1023] = static_cast<uint8_t>(check >> 8);
    return frame;
}

std::array<uint8_t, 1024> frame_with_bad_check() {
    std::array<uint8_t, 1024> frame = model_frame(IntercomChannelStatusLights, "hello");
    // Only the low check byte changes, so the channel, the size of 5 and the "hello" payload stay
    // intact for the dump.
    frame[1022] ^= 0x5A;
    return frame;
}

TEST(IntercomErrors, OtherSideDied_IsPublishedAndLoggedEvery5s) {
    run_with_link([](Link& link) {
        ASSERT_TRUE(wait_ready(link));
        // An unresponsive co-processor takes the frame but never completes it, so the one-shot
        // transmit timer (1000 ms) raises the first error and later ones repeat at the 5000 ms
        // interval.
        link.coproc.set_responsive(false);
        const uint32_t sent_at = kivo_get_tick();
        // Handed over; the frame never leaves.
        EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelWifi, "x", 1, KivoWaitForever), 1u);

        // Three errors come at about 1000, 6000 and 11000 ms, within the 12000 ms wait.
        ASSERT_TRUE(wait_until([&] { return link.events.errors().size() == 3; }, 12000));
        const auto errors = link.events.errors();
        for (const RecordedEvent& error : errors) {
            EXPECT_EQ(error.message, "Other side has died");
        }
        EXPECT_GE(errors[0].tick - sent_at, 1000u);
        EXPECT_LE(errors[0].tick - sent_at, 1002u);
        for (size_t i = 1; i < errors.size(); ++i) {
            EXPECT_GE(errors[i].tick - errors[i - 1].tick, 5000u);
            EXPECT_LE(errors[i].tick - errors[i - 1].tick, 5001u);
        }
        // Each published error is also logged exactly once.
        EXPECT_EQ(log_ticks("Other side has died").size(), errors.size());

        const auto changes = link.events.sync_changes();
        // The first change is the initial synchronisation, and the second is the link dropping out
        // of sync.
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_FALSE(changes[1].is_in_sync);
        EXPECT_FALSE(intercom_is_in_sync(link.intercom));
        // The link is not repaired: the slot stays taken.
        EXPECT_EQ(intercom_tx(link.intercom, IntercomChannelWifi, "y", 1, 50), 0u);
    });
}

TEST(IntercomErrors, CorruptedFrame_IsDumpedAndFailsTheLink) {
    run_with_link([](Link& link) {
        ASSERT_TRUE(wait_ready(link));
        const std::array<uint8_t, 1024> frame = frame_with_bad_check();
        ASSERT_TRUE(link.coproc.inject_frame(frame));
        ASSERT_TRUE(wait_until([&] { return !link.events.errors().empty(); }, 1000));
        EXPECT_EQ(link.events.errors()[0].message, "Corrupted frame received");
        EXPECT_FALSE(intercom_is_in_sync(link.intercom));

        const std::string log = host_test::device_log();
        // Channel 3 is IntercomChannelStatusLights, and 68 65 6C 6C 6F is "hello". The 00 after it
        // comes from the payload area past data_size, which the dump prints as well.
        const std::string head = "chan : 3\r\nsize : 5\r\ndata : \r\n68 65 6C 6C 6F 00 ";
        const size_t begin = log.find(head);
        ASSERT_NE(begin, std::string::npos);
        char tail[32];
        std::snprintf(tail, sizeof(tail), "\r\ncheck: 0x%04X", coproc::frame_check_field(frame.data()));
        // Stepping back 18 characters, six bytes of 3 each, puts data_begin at the first byte of
        // the dumped payload.
        const size_t data_begin = begin + head.size() - 18;
        const size_t end = log.find(tail, data_begin);
        ASSERT_NE(end, std::string::npos);
        // 1019 bytes in lines of 32.
        const std::string data = log.substr(data_begin, end - data_begin);
        size_t lines = 0;
        for (size_t from = 0; from <= data.size();) {
            const size_t cut = data.find("\r\n", from);
            const std::string line =
                data.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
            EXPECT_EQ(line.size(), (++lines < 32 ? 32u : 27u) * 3) << "line " << lines;
            if (cut == std::string::npos) {
                break;
            }
            from = cut + 2;
        }
        EXPECT_EQ(lines, 32u);
    });
}

TEST(IntercomErrors, ErrorHandlingDisabled_CorruptedFramesAreLoggedAndTheNextFrameArrives) {
    run_with_link([](Link& link) {
        ASSERT_TRUE(wait_ready(link));
        intercom_error_handling_disable(link.intercom);
        Received received;
        intercom_set_rx_callback(link.intercom, IntercomChannelStatusLights, Received::callback, &received);

        // One frame fails on its check and one on its size. Each is followed by a good frame to
        // show that reception goes on.
        const std::array<uint8_t, 1024> corrupted[] = {frame_with_bad_check(),
                                                       oversized_frame_with_matching_check()};
        for (const auto& frame : corrupted) {
            ASSERT_TRUE(link.coproc.inject_frame(frame));
            ASSERT_TRUE(link.coproc.inject_frame(model_frame(IntercomChannelStatusLights, "next")));
        }
        ASSERT_TRUE(wait_until([&] { return received.count() == 2; }, 1000));
        intercom_set_rx_callback(link.intercom, IntercomChannelStatusLights, nullptr, nullptr);

        EXPECT_EQ(received.all(), (std::vector<std::string>{"next", "next"}));
        // Error code 1 is IntercomErrorFraming, logged once for each of the two corrupted frames.
        EXPECT_EQ(log_ticks("Intercom error in disabled state: 1").size(), 2u);
        // The dump shows the raw size field of 1020, not a clamped value.
        EXPECT_NE(host_test::device_log().find("size : 1020\r\n"), std::string::npos);
        // While handling is disabled, nothing is published and the link stays in sync.
        EXPECT_TRUE(link.events.errors().empty());
        EXPECT_TRUE(intercom_is_in_sync(link.intercom));

        // Enabled again, the next one is fatal for the link.
        intercom_error_handling_enable(link.intercom);
        // The same kind of frame that was only logged before now fails the link once handling is
        // enabled.
        ASSERT_TRUE(link.coproc.inject_frame(frame_with_bad_check()));
        ASSERT_TRUE(wait_until([&] { return !link.events.errors().empty(); }, 1000));
    });
}

} // namespace
} // namespace intercom_test
