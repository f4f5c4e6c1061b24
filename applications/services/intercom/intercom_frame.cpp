// SPDX-License-Identifier: Apache-2.0
#include "intercom_frame.h"

#include "core/check.h"

#include <string.h>

namespace {

// Shifts the running value up one byte and mixes in the new byte XORed with the old high byte,
// plus that mix shifted left by 1 and by 2, so byte order changes the result. From value 0, byte
// 0x01 gives mixed 0x01 and a result of 0x01 ^ 0x02 ^ 0x04 = 0x0007.
uint16_t checksum_step(uint16_t value, uint8_t byte) {
    const uint8_t mixed = static_cast<uint8_t>(byte ^ (value >> 8));
    return static_cast<uint16_t>((value << 8) ^ mixed ^ (mixed << 1) ^ (mixed << 2));
}

} // namespace

uint16_t intercom_frame_get_checksum(const IntercomFrame* frame) {
    kivo_check(frame != nullptr);
    // The field may hold anything on a received frame: never count past the payload area.
    const uint16_t data_size = frame->data_size;
    const size_t count = data_size < INTERCOM_FRAME_DATA_SIZE ? data_size : INTERCOM_FRAME_DATA_SIZE;
    uint16_t value = 0;
    value = checksum_step(value, frame->channel);
    // The size goes in low byte first, the same order its two bytes have on the wire.
    value = checksum_step(value, static_cast<uint8_t>(data_size & 0xFF));
    value = checksum_step(value, static_cast<uint8_t>(data_size >> 8));
    for (size_t i = 0; i < count; ++i) {
        value = checksum_step(value, frame->data[i]);
    }
    return value;
}

bool intercom_frame_is_valid(const IntercomFrame* frame) {
    kivo_check(frame != nullptr);
    // The size is tested first, so an oversized frame fails even when its check matches the
    // clamped count.
    return frame->data_size <= INTERCOM_FRAME_DATA_SIZE && intercom_frame_get_checksum(frame) == frame->check;
}

void intercom_frame_fill(IntercomFrame* frame, uint8_t channel, const void* data, size_t data_size) {
    kivo_check(frame != nullptr && data != nullptr);
    kivo_check(data_size > 0 && data_size <= INTERCOM_FRAME_DATA_SIZE);
    memcpy(frame->data, data, data_size);
    frame->data_size = static_cast<uint16_t>(data_size);
    frame->channel = channel;
    // The check is set last because it covers the channel and size written just above.
    frame->check = intercom_frame_get_checksum(frame);
}
