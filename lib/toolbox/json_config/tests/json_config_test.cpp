// SPDX-License-Identifier: Apache-2.0
// Settings files through a live storage service: defaults filling in missing keys, kinds, unreadable files,
// the exact bytes written, and saves that fail part-way.
#include "json_config.h"

#include "core/kivo_string.h"
#include "core/memmgr.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <host/halt.h>
#include <storage_test_fixture.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

// Host path of a file on /ext of the last run.
std::string ext_file(const std::string& name) {
    return volume_dir("ext") + "/" + name;
}

// Prepares one file on /ext before the device starts.
StorageOptions with_ext_file(const std::string& name, const std::string& content) {
    StorageOptions options;
    options.prepare = [name, content](const std::string& state_dir) {
        write_host_file(state_dir + "/card/ext/" + name, content);
    };
    return options;
}

// What cJSON prints for an object built by `fill`: the bytes a settings file must hold.
std::string printed(const std::function<void(cJSON*)>& fill) {
    cJSON* object = cJSON_CreateObject();
    fill(object);
    char* text = cJSON_Print(object);
    std::string result = text;
    cJSON_free(text);
    cJSON_Delete(object);
    return result;
}

// What cJSON prints for `json` with the member "k" set to 1 at the end.
std::string printed_with_k(const std::string& json) {
    cJSON* object = cJSON_Parse(json.c_str());
    cJSON_DeleteItemFromObject(object, "k");
    cJSON_AddNumberToObject(object, "k", 1);
    char* text = cJSON_Print(object);
    std::string result = text;
    cJSON_free(text);
    cJSON_Delete(object);
    return result;
}

std::string str(const KivoString* string) {
    return kivo_string_get_cstr(string);
}

} // namespace

// GIVEN no file WHEN "brightness" is read through /data with the default 255 THEN the default comes back as
// Missing and the caller's own folder holds a file with exactly that key, as cJSON prints it.
TEST(JsonConfigRead, DefaultFillsInMissingFile_UnderTheCallersDataFolder) {
    JsonConfigStatus status = JsonConfigStatusOk;
    int brightness = 0;
    run_with_storage([&](Storage*) {
        const int fallback = 255;
        status = json_config_read_single_int("/data/config.json", "brightness", &brightness, &fallback);
    });
    EXPECT_EQ(status, JsonConfigStatusMissing);
    EXPECT_EQ(brightness, 255);
    EXPECT_EQ(read_host_file(ext_file("apps_data/test/config.json")),
              printed([](cJSON* o) { cJSON_AddNumberToObject(o, "brightness", 255); }));
}

TEST(JsonConfigRead, WithoutDefault_LeavesValueAndWritesAnEmptyObject) {
    JsonConfigStatus status = JsonConfigStatusOk;
    int value = 42;
    float number = 4.5f;
    KivoString* text = nullptr;
    std::string text_value;
    run_with_storage([&](Storage*) {
        status = json_config_read_single_int("/ext/config.json", "brightness", &value, nullptr);
        EXPECT_EQ(json_config_read_single_number("/ext/config.json", "volume", &number, nullptr),
                  JsonConfigStatusMissing);
        text = kivo_string_alloc_set_str("kept");
        EXPECT_EQ(json_config_read_single_str("/ext/config.json", "name", text, nullptr),
                  JsonConfigStatusMissing);
        text_value = str(text);
        kivo_string_free(text);
    });
    EXPECT_EQ(status, JsonConfigStatusMissing);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(number, 4.5f);
    EXPECT_EQ(text_value, "kept");
    EXPECT_EQ(read_host_file(ext_file("config.json")), printed([](cJSON*) {}));
}

