// SPDX-License-Identifier: Apache-2.0
#include "vorn_settings.h"

#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The test thread's application id is "test", so "/data" is this folder of the card.
std::string settings_host_path(const std::string& state_dir) {
    // Maps the settings file to the host folder storage_test keeps for a run, so a test can write
    // it before boot and read it afterwards.
    return state_dir + "/card/ext/apps_data/test/settings.json";
}

// Fields in order: mode, time, work, rest, cycles, enable_intervals, enable_autostart,
// enable_demo_mode. Its time of 45 is not the time any refused file writes, so a partial load
// would show.
constexpr VornTimerConfig kStored = {VornTimerModeSimple, 45, 25, 10, 4, false, true, true};

std::string file_with(const std::string& mode, const std::string& time, const std::string& cycles = "4",
                      const std::string& version = "0") {
    // Values are pasted in unquoted, so a case can put a quoted string, a negative or 1e300 where
    // a number belongs.
    return R"({"version": )" + version + R"(, "timer": {"mode": ")" + mode + R"(", "time": )" + time +
           R"(, "work_time": 25, "rest_time": 10, "cycle_count": )" + cycles +
           R"(, "enable_autostart": true, "enable_demo_mode": false}})";
}

struct LoadResult {
    bool loaded = false;
    VornTimerConfig config = {};
};

// Loads `content` (nullptr: no file) into settings that start as kStored.
LoadResult load(const char* content) {
    storage_test::StorageOptions options;
    if (content != nullptr) {
        const std::string text = content;
        // The file goes into the state folder before storage starts; with null content nothing is
        // written, which gives the no-file case.
        options.prepare = [text](const std::string& state_dir) {
            storage_test::write_host_file(settings_host_path(state_dir), text);
        };
    }
    LoadResult result;
    storage_test::run_with_storage(
        [&](Storage*) {
            // Starting from kStored shows which fields a load leaves untouched.
            VornSettings settings = {kStored};
            result.loaded = vorn_settings_load(&settings);
            result.config = settings.timer_config;
        },
        options);
    return result;
}

TEST(VornSettings, Save_WritesTheFormattedObjectInKeyOrderWithTheModeInLowerCase) {
    bool saved = false;
    const std::string state = storage_test::run_with_storage([&](Storage*) {
        // enable_intervals is true here yet has no key in the exact text below, so it is not among
        // the fields written.
        VornSettings settings = {{VornTimerModeInterval, 45, 25, 10, 4, true, true, false}};
        saved = vorn_settings_save(&settings);
    });
    EXPECT_TRUE(saved);
    // An exact compare: tab indentation, a tab after each colon, keys in this order and no newline
    // after the closing brace.
    EXPECT_EQ(storage_test::read_host_file(settings_host_path(state)),
              "{\n\t\"version\":\t0,\n\t\"timer\":\t{\n\t\t\"mode\":\t\"interval\",\n\t\t\"time\":\t45,\n"
              "\t\t\"work_time\":\t25,\n\t\t\"rest_time\":\t10,\n\t\t\"cycle_count\":\t4,\n"
              "\t\t\"enable_autostart\":\ttrue,\n\t\t\"enable_demo_mode\":\tfalse\n\t}\n}");
}

