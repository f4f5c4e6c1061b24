// SPDX-License-Identifier: Apache-2.0
// The brightness model over the real status-lights and back display services. A stand-in of the front
// display (whose service needs the power service) keeps the value it would store.

#include "brightness_model.h"

#include "applications_entries.h"
#include "back_display.h"
#include "status_lights_test_fixture.h"

#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/record.h"
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>

// The front display's operation as the model calls it.
extern "C" {
// Only the brightness field is defined. It starts at 255, the stored value that marks an automatic
// output.
struct FrontDisplaySrv {
    std::atomic<uint8_t> brightness{255};
};
// The model's writes land in this field, so tests read front.brightness directly.
void front_display_set_brightness(FrontDisplaySrv* display, uint8_t brightness) {
    display->brightness = brightness;
}
}

namespace {

using status_lights_test::Rig;

// Order matters: first the lights' first command, then the back display service, the
// "front_display" record and the model, then the body; teardown closes and frees in reverse.
void run_with_model(const std::function<void(Rig&, BrightnessModel*, FrontDisplaySrv&, BackDisplaySrv*)>& body) {
    status_lights_test::run_with_lights([&](Rig& rig) {
        // Waiting here puts the lights' own start-up command first in the command list, which is
        // why the range test skips got[0].
        ASSERT_TRUE(rig.wait_for_commands(1));
        KivoThread* thread = kivo_thread_alloc_service("BackDisplaySrv", 4096, back_display_srv, nullptr);
        kivo_thread_set_appid(thread, "back_display");
        kivo_thread_start(thread);
        FrontDisplaySrv front;
        kivo_record_create("front_display", &front);
        BrightnessModel* model = brightness_model_alloc();
        auto* back = static_cast<BackDisplaySrv*>(kivo_record_open(RECORD_BACK_DISPLAY));
        body(rig, model, front, back);
        kivo_delay_ms(50); // the back display writes its settings file before the device stops
        kivo_record_close(RECORD_BACK_DISPLAY);
        brightness_model_free(model);
        EXPECT_TRUE(kivo_record_destroy("front_display"));
    });
}

// Copies the model's text into a std::string and frees the buffer.
std::string format(BrightnessModel* model) {
    KivoString* text = kivo_string_alloc();
    brightness_model_format(model, text);
    std::string out = kivo_string_get_cstr(text);
    kivo_string_free(text);
    return out;
}

// The first loop checks only the conversions. The second goes through the real services, where
// each output spreads a percent linearly with integer division. For example, 50 % gives 5 +
// 95·50/100 = 52 on the back display, 25 + 75·50/100 = 62 on the front and 1 + 99·50/100 = 50 on
// the lights.
TEST(BrightnessModel, EveryMultipleOfFiveComesBackUnchanged) {
    for (unsigned percent = 0; percent <= 100; percent += 5) {
        EXPECT_EQ(brightness_model_percent_from_back_display(
                      brightness_model_back_display_value(static_cast<uint8_t>(percent))),
                  percent);
    }
    run_with_model([](Rig& rig, BrightnessModel* model, FrontDisplaySrv& front, BackDisplaySrv* back) {
        for (unsigned percent = 0; percent <= 100; percent += 5) {
            const auto p = static_cast<uint8_t>(percent);
            brightness_model_set(model, p);
            EXPECT_EQ(brightness_model_get_mode(model), BrightnessModeManual);
            EXPECT_EQ(brightness_model_get(model), p);
            EXPECT_EQ(format(model), std::to_string(percent) + "%");
            EXPECT_EQ(back_display_get_brightness(back), 5 + 95 * percent / 100);
            EXPECT_EQ(front.brightness, 25 + 75 * percent / 100);
            EXPECT_EQ(status_lights_get_brightness(rig.lights), 1 + 99 * percent / 100);
        }
    });
}

TEST(BrightnessModel, EndsOfTheRangeAndOutOfRange) {
    run_with_model([](Rig& rig, BrightnessModel* model, FrontDisplaySrv& front, BackDisplaySrv* back) {
        brightness_model_set(model, 0);
        EXPECT_EQ(back_display_get_brightness(back), 5);
        EXPECT_EQ(front.brightness, 25);
        EXPECT_EQ(status_lights_get_brightness(rig.lights), 1);
        // 101 is out of range: the outputs keep their 0 % values, and the lights get no command
        // for it, as the count of three below shows.
        brightness_model_set(model, 101);
        EXPECT_EQ(back_display_get_brightness(back), 5);
        EXPECT_EQ(front.brightness, 25);
        EXPECT_EQ(status_lights_get_brightness(rig.lights), 1);
        brightness_model_set(model, 100);
        EXPECT_EQ(back_display_get_brightness(back), 100);
        EXPECT_EQ(front.brightness, 100);
        EXPECT_EQ(status_lights_get_brightness(rig.lights), 100);
        // The lights received each manual value as a fraction.
        ASSERT_TRUE(rig.wait_for_commands(3));
        const std::vector<float> got = rig.brightnesses();
        ASSERT_EQ(got.size(), 3U);
        // Manual 0 % reaches the lights as 0.01, one step of their 1 … 100 scale, not as 0.
        EXPECT_FLOAT_EQ(got[1], 0.01F);
        EXPECT_FLOAT_EQ(got[2], 1.0F);
    });
}

// The mode is read back from the back display's value: 255 is auto, and any other value is manual.
TEST(BrightnessModel, AutoModeIsDecidedByTheBackDisplay) {
    run_with_model([](Rig& rig, BrightnessModel* model, FrontDisplaySrv& front, BackDisplaySrv* back) {
        EXPECT_EQ(brightness_model_get_mode(model), BrightnessModeAuto);
        EXPECT_EQ(format(model), "Auto");
        brightness_model_set(model, 50);
        brightness_model_set_auto_mode(model);
        EXPECT_EQ(back_display_get_brightness(back), 255);
        EXPECT_EQ(front.brightness, 255);
        EXPECT_EQ(status_lights_get_brightness(rig.lights), 255);
        EXPECT_EQ(brightness_model_get_mode(model), BrightnessModeAuto);
        // Values the back display may hold from elsewhere (its command) read as the nearest step up.
        const struct {
            uint8_t back;
            uint8_t percent;
        } cases[] = {{0, 0}, {5, 0}, {6, 5}, {50, 50}, {99, 100}, {100, 100}, {200, 100}};
        // Example: 6 lies between the 0 % value 5 and the 5 % value 5 + 95·5/100 = 9, so it reads
        // as 5 %. 0 is below the scale and reads 0; 200 is above it and reads 100.
        for (const auto& c : cases) {
            back_display_set_brightness(back, c.back);
            EXPECT_EQ(brightness_model_get_mode(model), BrightnessModeManual);
            EXPECT_EQ(brightness_model_get(model), c.percent) << int(c.back);
        }
    });
    // These calls come after run_with_model returns, as mode names need no running services.
    EXPECT_STREQ(brightness_model_mode_name(BrightnessModeManual), "Manual");
    EXPECT_STREQ(brightness_model_mode_name(BrightnessModeAuto), "Auto");
}

} // namespace