// GIVEN a hand-written file (compact, so any rewrite would show) WHEN every key is read with its own kind
// THEN all are Ok, letter case does not matter and the file is left as it was.
TEST(JsonConfigRead, KeysOfTheirKind_AreOkAndLeaveTheFileUntouched) {
    const std::string file =
        R"({"Brightness":-3,"volume":0.25,"frac":2.7,"huge":1e12,"on":false,"name":"héllo"})";
    run_with_storage(
        [](Storage*) {
            JsonConfig* config = json_config_alloc();
            ASSERT_EQ(json_config_open(config, "/ext/config.json"), JsonConfigStatusOk);
            const int int_default = 7;
            const float float_default = 9.0f;
            const bool bool_default = true;
            int value = 0;
            EXPECT_EQ(json_config_read_int(config, "BRIGHTNESS", &value, &int_default), JsonConfigStatusOk);
            EXPECT_EQ(value, -3);
            EXPECT_EQ(json_config_read_int(config, "frac", &value, &int_default), JsonConfigStatusOk);
            EXPECT_EQ(value, 2);
            EXPECT_EQ(json_config_read_int(config, "huge", &value, &int_default), JsonConfigStatusOk);
            EXPECT_EQ(value, INT_MAX);
            float number = 0;
            EXPECT_EQ(json_config_read_number(config, "volume", &number, &float_default), JsonConfigStatusOk);
            EXPECT_EQ(number, 0.25f);
            EXPECT_EQ(json_config_read_number(config, "brightness", &number, &float_default),
                      JsonConfigStatusOk);
            EXPECT_EQ(number, -3.0f);
            bool on = true;
            EXPECT_EQ(json_config_read_bool(config, "on", &on, &bool_default), JsonConfigStatusOk);
            EXPECT_FALSE(on);
            KivoString* name = kivo_string_alloc();
            EXPECT_EQ(json_config_read_str(config, "Name", name, "default"), JsonConfigStatusOk);
            EXPECT_EQ(str(name), "héllo");
            kivo_string_free(name);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        },
        with_ext_file("config.json", file));
    EXPECT_EQ(read_host_file(ext_file("config.json")), file);
}

// GIVEN keys that hold values of another kind WHEN each is read with a default THEN each is Missing, the
// value is the default and the file holds the defaults in place of the old values.
TEST(JsonConfigRead, KeyOfAnotherKind_IsMissingAndReplacedByTheDefault) {
    KivoString* name = nullptr;
    std::string name_value;
    run_with_storage(
        [&](Storage*) {
            JsonConfig* config = json_config_alloc();
            ASSERT_EQ(json_config_open(config, "/ext/config.json"), JsonConfigStatusOk);
            const int int_default = 255;
            const float float_default = 1.0f;
            const bool bool_default = true;
            int value = 0;
            EXPECT_EQ(json_config_read_int(config, "brightness", &value, &int_default),
                      JsonConfigStatusMissing);
            EXPECT_EQ(value, 255);
            float number = 0;
            EXPECT_EQ(json_config_read_number(config, "volume", &number, &float_default),
                      JsonConfigStatusMissing);
            EXPECT_EQ(number, 1.0f);
            bool on = false;
            EXPECT_EQ(json_config_read_bool(config, "on", &on, &bool_default), JsonConfigStatusMissing);
            EXPECT_TRUE(on);
            name = kivo_string_alloc();
            EXPECT_EQ(json_config_read_str(config, "name", name, "vorn"), JsonConfigStatusMissing);
            name_value = str(name);
            kivo_string_free(name);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        },
        with_ext_file(
            "config.json",
            R"({"brightness":"high","volume":true,"on":1,"name":{"first":"x"},"other":[1,{"a":null}]})"));
    EXPECT_EQ(name_value, "vorn");
    EXPECT_EQ(read_host_file(ext_file("config.json")), printed([](cJSON* o) {
                  cJSON_AddItemToObject(o, "other", cJSON_Parse(R"([1,{"a":null}])"));
                  cJSON_AddNumberToObject(o, "brightness", 255);
                  cJSON_AddNumberToObject(o, "volume", 1.0);
                  cJSON_AddBoolToObject(o, "on", true);
                  cJSON_AddStringToObject(o, "name", "vorn");
              }));
}