TEST(VornSettings, SaveThenLoad_GivesTheSameConfiguration) {
    VornTimerConfig loaded = {};
    bool ok = false;
    storage_test::run_with_storage([&](Storage*) {
        // Values at the ends of the editors' ranges (1440, 480, 5, 35), so any clamping on load
        // would alter them.
        VornSettings settings = {{VornTimerModeInfinite, 1440, 480, 5, 35, false, false, true}};
        VornSettings back = {};
        ok = vorn_settings_save(&settings) && vorn_settings_load(&back);
        loaded = back.timer_config;
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.mode, VornTimerModeInfinite);
    EXPECT_EQ(loaded.time_mn, 1440u);
    EXPECT_EQ(loaded.work_time_mn, 480u);
    EXPECT_EQ(loaded.rest_time_mn, 5u);
    EXPECT_EQ(loaded.cycle_count, 35u);
    EXPECT_FALSE(loaded.enable_autostart);
    EXPECT_TRUE(loaded.enable_demo_mode);
}

TEST(VornSettings, Load_RefusedFiles_LeaveTheSettingsAsTheyWere) {
    const std::string version_one = file_with("simple", "30", "4", "1");
    const std::string unknown_mode = file_with("hourly", "30");
    const std::string time_as_text = file_with("simple", "\"30\"");
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"no file", nullptr},
        {"empty file", ""},
        {"not JSON", "{\"version\": 0, \"timer\": {"},
        {"version 1", version_one.c_str()},
        {"unknown mode", unknown_mode.c_str()},
        {"wrong type", time_as_text.c_str()},
        {"missing key", R"({"version": 0, "timer": {"mode": "simple", "time": 30}})"},
        {"no timer object", R"({"version": 0, "timer": 3})"},
        {"not an object", "[1, 2, 3]"},
    };
    // Only time and mode are compared: the files hold time 30 against kStored's 45, and the
    // unknown-mode file is the one whose mode differs.
    for (const auto& c : cases) {
        const LoadResult result = load(c.content);
        EXPECT_FALSE(result.loaded) << c.name;
        EXPECT_EQ(result.config.time_mn, kStored.time_mn) << c.name;
        EXPECT_EQ(result.config.mode, kStored.mode) << c.name;
    }
}

TEST(VornSettings, Load_ModeInAnotherCase_Accepted) {
    const std::string file = file_with("Interval", "30");
    const LoadResult result = load(file.c_str());
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(result.config.mode, VornTimerModeInterval);
    // Demo mode comes back false from the file against kStored's true, so the rest of the timer
    // object is loaded as well.
    EXPECT_TRUE(result.config.enable_autostart);
    EXPECT_FALSE(result.config.enable_demo_mode);
}

// Numbers from the card reach the engine and the editors only inside the editors' ranges and on their
// steps: a 0-minute phase, a cycle count of 0, negatives and huge values would otherwise stop the device
// later.
TEST(VornSettings, Load_NumbersOutsideTheEditorsRanges_ClampedAndSnapped) {
    // Time is kept within 5 to 1440 and cycles within 2 to 35. "7" gives 5 and "8" gives 10, as a
    // nearest multiple of 5 would; "2.9" goes to the floor of 5, "3.7" cycles gives 3, and ±1e300
    // reach the ceiling or the floor.
    const struct {
        const char* time;
        const char* cycles;
        uint32_t time_mn;
        uint32_t cycle_count;
    } cases[] = {
        {"30", "4", 30, 4},         {"0", "0", 5, 2},
        {"-15", "-1", 5, 2},        {"7", "1", 5, 2},
        {"8", "36", 10, 35},        {"2.9", "3.7", 5, 3},
        {"1441", "100", 1440, 35},  {"1e300", "1e300", 1440, 35},
        {"-1e300", "-1e300", 5, 2},
    };
    for (const auto& c : cases) {
        const std::string file = file_with("simple", c.time, c.cycles);
        const LoadResult result = load(file.c_str());
        // Out-of-range numbers still load; only their values change.
        ASSERT_TRUE(result.loaded) << c.time;
        EXPECT_EQ(result.config.time_mn, c.time_mn) << c.time;
        EXPECT_EQ(result.config.cycle_count, c.cycle_count) << c.cycles;
    }
}

TEST(VornSettings, Sanitize_PhaseLengthsKeptBetween5And480) {
    // work 0 rises to the floor of 5 and rest 1000 falls to 480.
    VornTimerConfig config = {VornTimerModeInterval, 30, 0, 1000, 3, false, false, false};
    EXPECT_TRUE(vorn_settings_sanitize(&config));
    EXPECT_EQ(config.work_time_mn, 5u);
    EXPECT_EQ(config.rest_time_mn, 480u);
    // A second pass finds nothing to change and returns false, so the result reports whether any
    // field moved.
    EXPECT_FALSE(vorn_settings_sanitize(&config));
}

} // namespace
