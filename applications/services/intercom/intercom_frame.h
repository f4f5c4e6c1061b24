// SPDX-License-Identifier: Apache-2.0
#pragma once

// The intercom frame: exactly 1024 bytes on the wire, little-endian, no padding.

#include <stddef.h>
#include <stdint.h>

#define INTERCOM_FRAME_SIZE 1024U
#define INTERCOM_FRAME_HEADER_SIZE 3U
#define INTERCOM_FRAME_DATA_SIZE 1019U

typedef struct __attribute__((packed)) {
    uint8_t channel;                        // IntercomChannel; a received frame may carry any value
    uint16_t data_size;                     // payload bytes in use, 1..1019 (unaligned)
    uint8_t data[INTERCOM_FRAME_DATA_SIZE]; // bytes past data_size carry no meaning
    uint16_t check;                         // over the first 3 + data_size bytes (unaligned)
} IntercomFrame;

static_assert(sizeof(IntercomFrame) == INTERCOM_FRAME_SIZE, "an intercom frame is 1024 bytes");
static_assert(offsetof(IntercomFrame, data) == INTERCOM_FRAME_HEADER_SIZE, "payload after the header");
static_assert(offsetof(IntercomFrame, check) == INTERCOM_FRAME_SIZE - 2, "check in the last two bytes");

#ifdef __cplusplus
extern "C" {
#endif

// The check value over the channel, both bytes of data_size (low first) and the payload in use. A
// data_size above 1019 counts the whole payload area and no further, so any frame can be checked.
uint16_t intercom_frame_get_checksum(const IntercomFrame* frame);
// data_size below 1020 and the check matches.
bool intercom_frame_is_valid(const IntercomFrame* frame);
// Fills channel, data_size (1..1019, checked) and the payload, then the check.
void intercom_frame_fill(IntercomFrame* frame, uint8_t channel, const void* data, size_t data_size);

#ifdef __cplusplus
}
#endif