// GIVEN a file naming "a" twice WHEN "a" is rewritten with the value it already has and "B" and an absent key
// are deleted THEN the file is rewritten with the one new "a" last, and a read finds the new value.
TEST(JsonConfigWrite, RewrittenKeyMovesToTheEnd_DuplicatesAndDeletedKeysGo) {
    run_with_storage(
        [](Storage*) {
            JsonConfig* config = json_config_alloc();
            ASSERT_EQ(json_config_open(config, "/ext/config.json"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_write_int(config, "a", 1), JsonConfigStatusOk);
            EXPECT_EQ(json_config_delete(config, "B"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_delete(config, "absent"), JsonConfigStatusOk);
            int value = 0;
            EXPECT_EQ(json_config_read_int(config, "a", &value, nullptr), JsonConfigStatusOk);
            EXPECT_EQ(value, 1);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        },
        with_ext_file("config.json", R"({"a":1,"b":2,"c":3,"a":4})"));
    EXPECT_EQ(read_host_file(ext_file("config.json")), printed([](cJSON* o) {
                  cJSON_AddNumberToObject(o, "c", 3);
                  cJSON_AddNumberToObject(o, "a", 1);
              }));
}

TEST(JsonConfigWrite, DeletingAnAbsentKey_StillRewritesTheFile) {
    run_with_storage(
        [](Storage*) {
            JsonConfig* config = json_config_alloc();
            ASSERT_EQ(json_config_open(config, "/ext/other.json"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_delete(config, "absent"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        },
        with_ext_file("other.json", R"({"a":1})"));
    EXPECT_EQ(read_host_file(ext_file("other.json")),
              printed([](cJSON* o) { cJSON_AddNumberToObject(o, "a", 1); }));
}

// The single-key calls round-trip each kind, and the file holds what cJSON prints: integers without a
// fraction, a float widened to double (0.3f keeps the digits of the nearest float, not "0.3").
TEST(JsonConfigSingle, WritesRoundTripAndPrintAsCJsonDoes) {
    int value = 0;
    float number = 0;
    std::string text;
    run_with_storage([&](Storage*) {
        EXPECT_EQ(json_config_write_single_int("/ext/s.json", "i", -2147483647 - 1), JsonConfigStatusOk);
        EXPECT_EQ(json_config_write_single_number("/ext/s.json", "n", 0.3f), JsonConfigStatusOk);
        EXPECT_EQ(json_config_write_single_str("/ext/s.json", "s", "tab\t\"quote\""), JsonConfigStatusOk);
        EXPECT_EQ(json_config_write_single_int("/ext/s.json", "big", 2000000000), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_single_int("/ext/s.json", "I", &value, nullptr), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_single_number("/ext/s.json", "n", &number, nullptr), JsonConfigStatusOk);
        KivoString* string = kivo_string_alloc();
        EXPECT_EQ(json_config_read_single_str("/ext/s.json", "s", string, "default"), JsonConfigStatusOk);
        text = str(string);
        kivo_string_free(string);
    });
    EXPECT_EQ(value, INT_MIN);
    EXPECT_EQ(number, 0.3f);
    EXPECT_EQ(text, "tab\t\"quote\"");
    const std::string file = read_host_file(ext_file("s.json"));
    EXPECT_EQ(file, printed([](cJSON* o) {
                  cJSON_AddNumberToObject(o, "i", INT_MIN);
                  cJSON_AddNumberToObject(o, "n", static_cast<double>(0.3f));
                  cJSON_AddStringToObject(o, "s", "tab\t\"quote\"");
                  cJSON_AddNumberToObject(o, "big", 2000000000);
              }));
    EXPECT_NE(file.find("\t\"n\":\t0.300000011920929,\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\t\"big\":\t2000000000\n"), std::string::npos) << file;
}

namespace {

enum class Outcome {
    Merged,   // an object: "k" is added to what it holds
    Replaced, // not JSON: replaced by {"k": 1}
    Kept,     // JSON this layer cannot hold whole: read from defaults, never written
};

struct ContentCase {
    const char* name;
    std::string content;
    Outcome outcome;
};

std::string nested(int depth) {
    std::string text = R"({"k":0,"n":)";
    for (int i = 1; i < depth; ++i) {
        text += "[";
    }
    for (int i = 1; i < depth; ++i) {
        text += "]";
    }
    return text + "}";
}

// A valid object padded with white space to exactly `size` bytes.
std::string padded_object(size_t size) {
    std::string text = R"({"a":1)";
    text.append(size - text.size() - 1, ' ');
    return text + "}";
}

const ContentCase kContentCases[] = {
    {"Object", R"({"z":{"deep":[1,"two",null]},"k":5})", Outcome::Merged},
    {"Empty", "", Outcome::Replaced},
    {"NotJson", "brightness=10", Outcome::Replaced},
    {"CutShort", "{\n\t\"a\":\t1,\n\t\"b\"", Outcome::Replaced},
    {"TextAfterObject", R"({"a":1} {"b":2})", Outcome::Replaced},
    {"ZeroByteInside", std::string(R"({"a":1})") + '\0' + "garbage", Outcome::Replaced},
    {"Nested16", nested(16), Outcome::Merged},
    {"BracketsInStringsDoNotNest", R"({"a":"{{{{{{{{{{{{{{{{{{\"[[[[[[[[[[[[[[[[[[","b":"\\"})",
     Outcome::Merged},
    {"Exactly64KiB", padded_object(64 * 1024), Outcome::Merged},
    // Valid JSON that would lose content if it were replaced by the settings object.
    {"Array", "[1,2,3]", Outcome::Kept},
    {"String", R"("text")", Outcome::Kept},
    {"Number", "42", Outcome::Kept},
    {"Nested17", nested(17), Outcome::Kept},
    {"Over64KiB", padded_object(64 * 1024 + 1), Outcome::Kept},
};

class JsonConfigContent : public testing::TestWithParam<ContentCase> {};

} // namespace

// GIVEN a file with the content WHEN it is opened, "a" read and "k" written THEN an object keeps its members
// and gets "k"; text that is not JSON reads as Missing and is replaced by an object holding only "k"; JSON
// that cannot be held whole reads as Missing, the write stays in memory (free says Error) and the file keeps
// every byte.
TEST_P(JsonConfigContent, OpenReadWrite_KeepsObjectsAndJsonReplacesOnlyText) {
    const ContentCase& c = GetParam();
    run_with_storage(
        [&](Storage*) {
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, "/ext/config.json"),
                      c.outcome == Outcome::Merged ? JsonConfigStatusOk : JsonConfigStatusMissing);
            int value = -1;
            const JsonConfigStatus read = json_config_read_int(config, "a", &value, nullptr);
            if (c.outcome != Outcome::Merged) {
                EXPECT_EQ(read, JsonConfigStatusMissing);
                EXPECT_EQ(value, -1);
            }
            EXPECT_EQ(json_config_write_int(config, "k", 1), JsonConfigStatusOk);
            EXPECT_EQ(json_config_free(config),
                      c.outcome == Outcome::Kept ? JsonConfigStatusError : JsonConfigStatusOk);
        },
        with_ext_file("config.json", c.content));
    switch (c.outcome) {
    case Outcome::Merged:
        EXPECT_EQ(read_host_file(ext_file("config.json")), printed_with_k(c.content));
        break;
    case Outcome::Replaced:
        EXPECT_EQ(read_host_file(ext_file("config.json")), printed_with_k("{}"));
        break;
    case Outcome::Kept:
        EXPECT_TRUE(read_host_file(ext_file("config.json")) == c.content);
        EXPECT_NE(host_test::device_log().find("defaults used, the file is left as it is"),
                  std::string::npos);
        break;
    }
    EXPECT_FALSE(std::filesystem::exists(ext_file("config.json.tmp")));
}

// GIVEN a settings file the owner extended with a deeply nested member WHEN the owner reads its volume with a
// default and stores a new one THEN the default is used, the store fails, and the file is as it was.
TEST(JsonConfigContentKept, DeepOwnerFile_SurvivesSingleKeyReadAndWrite) {
    std::string eq = "0";
    for (int i = 0; i < 20; ++i) {
        eq = "[" + eq + "]";
    }
    const std::string content = R"({"volume":0.5,"eq":)" + eq + "}";
    run_with_storage(
        [](Storage*) {
            const float fallback = 1.0f;
            float volume = 0.0f;
            EXPECT_EQ(json_config_read_single_number("/ext/audio.json", "volume", &volume, &fallback),
                      JsonConfigStatusMissing);
            EXPECT_EQ(volume, 1.0f);
            EXPECT_EQ(json_config_write_single_number("/ext/audio.json", "volume", 0.25f),
                      JsonConfigStatusError);
        },
        with_ext_file("audio.json", content));
    EXPECT_EQ(read_host_file(ext_file("audio.json")), content);
}

INSTANTIATE_TEST_SUITE_P(, JsonConfigContent, testing::ValuesIn(kContentCases),
                         [](const testing::TestParamInfo<ContentCase>& param_info) {
                             return param_info.param.name;
                         });

// GIVEN a path the service refuses (the read-only /bkp, a path on no volume) THEN open is Error and free
// writes nothing and answers Ok; the single-key read still delivers its default.
TEST(JsonConfigOpen, RefusedPath_IsErrorAndFreeWritesNothing) {
    run_with_storage([](Storage* storage) {
        for (const char* path : {"/bkp/config.json", "/extra/config.json"}) {
            SCOPED_TRACE(path);
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, path), JsonConfigStatusError);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);

            const int fallback = 255;
            int value = 0;
            EXPECT_EQ(json_config_read_single_int(path, "brightness", &value, &fallback),
                      JsonConfigStatusError);
            EXPECT_EQ(value, 255);
            KivoString* text = kivo_string_alloc();
            EXPECT_EQ(json_config_read_single_str(path, "name", text, "vorn"), JsonConfigStatusError);
            EXPECT_EQ(str(text), "vorn");
            kivo_string_free(text);
            EXPECT_EQ(json_config_write_single_int(path, "brightness", 1), JsonConfigStatusError);
            EXPECT_FALSE(storage_common_exists(storage, path));
        }
    });
}

namespace {

constexpr uint64_t kExtBytes = 1 << 20;

// A card whose /ext holds 1 MiB, with a settings file already on it.
StorageOptions small_card_with(const std::string& name, const std::string& content) {
    StorageOptions options = with_ext_file(name, content);
    options.card.card_bytes = options.card.backup_bytes + kExtBytes;
    return options;
}

uint64_t cluster_bytes(Storage* storage) {
    SDInfo info{};
    EXPECT_EQ(storage_sd_info(storage, "/ext", &info), FSE_OK);
    return static_cast<uint64_t>(info.cluster_size) * info.sector_size;
}

// Fills /ext with one file until `left` bytes stay free.
void fill_ext_leaving(Storage* storage, uint64_t left) {
    uint64_t free_bytes = 0;
    bool read_only = false;
    ASSERT_EQ(storage_common_fs_info(storage, "/ext", nullptr, &free_bytes, &read_only), FSE_OK);
    ASSERT_GE(free_bytes, left);
    File* file = storage_file_alloc(storage);
    ASSERT_TRUE(storage_file_open(file, "/ext/filler", FSAM_WRITE, FSOM_CREATE_ALWAYS));
    constexpr size_t kChunk = 4096;
    void* chunk = kivo_malloc(kChunk);
    for (uint64_t remaining = free_bytes - left; remaining > 0;) {
        const size_t count = remaining < kChunk ? static_cast<size_t>(remaining) : kChunk;
        ASSERT_EQ(storage_file_write(file, chunk, count), count);
        remaining -= count;
    }
    kivo_free(chunk);
    storage_file_free(file);
    ASSERT_EQ(storage_common_fs_info(storage, "/ext", nullptr, &free_bytes, &read_only), FSE_OK);
    ASSERT_EQ(free_bytes, left);
}

} // namespace

// GIVEN a full volume WHEN a changed file is saved THEN free is Error, the old file is untouched and no
// temporary copy is left behind.
TEST(JsonConfigSave, FullVolume_KeepsTheOldFile) {
    const std::string old_file = R"({"brightness":10})";
    run_with_storage(
        [](Storage* storage) {
            fill_ext_leaving(storage, 0);
            JsonConfig* config = json_config_alloc();
            ASSERT_EQ(json_config_open(config, "/ext/config.json"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_write_int(config, "brightness", 20), JsonConfigStatusOk);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusError);
            EXPECT_EQ(json_config_write_single_int("/ext/config.json", "brightness", 30),
                      JsonConfigStatusError);
        },
        small_card_with("config.json", old_file));
    EXPECT_EQ(read_host_file(ext_file("config.json")), old_file);
    EXPECT_FALSE(std::filesystem::exists(ext_file("config.json.tmp")));
}

// GIVEN room for the temporary copy but not for rewriting the file as well WHEN a longer text is saved THEN
// free is Error and the file is cut short, yet the next open finds the complete new settings, and its save
// puts them back in the file and removes the copy.
TEST(JsonConfigSave, FailedReplacement_IsRecoveredFromTheTemporaryCopy) {
    const std::string long_name(6000, 'n');
    run_with_storage(
        [&](Storage* storage) {
            fill_ext_leaving(storage, 2 * cluster_bytes(storage));
            ASSERT_EQ(json_config_write_single_str("/ext/config.json", "name", long_name.c_str()),
                      JsonConfigStatusError);
            EXPECT_TRUE(storage_simply_remove(storage, "/ext/filler"));

            JsonConfig* config = json_config_alloc();
            ASSERT_EQ(json_config_open(config, "/ext/config.json"), JsonConfigStatusOk);
            KivoString* name = kivo_string_alloc();
            EXPECT_EQ(json_config_read_str(config, "name", name, nullptr), JsonConfigStatusOk);
            EXPECT_EQ(str(name), long_name);
            kivo_string_free(name);
            int value = 0;
            EXPECT_EQ(json_config_read_int(config, "brightness", &value, nullptr), JsonConfigStatusOk);
            EXPECT_EQ(value, 10);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        },
        small_card_with("config.json", R"({"brightness":10})"));
    EXPECT_EQ(read_host_file(ext_file("config.json")), printed([&](cJSON* o) {
                  cJSON_AddNumberToObject(o, "brightness", 10);
                  cJSON_AddStringToObject(o, "name", long_name.c_str());
              }));
    EXPECT_FALSE(std::filesystem::exists(ext_file("config.json.tmp")));
}

// GIVEN the file open through another handle WHEN a non-waiting JsonConfig opens it THEN Busy comes at once
// and nothing is written; opened while free, a save that finds the file taken again is Busy too and leaves
// the file as it was.
TEST(JsonConfigTryOpen, FileOpenElsewhere_IsBusyInsteadOfWaiting) {
    run_with_storage(
        [](Storage* storage) {
            File* other = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(other, "/ext/access.json", FSAM_READ, FSOM_OPEN_EXISTING));
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_try_open(config, "/ext/access.json"), JsonConfigStatusBusy);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
            storage_file_free(other);

            config = json_config_alloc();
            ASSERT_EQ(json_config_try_open(config, "/ext/access.json"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_write_int(config, "access_mode", 2), JsonConfigStatusOk);
            other = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(other, "/ext/access.json", FSAM_READ, FSOM_OPEN_EXISTING));
            EXPECT_EQ(json_config_free(config), JsonConfigStatusBusy);
            storage_file_free(other);

            config = json_config_alloc();
            ASSERT_EQ(json_config_try_open(config, "/ext/access.json"), JsonConfigStatusOk);
            EXPECT_EQ(json_config_write_int(config, "access_mode", 1), JsonConfigStatusOk);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        },
        with_ext_file("access.json", R"({"access_mode":0})"));
    EXPECT_EQ(read_host_file(ext_file("access.json")),
              printed([](cJSON* o) { cJSON_AddNumberToObject(o, "access_mode", 1); }));
    EXPECT_FALSE(std::filesystem::exists(ext_file("access.json.tmp")));
}

namespace {

struct MisuseCase {
    const char* name;
    void (*body)();
    const char* report;
};

const MisuseCase kMisuseCases[] = {
    {"OpenTwice",
     [] {
         JsonConfig* config = json_config_alloc();
         (void)json_config_open(config, "/ext/a.json");
         (void)json_config_open(config, "/ext/b.json");
     },
     "JsonConfig opened twice"},
    {"ReadAfterFailedOpen",
     [] {
         JsonConfig* config = json_config_alloc();
         (void)json_config_open(config, "/bkp/a.json");
         int value = 0;
         (void)json_config_read_int(config, "a", &value, nullptr);
     },
     "JsonConfig not open"},
    {"NullKey", [] { (void)json_config_write_single_int("/ext/a.json", nullptr, 1); }, "JsonConfig null key"},
    {"NullPath",
     [] {
         int value = 0;
         (void)json_config_read_single_int(nullptr, "a", &value, nullptr);
     },
     "JsonConfig null path"},
};

class JsonConfigMisuse : public testing::TestWithParam<MisuseCase> {};

} // namespace

TEST_P(JsonConfigMisuse, Misuse_Crashes) {
    void (*body)() = GetParam().body;
    EXPECT_EXIT(run_with_storage([body](Storage*) { body(); }),
                testing::ExitedWithCode(host::kCrashExitStatus), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(, JsonConfigMisuse, testing::ValuesIn(kMisuseCases),
                         [](const testing::TestParamInfo<MisuseCase>& param_info) {
                             return param_info.param.name;
                         });
