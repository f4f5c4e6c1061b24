// SPDX-License-Identifier: Apache-2.0
#include "countdown.h"

#include "sntp.h"

#include "core/check.h"
#include "core/record.h"
#include "graphics/label.h"
#include "graphics/timer.h"
#include "kivo_hal_rtc.h"

namespace {

// Tick of 100 ms: a new second appears at most about 100 ms late, and since a redraw happens only
// when the clock's second changes, most ticks draw nothing.
constexpr uint32_t kTickMs = 100;
constexpr uint64_t kSecondsPerHour = 3600;
constexpr uint64_t kSecondsPerMinute = 60;

} // namespace

struct Countdown {
    // The label comes first so that the object pointer can be cast to Countdown; instance_size is
    // sizeof(Countdown).
    Label label;
    GfxTimer* timer; // paused until begun
    Sntp* sntp;      // the held record, or null while the time service is not up
    int64_t target;  // UTC seconds
    CountdownDirection direction;
    CountdownShowHour show_hour;
    // False forces the next update to draw even if the second has not changed.
    bool shown_second_valid;
    uint32_t shown_second; // the clock's second last drawn
};

namespace {

Countdown* from_obj(GfxObj* obj) {
    return reinterpret_cast<Countdown*>(obj);
}

// Seconds from a to b, 0 when b is before a; saturates instead of overflowing (the moment may come from a
// remote client).
uint64_t seconds_between(int64_t a, int64_t b) {
    // Example: a 100, b 40 gives 0; a 40, b 100 gives 60.
    if (b <= a) {
        return 0;
    }
    int64_t difference = 0;
    // If b − a overflows int64 (a very negative, b very positive), the unsigned subtraction still
    // gives the exact difference, since b > a keeps it below 2^64: a INT64_MIN, b INT64_MAX gives
    // 2^64 − 1.
    if (__builtin_sub_overflow(b, a, &difference)) {
        return static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    }
    return static_cast<uint64_t>(difference);
}

void update(Countdown* countdown) {
    // Changes are detected on the real-time clock's second; the shown value comes from the time
    // service.
    const uint32_t second = kivo_hal_rtc_get_timestamp();
    if (countdown->shown_second_valid && second == countdown->shown_second) {
        return;
    }
    // While the time service is not up, each tick tries again without waiting; the second is not
    // recorded, so the next tick retries and the old text stays.
    if (countdown->sntp == nullptr) {
        countdown->sntp = static_cast<Sntp*>(kivo_record_try_open(RECORD_SNTP));
        if (countdown->sntp == nullptr) {
            return;
        }
    }
    countdown->shown_second = second;
    countdown->shown_second_valid = true;
    const int64_t now = static_cast<int64_t>(sntp_get_utc_timestamp(countdown->sntp));
    // Example: left 3725 gives hours 1, minutes 2, seconds 5, shown as "01:02:05"; with
    // WhenNonZero, left 125 gives "02:05".
    const uint64_t left = countdown->direction == CountdownDirectionTimeLeft
                              ? seconds_between(now, countdown->target)
                              : seconds_between(countdown->target, now);
    // Hours are not wrapped at 24, so 90000 s reads "25:00:00".
    const unsigned long long hours = left / kSecondsPerHour;
    const unsigned minutes = static_cast<unsigned>(left / kSecondsPerMinute % 60);
    const unsigned seconds = static_cast<unsigned>(left % kSecondsPerMinute);
    GfxObj* text = countdown->label.label;
    if (hours != 0 || countdown->show_hour == CountdownShowHourAlways) {
        gfx_label_set_text_fmt(text, "%02llu:%02u:%02u", hours, minutes, seconds);
    } else {
        gfx_label_set_text_fmt(text, "%02u:%02u", minutes, seconds);
    }
}

void tick(GfxTimer* timer) {
    update(static_cast<Countdown*>(gfx_timer_get_user_data(timer)));
}

void countdown_constructor(const GfxObjClass*, GfxObj* obj) {
    Countdown* countdown = from_obj(obj);
    countdown->timer = gfx_timer_create(tick, kTickMs, countdown);
    // Created paused so nothing is drawn before countdown_begin has set a target.
    gfx_timer_pause(countdown->timer);
    // The record is taken without waiting because the constructor runs under the GUI lock.
    countdown->sntp = static_cast<Sntp*>(kivo_record_try_open(RECORD_SNTP));
}

void countdown_destructor(const GfxObjClass*, GfxObj* obj) {
    Countdown* countdown = from_obj(obj);
    // The timer is deleted so tick never runs on a freed object; the time service record is closed
    // only if it was taken.
    gfx_timer_delete(countdown->timer);
    if (countdown->sntp != nullptr) {
        kivo_record_close(RECORD_SNTP);
    }
}

} // namespace

const GfxObjClass countdown_class = {
    .base_class = &label_class,
    .constructor = countdown_constructor,
    .destructor = countdown_destructor,
    .event_cb = nullptr,
    .name = "widget-countdown",
    .width_def = 0,
    .height_def = 0,
    .instance_size = sizeof(Countdown),
    .draw_main = nullptr,
    .content_size = nullptr,
};

Countdown* countdown_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&countdown_class, &parent->base));
}

void countdown_free(Countdown* countdown) {
    kivo_check(countdown);
    gfx_obj_delete(&countdown->label.widget.base);
}

Widget* countdown_get_base(Countdown* countdown) {
    kivo_check(countdown);
    return &countdown->label.widget;
}

void countdown_begin(Countdown* countdown, int64_t time, CountdownDirection direction,
                     CountdownShowHour show_hour) {
    kivo_check(countdown);
    kivo_check(direction <= CountdownDirectionTimeSince, "Countdown: direction out of range");
    kivo_check(show_hour <= CountdownShowHourWhenNonZero, "Countdown: hour mode out of range");
    countdown->target = time;
    countdown->direction = direction;
    countdown->show_hour = show_hour;
    // Clearing the flag makes the update at the end draw the new target even within the same
    // second as the last drawing.
    countdown->shown_second_valid = false;
    // The timer is resumed, then update runs at once, so the text appears without waiting for the
    // first tick.
    gfx_timer_resume(countdown->timer);
    update(countdown);
}

void countdown_set_text_color(Countdown* countdown, Color color) {
    kivo_check(countdown);
    label_set_text_color(&countdown->label, color);
}
