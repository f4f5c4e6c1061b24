// SPDX-License-Identifier: Apache-2.0
// Loading animation files: what the service refuses, that a refusal leaves the task without a source and
// the service working, and that a file held open elsewhere fails at once instead of blocking the service.

#include "lottie_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>
#include <device_test.h>

#include <string>

namespace lottie_test {
namespace {

// A minimal animation with the given header fields and no layers.
std::string animation(const char* fr, int ip, int op, int w, int h) {
    // The frame rate is taken as text so that "0" and "-30" go into the file verbatim. The frame
    // count is op − ip: ip 10 and op 10 give 0 frames, and ip 0 and op 60 give the 60 frames named
    // in the log.
    return std::string("{\"v\":\"5.7.0\",\"fr\":") + fr + ",\"ip\":" + std::to_string(ip) +
           ",\"op\":" + std::to_string(op) + ",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
           ",\"layers\":[]}";
}

TEST(LottieSource, BadFiles_FailCleanly_LeavingNoSource) {
    struct Case {
        const char* name;
        const char* path;
        std::string content; // written unless the case is the missing file
        // A substring that must appear in the device log after the refused load.
        const char* logged;
    };
    // "too many pixels" gives 300 × 300 × 4 = 360000 bytes, over the 262144-byte buffer limit.
    // "too wide" needs only 2048 × 1 × 4 = 8192 bytes but exceeds the 1024-pixel side. "larger
    // than a file may be" has 524289 bytes, one over LOTTIE_SERVICE_FILE_MAX_SIZE.
    const Case cases[] = {
        {"missing", "/ext/lottie/none.json", "", "Cannot open /ext/lottie/none.json"},
        {"empty", "/ext/lottie/empty.json", "", "Unsupported file size 0"},
        {"not JSON", "/ext/lottie/text.json", "a square moving right", "is not a JSON object"},
        {"JSON, not an animation", "/ext/lottie/array.json", "{\"a\":[1,2,3]}", "is not a Lottie animation"},
        {"zero frames", "/ext/lottie/zero_frames.json", animation("30", 10, 10, 8, 8), "has 0 frames"},
        {"zero frame rate", "/ext/lottie/zero_rate.json", animation("0", 0, 60, 8, 8),
         "60 frames at 0.000 fps"},
        {"negative frame rate", "/ext/lottie/negative_rate.json", animation("-30", 0, 60, 8, 8), "fps"},
        {"no pixels", "/ext/lottie/no_pixels.json", animation("30", 0, 60, 0, 8), "is 0x8 pixels"},
        {"too many pixels", "/ext/lottie/large.json", animation("30", 0, 60, 300, 300), "is 300x300 pixels"},
        {"too wide", "/ext/lottie/wide.json", animation("30", 0, 60, 2048, 1), "is 2048x1 pixels"},
        {"larger than a file may be", "/ext/lottie/huge.json",
         std::string(LOTTIE_SERVICE_FILE_MAX_SIZE + 1, ' '), "Unsupported file size 524289"},
    };
    LottieOptions options;
    for (const Case& c : cases) {
        if (std::string(c.name) != "missing") {
            // substr(5) drops "/ext/", since prepare_card writes these paths under card/ext/;
            // "/ext/lottie/empty.json" becomes "lottie/empty.json". The missing case is not
            // written, so its open fails.
            options.files[std::string(c.path).substr(5)] = c.content;
        }
    }
    run_with_lottie(
        [&](Device& device) {
            Recorder recorder;
            LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // Each case follows a good source, which a failure must not leave behind.
                ASSERT_TRUE(lottie_service_task_set_source(task, "/ext/lottie/one_frame.json"));
                // After a refused load the earlier good source is gone, so get_info and start must
                // both fail as well.
                EXPECT_FALSE(lottie_service_task_set_source(task, c.path));
                LottieServiceTaskInfo info = {};
                EXPECT_FALSE(lottie_service_task_get_info(task, &info));
                EXPECT_FALSE(lottie_service_task_start(task));
                // The device log accumulates, so each case only needs its own message to be
                // somewhere in it.
                EXPECT_NE(host_test::device_log().find(c.logged), std::string::npos);
            }
            // Every start was refused, so no frame may arrive even after a delay.
            kivo_delay_tick(100);
            EXPECT_EQ(recorder.count(), 0U);
            lottie_service_task_free(task);
        },
        options);
}

// The other handle is opened for reading only, yet the service still treats the file as
// unreadable.
TEST(LottieSource, FileOpenElsewhere_FailsAtOnce_AndLoadsOnceFree) {
    run_with_lottie([](Device& device) {
        File* file = storage_file_alloc(device.storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/lottie/one_frame.json", FSAM_READ, FSOM_OPEN_EXISTING));
        Recorder recorder;
        LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
        const uint32_t before = kivo_get_tick();
        EXPECT_FALSE(lottie_service_task_set_source(task, "/ext/lottie/one_frame.json"));
        // No tick passes during the refused load, which shows the service did not wait for the
        // other handle.
        EXPECT_EQ(kivo_get_tick(), before);
        // Releasing the other handle lets the same path load at once.
        storage_file_free(file);
        EXPECT_TRUE(lottie_service_task_set_source(task, "/ext/lottie/one_frame.json"));
        lottie_service_task_free(task);
    });
}

// "/assets" resolves to the calling application's assets, stored on the card under
// apps_assets/<appid>/. The animation written there has 2 frames at 30 fps on a 4 × 4 canvas.
TEST(LottieSource, AssetsPath_IsTheCallingApplications) {
    // The test body runs as the application "test".
    run_with_lottie(
        [](Device& device) {
            Recorder recorder;
            LottieServiceTask* task = lottie_service_task_alloc(device.lottie, Recorder::callback, &recorder);
            EXPECT_TRUE(lottie_service_task_set_source(task, "/assets/own.json"));
            lottie_service_task_free(task);
        },
        {.files = {{"apps_assets/test/own.json", animation("30", 0, 2, 4, 4)}}});
}

} // namespace
} // namespace lottie_test
