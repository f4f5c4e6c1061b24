// SPDX-License-Identifier: Apache-2.0
#pragma once

// The real-time clock: seconds since 1970-01-01 00:00:00 (no time zone), readable as a timestamp or as a
// calendar date and time. The calendar covers the years 2000 to 2099, as the clock's registers do. Any
// thread.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t year;   // 2000 to 2099
    uint8_t month;   // 1 to 12
    uint8_t day;     // 1 to the length of the month
    uint8_t hour;    // 0 to 23
    uint8_t minute;  // 0 to 59
    uint8_t second;  // 0 to 59
    uint8_t weekday; // 1 Monday to 7 Sunday
} KivoHalRtcDateTime;

// Seconds of the real-time clock (Unix time once the clock was set).
uint32_t kivo_hal_rtc_get_timestamp(void);
// Sets the clock; the new second starts at this moment, so a read right after returns `timestamp`.
void kivo_hal_rtc_set_timestamp(uint32_t timestamp);

void kivo_hal_rtc_get_datetime(KivoHalRtcDateTime* datetime);
// A datetime that kivo_hal_rtc_validate_datetime refuses is a crash.
void kivo_hal_rtc_set_datetime(const KivoHalRtcDateTime* datetime);
// True when every field is in range, the day exists in that month and the weekday is that date's.
bool kivo_hal_rtc_validate_datetime(const KivoHalRtcDateTime* datetime);

#ifdef __cplusplus
}
#endif
