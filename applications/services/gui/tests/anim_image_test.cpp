// SPDX-License-Identifier: Apache-2.0
// The animation player over real ".anim" files on the card: loading and its refusals, ranges, queued
// ranges, callbacks, stop and start, a failed read retried by the next step, and a file that disappears.

#include "anim_image.h"
#include "gui_test_fixture.h"

#include "graphics/canvas.h"
#include "graphics/timer.h"
#include "storage.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace gui_test {
namespace {

// The card path under which with_file places the test file.
constexpr const char* kPath = "/ext/anim/test_4x2.anim";
// 1000 ms / 10 fps; every header below uses fps 10 except the fps-100 test.
constexpr uint32_t kPeriod = 100; // ms at 10 frames per second

// The content and name are captured by value because prepare runs later, when the storage state is
// built, and writes under card/ext, which the player sees as /ext.
storage_test::StorageOptions with_file(const std::string& content, const char* name = "test_4x2.anim") {
    storage_test::StorageOptions options;
    options.prepare = [content, name](const std::string& state_dir) {
        storage_test::write_host_file(state_dir + "/card/ext/anim/" + name, content);
    };
    return options;
}

// The frame on the canvas: frame k is filled with the byte k + 1.
int shown(const AnimImage* anim) {
    // Relies on the fixture filling frame k with byte k + 1, so the first canvas byte identifies
    // the frame.
    return anim->canvas_buf[0] - 1;
}

// Recognises the placeholder by its 9 × 9 size and the four bytes of its third 4-byte pixel.
bool placeholder_shown(const AnimImage* anim) {
    const GfxImageDsc* dsc = gfx_canvas_get_image(anim->canvas);
    return dsc->w == 9 && dsc->h == 9 && anim->canvas_buf[2 * 4 + 0] == 0xFF &&
           anim->canvas_buf[2 * 4 + 1] == 0 && anim->canvas_buf[2 * 4 + 2] == 0xFF &&
           anim->canvas_buf[2 * 4 + 3] == 0xFF;
}

// Frames shown over `steps` timer periods, as "1 2 3".
std::string play(Rig& rig, const AnimImage* anim, int steps) {
    // Each step advances one timer period and then samples the canvas, so the string lists the
    // frames in the order they were shown.
    std::string out;
    for (int i = 0; i < steps; i++) {
        rig.advance(kPeriod);
        out += (out.empty() ? "" : " ") + std::to_string(shown(anim));
    }
    return out;
}

// completed and frame_calls count the callbacks; the frame callback returns next_frame and appends
// current_idx to frames_at_call.
struct Counter {
    int completed = 0;
    int frame_calls = 0;
    uint32_t next_frame = 0;
    std::string frames_at_call;
};

void on_completed(AnimImage*, void* context) {
    static_cast<Counter*>(context)->completed++;
}

uint32_t on_frame(AnimImage* anim, void* context) {
    Counter* counter = static_cast<Counter*>(context);
    counter->frame_calls++;
    counter->frames_at_call += std::to_string(anim->current_idx) + ";";
    return counter->next_frame;
}

// Each bad file must leave the player unloaded, showing the placeholder with its file closed, and
// must log exactly the listed lines; the final "Corrupt or invalid file" line follows any header
// refusal.
TEST(AnimImageTest, Load_RefusesBadFilesWithTheirLogLines) {
    struct Case {
        const char* name;
        std::string content; // empty: no file
        std::vector<std::string> log;
    };
    // fps 10, 3 bytes per pixel, 4 × 2 pixels, 4 frames: 24-byte frames and 28 + 96 = 124 bytes,
    // as the size line below expects.
    const AnimFileHeader good = anim_header(10, 3, 4, 2, 4);
    AnimFileHeader fps101 = good;
    fps101.fps = 101;
    const Case cases[] = {
        {"missing", "", {"Failed to open file /ext/anim/test_4x2.anim"}},
        {"short header", anim_file_bytes(good).substr(0, 27), {"Failed to read file header"}},
        {"fps 101",
         anim_file_bytes(fps101),
         {"Unsupported fps: 101. Must be less than 100", "Corrupt or invalid file"}},
        {"one byte too long",
         anim_file_bytes(good, 1),
         {"Frames: 4, BPP: 3, Width: 4, Height: 2", "Incorrect file size: 125. Expected size: 124",
          "Corrupt or invalid file"}},
    };
    for (const Case& c : cases) {
        storage_test::StorageOptions options;
        // An empty content means no file is written, which makes the open fail.
        if (!c.content.empty()) {
            options = with_file(c.content);
        }
        run_with_gui(
            [&](Rig& rig) {
                AnimImage* anim = anim_image_alloc(rig.front_screen());
                EXPECT_FALSE(anim_image_set_source(anim, kPath)) << c.name;
                EXPECT_FALSE(anim->is_loaded) << c.name;
                EXPECT_TRUE(placeholder_shown(anim)) << c.name;
                EXPECT_FALSE(storage_file_is_open(anim->file)) << c.name;
                EXPECT_EQ(logged("AnimImage"), c.log) << c.name;
                // Unloaded: the calls that play are ignored.
                anim_image_set_range(anim, 0, 3, true, false);
                anim_image_start(anim);
                rig.advance(kPeriod);
                EXPECT_TRUE(gfx_timer_is_paused(anim->timer)) << c.name;
                EXPECT_FALSE(storage_file_is_open(anim->file)) << c.name;
                anim_image_free(anim);
            },
            options);
    }
}

// At fps 100 the period is 1000 / 100 = 10 ms, and 1 byte per pixel gives an L8 canvas; a good
// file logs nothing.
TEST(AnimImageTest, Load_Fps100PlaysEvery10Ms) {
    run_with_gui(
        [](Rig& rig) {
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            EXPECT_EQ(anim->timer->period, 10u);
            EXPECT_EQ(shown(anim), 0) << "frame 0 at once";
            rig.advance(10);
            EXPECT_EQ(shown(anim), 1);
            EXPECT_EQ(gfx_canvas_get_image(anim->canvas)->cf, GfxColorFormatL8);
            EXPECT_TRUE(logged("AnimImage").empty());
        },
        with_file(anim_file_bytes(anim_header(100, 1, 4, 2, 4))));
}

TEST(AnimImageTest, Load_PlaysWholeFileInALoop) {
    run_with_gui(
        [](Rig& rig) {
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            EXPECT_EQ(shown(anim), 0);
            // Frame 0 is drawn when the source is set, and current_idx already names the next
            // frame to show.
            EXPECT_EQ(anim->current_idx, 1u);
            // Four frames loop, so the seventh step wraps from 3 back to 0.
            EXPECT_EQ(play(rig, anim, 7), "1 2 3 0 1 2 3");
            EXPECT_TRUE(storage_file_is_open(anim->file));
        },
        with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 4))));
    // Two frames: the first shows, the timer stays paused.
    run_with_gui(
        [](Rig& rig) {
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            EXPECT_TRUE(gfx_timer_is_paused(anim->timer));
            EXPECT_EQ(play(rig, anim, 2), "0 0");
        },
        with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 2))));
}

