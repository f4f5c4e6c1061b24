// SPDX-License-Identifier: Apache-2.0
// The real-time clock: the host's wall clock when the device started, advanced by the kernel's clock, so
// that it moves with virtual time too. Setting it moves the offset; like the battery-backed clock, the
// setting outlives a device reset (it lasts for the host process).

#include "kivo_hal_rtc.h"

#include "core/check.h"

#include <kern/kern.h>

#include <atomic>
#include <ctime>

namespace {

// Marks that no offset has been taken from the host clock yet.
constexpr int64_t kNotSet = INT64_MIN;
std::atomic<int64_t> g_epoch_ms{kNotSet}; // clock milliseconds at tick 0

constexpr uint16_t kFirstYear = 2000;
constexpr uint16_t kLastYear = 2099;

// The kernel tick count is used directly as milliseconds.
int64_t now_ms() {
    return static_cast<int64_t>(kern::tick_count64());
}

int64_t epoch_ms() {
    // On first use the offset is seeded from the host's time(). If another thread stored first, or
    // set_timestamp ran, the exchange fails and the reload returns that value, so all callers
    // agree on one offset.
    int64_t epoch = g_epoch_ms.load(std::memory_order_relaxed);
    if (epoch == kNotSet) {
        // time() gives whole seconds: at 1000 s and tick 250 the offset is 999750 ms.
        const int64_t wall = static_cast<int64_t>(std::time(nullptr)) * 1000 - now_ms();
        g_epoch_ms.compare_exchange_strong(epoch, wall);
        epoch = g_epoch_ms.load(std::memory_order_relaxed);
    }
    return epoch;
}

bool is_leap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint8_t days_in_month(uint32_t year, uint32_t month) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Callers must pass a month from 1 to 12; validate_datetime's short-circuit ensures that.
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's days_from_civil).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
    // The year is counted from March, so the leap day is the last day of its year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const uint32_t year_of_era = static_cast<uint32_t>(year - era * 400);
    // Day of the year counted from March 1: March 1 gives 0, and January (index 10) starts at
    // (1530 + 2) / 5 = 306.
    const uint32_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const uint32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // Moves the origin from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

// 1970-01-01 was a Thursday (4).
uint8_t weekday_of(int64_t days) {
    // Adding 7 keeps negative remainders non-negative. Day 0 maps to (0 + 7 + 3) % 7 + 1 = 4, so
    // weekdays run 1 to 7 with Monday as 1.
    return static_cast<uint8_t>(((days % 7) + 7 + 3) % 7 + 1);
}

// Inverse of days_from_civil; it fills only year, month and day.
void civil_from_days(int64_t days, KivoHalRtcDateTime* out) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const uint32_t day_of_era = static_cast<uint32_t>(days - era * 146097);
    const uint32_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint32_t mp = (5 * day_of_year + 2) / 153;
    const uint32_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
    out->year = static_cast<uint16_t>(static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0));
    out->month = static_cast<uint8_t>(month);
    out->day = static_cast<uint8_t>(day);
}

} // namespace

uint32_t kivo_hal_rtc_get_timestamp(void) {
    return static_cast<uint32_t>((epoch_ms() + now_ms()) / 1000);
}

void kivo_hal_rtc_set_timestamp(uint32_t timestamp) {
    // Moves only the offset, so later reads advance from this timestamp. The stored value also
    // counts as the seed, so epoch_ms no longer consults host time.
    g_epoch_ms.store(static_cast<int64_t>(timestamp) * 1000 - now_ms(), std::memory_order_relaxed);
}

void kivo_hal_rtc_get_datetime(KivoHalRtcDateTime* datetime) {
    kivo_check(datetime != nullptr);
    const int64_t timestamp = kivo_hal_rtc_get_timestamp();
    // For example, timestamp 90061 gives day 1 and 3661 seconds, which is 01:01:01 on a weekday of
    // 5.
    const int64_t days = timestamp / 86400;
    const int64_t seconds = timestamp % 86400;
    civil_from_days(days, datetime);
    datetime->hour = static_cast<uint8_t>(seconds / 3600);
    datetime->minute = static_cast<uint8_t>(seconds / 60 % 60);
    datetime->second = static_cast<uint8_t>(seconds % 60);
    datetime->weekday = weekday_of(days);
}

void kivo_hal_rtc_set_datetime(const KivoHalRtcDateTime* datetime) {
    // Validation first keeps the year within 2000 to 2099, so the sum below fits in 32 bits.
    kivo_check(kivo_hal_rtc_validate_datetime(datetime), "invalid datetime");
    const int64_t days = days_from_civil(datetime->year, datetime->month, datetime->day);
    kivo_hal_rtc_set_timestamp(static_cast<uint32_t>(days * 86400 + datetime->hour * 3600 +
                                                     datetime->minute * 60 + datetime->second));
}

bool kivo_hal_rtc_validate_datetime(const KivoHalRtcDateTime* datetime) {
    kivo_check(datetime != nullptr);
    // Short-circuit order means days_in_month is reached only with a month from 1 to 12.
    if (datetime->year < kFirstYear || datetime->year > kLastYear || datetime->month < 1 ||
        datetime->month > 12 || datetime->day < 1 ||
        datetime->day > days_in_month(datetime->year, datetime->month) || datetime->hour > 23 ||
        datetime->minute > 59 || datetime->second > 59) {
        return false;
    }
    // A real date with the wrong weekday is rejected.
    return datetime->weekday == weekday_of(days_from_civil(datetime->year, datetime->month, datetime->day));
}
