// SPDX-License-Identifier: Apache-2.0
// "date": shows or sets the real-time clock.

#include "cli_device_i.h"

#include "kivo_hal_rtc.h"

#include "core/thread.h"

#include <stdio.h>

namespace {

constexpr const char* kDateTimeFormat = "%Y-%m-%d %H:%M:%S %u";
constexpr int kDateTimeFields = 7;

void print_datetime(const char* prefix, const KivoHalRtcDateTime& datetime) {
    kivo_printf("%s%.4d-%.2d-%.2d %.2d:%.2d:%.2d %d", prefix, datetime.year, datetime.month, datetime.day,
                datetime.hour, datetime.minute, datetime.second, datetime.weekday);
}

// Parses "year-month-day hours:minutes:seconds weekday". Returns the number of fields read; a text that
// goes on after the weekday counts as one field short, so it is refused as a format error.
int parse_datetime(const char* text, KivoHalRtcDateTime* datetime) {
    unsigned short year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
    int end = 0;
    int fields = sscanf(text, "%hu-%hu-%hu %hu:%hu:%hu %hu%n", &year, &month, &day, &hour, &minute, &second,
                        &weekday, &end);
    if (fields == kDateTimeFields) {
        for (const char* rest = text + end; *rest != '\0'; ++rest) {
            if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') {
                fields = kDateTimeFields - 1;
                break;
            }
        }
    }
    // Values beyond a byte are kept out of range rather than cut down to a valid one.
    const auto narrow = [](unsigned short value) {
        return static_cast<uint8_t>(value > 0xFF ? 0xFF : value);
    };
    datetime->year = year;
    datetime->month = narrow(month);
    datetime->day = narrow(day);
    datetime->hour = narrow(hour);
    datetime->minute = narrow(minute);
    datetime->second = narrow(second);
    datetime->weekday = narrow(weekday);
    return fields;
}

} // namespace

void cli_command_date(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    KivoHalRtcDateTime datetime = {};
    if (kivo_string_empty(args)) {
        kivo_hal_rtc_get_datetime(&datetime);
        print_datetime("", datetime);
        return;
    }
    const int fields = parse_datetime(kivo_string_get_cstr(args), &datetime);
    if (fields != kDateTimeFields) {
        kivo_printf("Invalid datetime format, use `%s`. sscanf %d %s", kDateTimeFormat, fields,
                    kivo_string_get_cstr(args));
        return;
    }
    if (!kivo_hal_rtc_validate_datetime(&datetime)) {
        kivo_printf("Invalid datetime data");
        return;
    }
    kivo_hal_rtc_set_datetime(&datetime);
    kivo_hal_rtc_get_datetime(&datetime);
    print_datetime("New datetime is: ", datetime);
}