TEST(AnimImageTest, Range_EndClampedAndCompletedOnceAfterLastFrame) {
    run_with_gui(
        [](Rig& rig) {
            Counter counter;
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            anim_image_set_completed_callback(anim, on_completed, &counter);
            // The end 100 is clamped to the last frame, 3; without a loop the range stops there,
            // pausing the timer, closing the file and calling completed once.
            anim_image_set_range(anim, 1, 100, false, false);
            EXPECT_EQ(shown(anim), 1) << "the first frame of a new range shows at once";
            EXPECT_EQ(play(rig, anim, 1), "2");
            EXPECT_EQ(counter.completed, 0);
            EXPECT_EQ(play(rig, anim, 1), "3");
            EXPECT_EQ(counter.completed, 1) << "after the last frame showed";
            EXPECT_TRUE(gfx_timer_is_paused(anim->timer));
            EXPECT_FALSE(storage_file_is_open(anim->file));
            EXPECT_EQ(play(rig, anim, 3), "3 3 3");
            EXPECT_EQ(counter.completed, 1);

            // A looping range never completes.
            anim_image_set_range(anim, 1, 3, true, false);
            EXPECT_EQ(shown(anim), 1);
            EXPECT_EQ(play(rig, anim, 6), "2 3 1 2 3 1");
            EXPECT_EQ(counter.completed, 1);
        },
        with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 4))));
}

