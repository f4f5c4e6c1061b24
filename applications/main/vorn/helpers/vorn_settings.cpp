// SPDX-License-Identifier: Apache-2.0
// The status timer application's settings file: read, checked and brought onto the editors' grid; written
// back formatted.

#include "vorn_settings.h"

#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/record.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

constexpr const char* kTag = "VornSettings";
// The data path is built at compile time from the application's data folder and the file name.
constexpr const char* kPath = APP_DATA_PATH(VORN_SETTINGS_FILE_NAME);
// Far above what the file ever holds; a bigger file is not ours and is not read into memory.
constexpr uint64_t kMaxFileSize = 4096;

// Indexed by VornTimerMode: parse turns a matched index into the mode, and save writes
// kModeWords[mode], so the order must follow the enum.
const char* const kModeWords[VornTimerModeMax] = {"infinite", "simple", "interval"};

// The whole file as a terminated text, or null (and the reason logged).
char* read_file(Storage* storage) {
    // Only an existing file is opened; a missing one is logged at debug level as the usual
    // first-run case. The File handle is freed on every path, but it is closed only after a
    // successful open.
    File* file = storage_file_alloc(storage);
    char* text = nullptr;
    if (!storage_file_open(file, kPath, FSAM_READ, FSOM_OPEN_EXISTING)) {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "%s not opened", kPath);
    } else {
        const uint64_t size = storage_file_size(file);
        if (size == 0 || size > kMaxFileSize) {
            kivo_log_print_format(KivoLogLevelWarn, kTag, "%s has %llu bytes", kPath,
                                  static_cast<unsigned long long>(size));
        } else {
            // One byte more than the file for the terminator that cJSON_Parse needs. A short read
            // frees the buffer, so a partial text is never parsed.
            text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
            const size_t read = storage_file_read(file, text, static_cast<size_t>(size));
            if (read != size) {
                kivo_log_print_format(KivoLogLevelWarn, kTag, "%s: short read", kPath);
                free(text);
                text = nullptr;
            } else {
                text[size] = '\0';
            }
        }
        (void)storage_file_close(file);
    }
    storage_file_free(file);
    return text;
}

// A whole number from the file inside [min, max]: below the range (and not a number) gives min, above gives
// max, fractions are dropped. Compared as a double first, so no value can overflow the conversion.
uint32_t take_count(double value, uint32_t min, uint32_t max) {
    // Written as a negated comparison so a NaN, for which every comparison is false, falls to min.
    // Examples: -3.7 gives 0, 25.9 gives 25, 1e20 gives max.
    if (!(value >= static_cast<double>(min))) {
        return min;
    }
    if (value > static_cast<double>(max)) {
        return max;
    }
    return static_cast<uint32_t>(value);
}

// The nearest multiple of the step inside [min, max] (both multiples of the step).
uint32_t snap(uint32_t value, uint32_t min, uint32_t max) {
    const uint32_t step = VORN_SETTINGS_MINUTES_STEP;
    // With the step of 5, 7 gives (7 + 2) / 5 * 5 = 5, 8 gives 10, and 2 gives 0, which is then
    // raised to min. A value within a step of UINT32_MAX would overflow the addition, so it goes
    // straight to max.
    uint32_t snapped = value > UINT32_MAX - step ? max : (value + step / 2) / step * step;
    if (snapped < min) {
        snapped = min;
    }
    if (snapped > max) {
        snapped = max;
    }
    return snapped;
}

const cJSON* member(const cJSON* object, const char* key, bool (*is_type)(const cJSON*)) {
    // A missing key and a mistyped one both give null with a warning naming the key. Callers look
    // up all keys before testing any, so one bad file logs every bad key at once.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr || !is_type(item)) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s: \"%s\" missing or of the wrong type", kPath, key);
        return nullptr;
    }
    return item;
}

