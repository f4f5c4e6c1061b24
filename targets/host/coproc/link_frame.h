// SPDX-License-Identifier: Apache-2.0
#pragma once

// The intercom frame as the co-processor's own firmware builds and checks it (written apart from the
// device's codec, so the link tests hold one against the other): 1024 bytes, channel (1), payload size
// (2, little-endian), 1019 payload bytes, check (2, little-endian) over the first 3 + size bytes.

#include <cstddef>
#include <cstdint>

namespace coproc {

inline constexpr size_t kFrameSize = 1024;
inline constexpr size_t kFrameHeader = 3;
inline constexpr size_t kFramePayloadMax = 1019;
inline constexpr size_t kFrameCheckOffset = kFrameHeader + kFramePayloadMax;
inline constexpr uint8_t kChannelCount = 16;

inline uint16_t frame_size_field(const uint8_t* frame) {
    return static_cast<uint16_t>(frame[1] | (frame[2] << 8));
}

inline uint16_t frame_check_field(const uint8_t* frame) {
    return static_cast<uint16_t>(frame[kFrameCheckOffset] | (frame[kFrameCheckOffset + 1] << 8));
}

// Over the header and the payload in use (at most the whole payload area).
inline uint16_t frame_compute_check(const uint8_t* frame) {
    size_t size = frame_size_field(frame);
    if (size > kFramePayloadMax) {
        size = kFramePayloadMax;
    }
    uint16_t value = 0;
    for (size_t i = 0; i < kFrameHeader + size; ++i) {
        const uint8_t mixed = static_cast<uint8_t>(frame[i] ^ (value >> 8));
        value = static_cast<uint16_t>((value << 8) ^ mixed ^ (mixed << 1) ^ (mixed << 2));
    }
    return value;
}

inline bool frame_is_valid(const uint8_t* frame) {
    return frame_size_field(frame) <= kFramePayloadMax &&
           frame_compute_check(frame) == frame_check_field(frame);
}

// `size` at most kFramePayloadMax; the rest of the payload area is zero.
inline void frame_build(uint8_t* frame, uint8_t channel, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < kFrameSize; ++i) {
        frame[i] = 0;
    }
    frame[0] = channel;
    frame[1] = static_cast<uint8_t>(size);
    frame[2] = static_cast<uint8_t>(size >> 8);
    for (size_t i = 0; i < size; ++i) {
        frame[kFrameHeader + i] = data[i];
    }
    const uint16_t check = frame_compute_check(frame);
    frame[kFrameCheckOffset] = static_cast<uint8_t>(check);
    frame[kFrameCheckOffset + 1] = static_cast<uint8_t>(check >> 8);
}

} // namespace coproc