// With wait_end, the new range waits until the running whole-file loop reaches frame 5, then plays
// 1 and 2; looped it repeats 1 2, otherwise it holds 2 and completes once.
TEST(AnimImageTest, Range_WaitEndQueuesAfterCurrentRange) {
    for (const bool loop : {false, true}) {
        run_with_gui(
            [&](Rig& rig) {
                Counter counter;
                AnimImage* anim = anim_image_alloc(rig.front_screen());
                ASSERT_TRUE(anim_image_set_source(anim, kPath));
                anim_image_set_completed_callback(anim, on_completed, &counter);
                EXPECT_EQ(play(rig, anim, 1), "1");
                anim_image_set_range(anim, 1, 2, loop, true);
                EXPECT_EQ(play(rig, anim, 8), loop ? "2 3 4 5 1 2 1 2" : "2 3 4 5 1 2 2 2") << loop;
                EXPECT_EQ(counter.completed, loop ? 0 : 1) << loop;
            },
            with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 6))));
    }
}

// Stop closes the file and freezes the frame; start reopens it and goes on from the next frame,
// not from the range start.
TEST(AnimImageTest, StopClosesFileAndStartContinuesAtCurrentFrame) {
    run_with_gui(
        [](Rig& rig) {
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            EXPECT_EQ(play(rig, anim, 2), "1 2");
            anim_image_stop(anim);
            EXPECT_FALSE(storage_file_is_open(anim->file));
            EXPECT_EQ(play(rig, anim, 3), "2 2 2");
            anim_image_start(anim);
            EXPECT_TRUE(storage_file_is_open(anim->file));
            EXPECT_EQ(play(rig, anim, 3), "3 4 5");

            // Rewind: the next step shows the range's first frame again.
            anim_image_rewind(anim);
            EXPECT_EQ(play(rig, anim, 2), "0 1");
        },
        with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 6))));
}

// The callback runs once per pass just before frame 2 is shown, with current_idx already at 2;
// returning 2 lets the pass go on as usual.
TEST(AnimImageTest, FrameCallback_CalledAtItsFrameUntilItPointsOutside) {
    run_with_gui(
        [](Rig& rig) {
            Counter counter;
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            counter.next_frame = 2;
            anim_image_set_frame_callback(anim, 2, on_frame, &counter);
            play(rig, anim, 8); // two passes
            EXPECT_EQ(counter.frames_at_call, "2;2;") << "before frame 2 shows, once a pass";

            // Returning a frame past the last one makes the player drop the callback, so one more
            // call is recorded and none after.
            counter.next_frame = 9; // beyond the last frame
            play(rig, anim, 8);
            EXPECT_EQ(counter.frames_at_call, "2;2;2;") << "never again after pointing outside";
        },
        with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 4))));
}