// These adapters turn cJSON's int answers into the bool predicate that member takes. is_string
// also rejects a string item without text.
bool is_number(const cJSON* item) {
    return cJSON_IsNumber(item) != 0;
}
bool is_bool(const cJSON* item) {
    return cJSON_IsBool(item) != 0;
}
bool is_string(const cJSON* item) {
    return cJSON_IsString(item) != 0 && item->valuestring != nullptr;
}
bool is_object(const cJSON* item) {
    return cJSON_IsObject(item) != 0;
}

bool parse(const cJSON* root, VornTimerConfig* config) {
    const cJSON* version = member(root, "version", is_number);
    const cJSON* timer = member(root, "timer", is_object);
    if (version == nullptr || timer == nullptr) {
        return false;
    }
    // An exact comparison: 0 and 0.0 pass, 0.5 does not.
    if (version->valuedouble != VORN_SETTINGS_VERSION) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s: version %g is not ours", kPath,
                              version->valuedouble);
        return false;
    }
    const cJSON* mode = member(timer, "mode", is_string);
    const cJSON* time = member(timer, "time", is_number);
    const cJSON* work_time = member(timer, "work_time", is_number);
    const cJSON* rest_time = member(timer, "rest_time", is_number);
    const cJSON* cycle_count = member(timer, "cycle_count", is_number);
    const cJSON* autostart = member(timer, "enable_autostart", is_bool);
    const cJSON* demo_mode = member(timer, "enable_demo_mode", is_bool);
    if (mode == nullptr || time == nullptr || work_time == nullptr || rest_time == nullptr ||
        cycle_count == nullptr || autostart == nullptr || demo_mode == nullptr) {
        return false;
    }
    size_t mode_index = 0;
    // A linear search ignoring case, so "Simple" and "SIMPLE" both give index 1. Reaching
    // VornTimerModeMax means no word matched.
    while (mode_index < VornTimerModeMax && strcasecmp(mode->valuestring, kModeWords[mode_index]) != 0) {
        mode_index++;
    }
    if (mode_index == VornTimerModeMax) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s: unknown mode", kPath);
        return false;
    }

    config->mode = static_cast<VornTimerMode>(mode_index);
    // take_count only bounds below by 0, and sanitize then raises to the editors' minimum and
    // snaps. For example, a time of 3.9 becomes 3 here and (3 + 2) / 5 * 5 = 5 in sanitize, and a
    // work_time of 1000 becomes 480.
    config->time_mn = take_count(time->valuedouble, 0, VORN_SETTINGS_TIME_MAX_MN);
    config->work_time_mn = take_count(work_time->valuedouble, 0, VORN_SETTINGS_PHASE_MAX_MN);
    config->rest_time_mn = take_count(rest_time->valuedouble, 0, VORN_SETTINGS_PHASE_MAX_MN);
    config->cycle_count = take_count(cycle_count->valuedouble, 0, VORN_SETTINGS_CYCLES_MAX);
    // These items are known to be booleans, because member checked is_bool.
    config->enable_autostart = cJSON_IsTrue(autostart) != 0;
    config->enable_demo_mode = cJSON_IsTrue(demo_mode) != 0;
    // Adjusted values are only logged; the file still counts as read.
    if (vorn_settings_sanitize(config)) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s: values outside the editors' ranges adjusted",
                              kPath);
    }
    return true;
}

} // namespace

// Works on a copy of the original for the comparison at the end. An out-of-range mode takes the
// default's mode. The booleans are neither changed nor compared.
bool vorn_settings_sanitize(VornTimerConfig* config) {
    kivo_check(config != nullptr);
    const VornTimerConfig before = *config;
    if (config->mode >= VornTimerModeMax) {
        config->mode = vorn_timer_config_default.mode;
    }
    config->time_mn = snap(config->time_mn, VORN_SETTINGS_TIME_MIN_MN, VORN_SETTINGS_TIME_MAX_MN);
    config->work_time_mn = snap(config->work_time_mn, VORN_SETTINGS_PHASE_MIN_MN, VORN_SETTINGS_PHASE_MAX_MN);
    config->rest_time_mn = snap(config->rest_time_mn, VORN_SETTINGS_PHASE_MIN_MN, VORN_SETTINGS_PHASE_MAX_MN);
    if (config->cycle_count < VORN_SETTINGS_CYCLES_MIN) {
        config->cycle_count = VORN_SETTINGS_CYCLES_MIN;
    } else if (config->cycle_count > VORN_SETTINGS_CYCLES_MAX) {
        config->cycle_count = VORN_SETTINGS_CYCLES_MAX;
    }
    return config->mode != before.mode || config->time_mn != before.time_mn ||
           config->work_time_mn != before.work_time_mn || config->rest_time_mn != before.rest_time_mn ||
           config->cycle_count != before.cycle_count;
}

