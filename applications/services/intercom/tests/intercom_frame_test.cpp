// SPDX-License-Identifier: Apache-2.0
// The frame codec: the check value's worked values, the validity rule and agreement with the
// co-processor's own codec.

#include "intercom.h"

#include <link_frame.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Builds a zeroed frame whose data_size may differ from the payload's length. memcpy copies strlen
// bytes without the terminator, so bytes can sit in data beyond data_size. The payload must fit in
// the data area.
IntercomFrame frame_with(uint8_t channel, uint16_t data_size, const char* payload) {
    IntercomFrame frame{};
    frame.channel = channel;
    frame.data_size = data_size;
    std::memcpy(frame.data, payload, std::strlen(payload));
    return frame;
}

TEST(IntercomFrame, Checksum_MatchesTheWorkedValues) {
    struct Case {
        uint8_t channel;
        uint16_t data_size;
        const char* payload;
        uint16_t check;
    };
    // The second and third cases differ only in bytes past data_size, so their equal check values
    // show that those bytes are not covered.
    const Case cases[] = {
        {1, 3, "abc", 0x4366},
        {0, 0, "", 0x0000},
        {0, 0, "ignored: past data_size", 0x0000},
    };
    for (const Case& c : cases) {
        const IntercomFrame frame = frame_with(c.channel, c.data_size, c.payload);
        EXPECT_EQ(intercom_frame_get_checksum(&frame), c.check) << c.payload;
    }
}

TEST(IntercomFrame, IsValid_WhenSizeBelow1020AndCheckMatches) {
    IntercomFrame frame{};
    // Every byte of the data area gets a pattern value, so that a change at any covered position
    // would alter the check.
    for (size_t i = 0; i < INTERCOM_FRAME_DATA_SIZE; ++i) {
        frame.data[i] = static_cast<uint8_t>(i * 7);
    }
    frame.channel = 2;

    // 1019 is the largest size that still counts as valid.
    frame.data_size = 1019;
    frame.check = intercom_frame_get_checksum(&frame);
    EXPECT_TRUE(intercom_frame_is_valid(&frame));

    frame.data[1018] ^= 1; // last byte in use
    EXPECT_FALSE(intercom_frame_is_valid(&frame));

    // A matching check does not make an oversized frame valid, and computing it reads no further than
    // the payload area.
    for (const uint16_t size : {uint16_t{1020}, uint16_t{0xFFFF}}) {
        // For sizes 1020 and 0xFFFF the check is recomputed, so it matches, and the frame must
        // still be rejected on its size alone.
        frame.data_size = size;
        frame.check = intercom_frame_get_checksum(&frame);
        EXPECT_FALSE(intercom_frame_is_valid(&frame)) << size;
    }

    frame.data_size = 10;
    frame.check = intercom_frame_get_checksum(&frame);
    // Byte 500 lies beyond data_size 10, so changing it leaves the frame valid.
    frame.data[500] ^= 0xFF; // past data_size: not covered
    EXPECT_TRUE(intercom_frame_is_valid(&frame));
}

TEST(IntercomFrame, Fill_AgreesWithTheCoprocessorsCodec) {
    // A fixed seed makes every round, and any failing one, repeat on each run.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        uint8_t payload[INTERCOM_FRAME_DATA_SIZE];
        for (uint8_t& byte : payload) {
            byte = static_cast<uint8_t>(random());
        }
        // Sizes run from 1 to INTERCOM_FRAME_DATA_SIZE inclusive, and channels from 0 to 15.
        const size_t size = 1 + random() % INTERCOM_FRAME_DATA_SIZE;
        const auto channel = static_cast<uint8_t>(random() % 16);

        IntercomFrame ours{};
        intercom_frame_fill(&ours, channel, payload, size);
        uint8_t theirs[1024];
        coproc::frame_build(theirs, channel, payload, size);

        // The first 3 + size bytes, header and payload, must be identical in both encodings. The
        // check field is compared separately through the co-processor's accessor, so its place in
        // the buffer is not assumed here.
        ASSERT_EQ(std::memcmp(&ours, theirs, 3 + size), 0);
        ASSERT_EQ(ours.check, coproc::frame_check_field(theirs)) << "size " << size;
        // The co-processor's validator must accept our frame when it is read as raw bytes.
        ASSERT_TRUE(coproc::frame_is_valid(reinterpret_cast<const uint8_t*>(&ours)));
    }
}

} // namespace