// Truncating at 28 + 2 × 24 = 76 bytes keeps only frames 0 and 1, while the player still needs
// frame 2 next.
TEST(AnimImageTest, FailedRead_RetriedByNextStep) {
    const std::string full = anim_file_bytes(anim_header(10, 3, 4, 2, 4));
    run_with_gui(
        [&](Rig& rig) {
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            EXPECT_EQ(play(rig, anim, 1), "1");
            // The file loses its last two frames while the player holds its place at frame 2.
            anim_image_stop(anim);
            // One handle is used both to cut and to mend the file, and is freed only after the
            // mend.
            File* file = storage_file_alloc(rig.storage);
            ASSERT_TRUE(storage_file_open(file, kPath, FSAM_WRITE, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(storage_file_seek(file, 28 + 2 * 24, true));
            ASSERT_TRUE(storage_file_truncate(file));
            storage_file_close(file);
            anim_image_start(anim);
            // Every step fails to read frame 2 and leaves frame 1 on the canvas, closing the file
            // each time.
            EXPECT_EQ(play(rig, anim, 3), "1 1 1");
            EXPECT_FALSE(storage_file_is_open(anim->file));
            EXPECT_EQ(logged("AnimImage"), std::vector<std::string>{"Failed to read a frame from file"})
                << "each step fails the same way; the first says so";

            // The player closed the file, so it can be mended; the timer still runs.
            ASSERT_TRUE(storage_file_open(file, kPath, FSAM_WRITE, FSOM_OPEN_EXISTING));
            // Rewriting the full contents over the opened file restores frames 2 and 3, so the
            // next step reads frame 2 from a fresh open.
            ASSERT_EQ(storage_file_write(file, full.data(), full.size()), full.size());
            storage_file_close(file);
            storage_file_free(file);
            EXPECT_EQ(play(rig, anim, 3), "2 3 0") << "the same frame again from a fresh open";
        },
        with_file(full));
}

// With the file removed, the open fails at the next step; the player logs once and pauses its
// timer instead of retrying every period.
TEST(AnimImageTest, FileGoneWhilePlaying_LogsOnceAndStopsUntilStartedAgain) {
    const std::string full = anim_file_bytes(anim_header(10, 3, 4, 2, 4));
    run_with_gui(
        [&](Rig& rig) {
            AnimImage* anim = anim_image_alloc(rig.front_screen());
            ASSERT_TRUE(anim_image_set_source(anim, kPath));
            EXPECT_EQ(play(rig, anim, 1), "1");
            // GIVEN the file removed while the player holds its place (a failed read closed the handle)
            anim_image_stop(anim);
            ASSERT_EQ(storage_common_remove(rig.storage, kPath), FSE_OK);
            anim_image_start(anim);
            // WHEN many periods pass THEN one line is logged and the player stops trying.
            std::string still;
            // Builds "1 1 … 1", fifty entries, the frame frozen over fifty periods.
            for (int i = 0; i < 50; i++) {
                still += i == 0 ? "1" : " 1";
            }
            EXPECT_EQ(play(rig, anim, 50), still);
            EXPECT_EQ(logged("AnimImage"),
                      std::vector<std::string>{"Failed to open file " + std::string(kPath)});
            EXPECT_TRUE(gfx_timer_is_paused(anim->timer));

            // With the file back, starting again goes on from the player's frame.
            File* file = storage_file_alloc(rig.storage);
            // The file is gone, so it is created again rather than opened as existing.
            ASSERT_TRUE(storage_file_open(file, kPath, FSAM_WRITE, FSOM_CREATE_ALWAYS));
            ASSERT_EQ(storage_file_write(file, full.data(), full.size()), full.size());
            storage_file_close(file);
            storage_file_free(file);
            anim_image_start(anim);
            EXPECT_EQ(play(rig, anim, 3), "2 3 0");
        },
        with_file(full));
}

// The back player opens the same file under a differently cased path; the test expects both
// players to read it in turn, each keeping its own frame.
TEST(AnimImageTest, SameFile_TwoPlayersTakeTurns) {
    run_with_gui(
        [](Rig& rig) {
            AnimImage* front = anim_image_alloc(rig.front_screen());
            AnimImage* back = anim_image_alloc(rig.back_screen());
            ASSERT_TRUE(anim_image_set_source(front, kPath));
            ASSERT_TRUE(anim_image_set_source(back, "/ext/ANIM/Test_4x2.anim")) << "while front plays it";
            anim_image_set_range(back, 2, 3, true, false);
            std::string shown_both;
            for (int i = 0; i < 4; i++) {
                rig.advance(kPeriod);
                shown_both += std::to_string(shown(front)) + std::to_string(shown(back)) + " ";
            }
            // The front shows 1 2 3 0 over the whole file; the back, set to the looping range
            // 2..3, shows 3 2 3 2.
            EXPECT_EQ(shown_both, "13 22 33 02 ");
        },
        with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 4))));
}

// A range whose end is before its begin trips kivo_check, which ends the process with the host
// crash status even before any source is set.
TEST(AnimImageDeathTest, RangeEndBeforeBegin_Crashes) {
    EXPECT_EXIT(run_with_gui(
                    [](Rig& rig) {
                        AnimImage* anim = anim_image_alloc(rig.front_screen());
                        anim_image_set_range(anim, 2, 1, false, false);
                    },
                    with_file(anim_file_bytes(anim_header(10, 3, 4, 2, 4)))),
                testing::ExitedWithCode(host::kCrashExitStatus), "kivo_check failed");
}

} // namespace
} // namespace gui_test