// The storage record is held only while reading. The text is freed right after parsing, since the
// cJSON tree holds its own copies.
bool vorn_settings_load(VornSettings* settings) {
    kivo_check(settings != nullptr);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    char* text = read_file(storage);
    kivo_record_close(RECORD_STORAGE);
    if (text == nullptr) {
        return false;
    }

    cJSON* root = cJSON_Parse(text);
    free(text);
    if (root == nullptr) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s is not JSON", kPath);
        return false;
    }
    // The file is parsed into a copy and only a complete success is stored, so a file that fails
    // halfway leaves settings untouched. Fields parse never sets, such as enable_intervals, keep
    // their current values.
    VornTimerConfig config = settings->timer_config;
    const bool ok = parse(root, &config);
    cJSON_Delete(root);
    if (ok) {
        settings->timer_config = config;
    }
    return ok;
}

bool vorn_settings_save(const VornSettings* settings) {
    kivo_check(settings != nullptr);
    const VornTimerConfig& config = settings->timer_config;
    // Fatal rather than written, because the mode indexes kModeWords.
    kivo_check(config.mode < VornTimerModeMax, "Bad timer mode");

    // Every call below tolerates a null parent, so one check at the end covers a failed allocation.
    cJSON* root = cJSON_CreateObject();
    (void)cJSON_AddNumberToObject(root, "version", VORN_SETTINGS_VERSION);
    cJSON* timer = cJSON_AddObjectToObject(root, "timer");
    // The && chain stops at the first failed add, and root is deleted either way, with everything
    // attached to it.
    const bool built = timer != nullptr &&
                       cJSON_AddStringToObject(timer, "mode", kModeWords[config.mode]) != nullptr &&
                       cJSON_AddNumberToObject(timer, "time", config.time_mn) != nullptr &&
                       cJSON_AddNumberToObject(timer, "work_time", config.work_time_mn) != nullptr &&
                       cJSON_AddNumberToObject(timer, "rest_time", config.rest_time_mn) != nullptr &&
                       cJSON_AddNumberToObject(timer, "cycle_count", config.cycle_count) != nullptr &&
                       cJSON_AddBoolToObject(timer, "enable_autostart", config.enable_autostart) != nullptr &&
                       cJSON_AddBoolToObject(timer, "enable_demo_mode", config.enable_demo_mode) != nullptr;
    // cJSON_Print gives indented text; it is null when memory runs out.
    char* text = built ? cJSON_Print(root) : nullptr;
    cJSON_Delete(root);
    if (text == nullptr) {
        kivo_log_print_format(KivoLogLevelError, kTag, "%s not written: no memory", kPath);
        return false;
    }

    const size_t length = strlen(text);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    bool written = false;
    // CREATE_ALWAYS truncates an existing file. The close call comes first in the && so it runs
    // even after a failed write, and a failed close also makes the result false.
    if (storage_file_open(file, kPath, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        written = storage_file_write(file, text, length) == length;
        written = storage_file_close(file) && written;
    }
    storage_file_free(file);
    kivo_record_close(RECORD_STORAGE);
    // The printed text came from cJSON's allocator, so it goes back through cJSON_free.
    cJSON_free(text);
    if (!written) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "%s not written", kPath);
    }
    return written;
}
