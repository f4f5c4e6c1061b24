// SPDX-License-Identifier: Apache-2.0
// The settings table of the time service and its load and save over the settings file.

#include "sntp_i.h"

#include "json_config.h"

#include "core/check.h"
#include "core/kivo_string.h"
#include "core/log.h"

#include <string.h>

namespace {

// Tag prefixed to these warnings; the tests match "[W][SntpSettings]" against it.
constexpr const char* kTag = "SntpSettings";

// The defaults are objects so that the table can point at them by address.
constexpr int32_t kDefaultTimezone = 240;
constexpr int32_t kDefaultBackgroundSyncInterval = 10800;
constexpr int32_t kDefaultRetrySyncInterval = 600;
constexpr int32_t kDefaultBootDelay = 300;
constexpr bool kDefaultIsEnabled = true;

// Both bounds are inclusive: for the boot delay, 60 and 600 pass while 59 and 601 fail. The value
// is read as int32_t, so only int settings may use this check.
bool in_range(const void* value, int32_t min, int32_t max) {
    const int32_t v = *static_cast<const int32_t*>(value);
    return v >= min && v <= max;
}

bool timezone_is_valid(const void* value) {
    return in_range(value, -720, 840);
}

bool background_sync_interval_is_valid(const void* value) {
    return in_range(value, 7200, 172800);
}

bool retry_sync_interval_is_valid(const void* value) {
    return in_range(value, 300, 3600);
}

bool boot_delay_is_valid(const void* value) {
    return in_range(value, 60, 600);
}

// The field may come from a caller's struct: it is valid only when it ends within the field.
bool server_address_is_valid(const void* value) {
    // strnlen reads at most 64 bytes, so a field without a terminator is not read past its end. In
    // that case it returns 64, which fails the check, and an empty string fails as well.
    const size_t length = strnlen(static_cast<const char*>(value), SNTP_SERVER_ADDRESS_SIZE);
    return length >= 1 && length < SNTP_SERVER_ADDRESS_SIZE;
}

// Reads into a plain int, then copies it to the int32_t field. The default is passed as fallback,
// so a missing key or one of the wrong kind loads as the default instead of failing, as the tests
// show for "boot_delay": "soon". Only an error status returns false, leaving the field untouched.
bool load_int(JsonConfig* config, const SntpSetting* setting, void* field) {
    int value = 0;
    const int fallback = *static_cast<const int32_t*>(setting->default_value);
    if (json_config_read_int(config, setting->key, &value, &fallback) == JsonConfigStatusError) {
        return false;
    }
    *static_cast<int32_t*>(field) = value;
    return true;
}

void save_int(JsonConfig* config, const SntpSetting* setting, const void* field) {
    (void)json_config_write_int(config, setting->key, *static_cast<const int32_t*>(field));
}

// A stored text too long for the field is loaded cut short, so that its check refuses it rather than
// letting a shortened address through: the copy then keeps no terminator within the field.
bool load_string(JsonConfig* config, const SntpSetting* setting, void* field) {
    // The string object is freed on both paths, after the copy.
    KivoString* value = kivo_string_alloc();
    const bool ok =
        json_config_read_str(config, setting->key, value, static_cast<const char*>(setting->default_value)) !=
        JsonConfigStatusError;
    if (ok) {
        char* out = static_cast<char*>(field);
        const size_t length = kivo_string_size(value);
        if (length >= SNTP_SERVER_ADDRESS_SIZE) {
            // Example: a 64-character text fills all 64 bytes with no terminator.
            // server_address_is_valid then sees length 64, and the loader puts back the default. A
            // shorter text is copied with its terminator.
            memcpy(out, kivo_string_get_cstr(value), SNTP_SERVER_ADDRESS_SIZE);
        } else {
            memcpy(out, kivo_string_get_cstr(value), length + 1);
        }
    }
    kivo_string_free(value);
    return ok;
}

void save_string(JsonConfig* config, const SntpSetting* setting, const void* field) {
    (void)json_config_write_str(config, setting->key, static_cast<const char*>(field));
}

// Same pattern as load_int, with the default passed by pointer as the fallback.
bool load_bool(JsonConfig* config, const SntpSetting* setting, void* field) {
    bool value = false;
    if (json_config_read_bool(config, setting->key, &value,
                              static_cast<const bool*>(setting->default_value)) == JsonConfigStatusError) {
        return false;
    }
    *static_cast<bool*>(field) = value;
    return true;
}

void save_bool(JsonConfig* config, const SntpSetting* setting, const void* field) {
    (void)json_config_write_bool(config, setting->key, *static_cast<const bool*>(field));
}

// By SntpSettingType.
const SntpSettingTypeActions kActions[] = {
    {load_int, save_int},
    {load_string, save_string},
    {load_bool, save_bool},
};

// The field address is the struct's address plus the table's offsetof value, computed in bytes.
// The const overload serves the save path.
void* field_of(SntpSettings* settings, const SntpSetting* setting) {
    return reinterpret_cast<uint8_t*>(settings) + setting->offset;
}

const void* field_of(const SntpSettings* settings, const SntpSetting* setting) {
    return reinterpret_cast<const uint8_t*>(settings) + setting->offset;
}

// Copies the default by type. The string default is cut at 63 characters and terminated at byte
// 63, so the field always holds a terminated string.
void set_default(SntpSettings* settings, const SntpSetting* setting) {
    void* field = field_of(settings, setting);
    switch (setting->type) {
    case SntpSettingTypeInt:
        *static_cast<int32_t*>(field) = *static_cast<const int32_t*>(setting->default_value);
        break;
    case SntpSettingTypeString:
        strncpy(static_cast<char*>(field), static_cast<const char*>(setting->default_value),
                SNTP_SERVER_ADDRESS_SIZE - 1);
        static_cast<char*>(field)[SNTP_SERVER_ADDRESS_SIZE - 1] = '\0';
        break;
    case SntpSettingTypeBool:
        *static_cast<bool*>(field) = *static_cast<const bool*>(setting->default_value);
        break;
    }
}

} // namespace

// By SntpSettingIdx.
const SntpSetting sntp_settings_table[SntpSettingIdxCount] = {
    {"timezone", &kDefaultTimezone, timezone_is_valid, SntpSettingTypeInt,
     offsetof(SntpSettings, timezone_offset)},
    {"background_sync_interval", &kDefaultBackgroundSyncInterval, background_sync_interval_is_valid,
     SntpSettingTypeInt, offsetof(SntpSettings, background_sync_interval)},
    {"retry_sync_interval", &kDefaultRetrySyncInterval, retry_sync_interval_is_valid, SntpSettingTypeInt,
     offsetof(SntpSettings, retry_sync_interval)},
    {"boot_delay", &kDefaultBootDelay, boot_delay_is_valid, SntpSettingTypeInt,
     offsetof(SntpSettings, boot_delay)},
    {"server_address", SNTP_DEFAULT_SERVER, server_address_is_valid, SntpSettingTypeString,
     offsetof(SntpSettings, server_address)},
    {"is_enabled", &kDefaultIsEnabled, nullptr, SntpSettingTypeBool, offsetof(SntpSettings, is_enabled)},
};

// Zeroing first clears every byte, including padding and the tail of server_address, before each
// table row writes its default.
void sntp_settings_set_default(SntpSettings* settings) {
    kivo_check(settings);
    *settings = {};
    for (const SntpSetting& setting : sntp_settings_table) {
        set_default(settings, &setting);
    }
}

// Keys are visited in table order. If the file did not open, no read is tried, and every key falls
// back to its default with a "Failed to load" warning.
bool sntp_settings_load(SntpSettings* settings) {
    kivo_check(settings);
    JsonConfig* config = json_config_alloc();
    const bool opened = json_config_open(config, SNTP_SETTINGS_PATH) != JsonConfigStatusError;
    for (const SntpSetting& setting : sntp_settings_table) {
        void* field = field_of(settings, &setting);
        if (!opened || !kActions[setting.type].load(config, &setting, field)) {
            kivo_log_print_format(KivoLogLevelWarn, kTag, "Failed to load %s setting, using default",
                                  setting.key);
            set_default(settings, &setting);
        } else if (setting.is_valid != nullptr && !setting.is_valid(field)) {
            kivo_log_print_format(KivoLogLevelWarn, kTag, "Invalid %s setting, loading default", setting.key);
            set_default(settings, &setting);
        }
    }
    // The status of freeing the config is taken as whether the file was written back. The load
    // returns true only if the file opened and that write succeeded, but the settings are filled
    // either way.
    const bool written = json_config_free(config) == JsonConfigStatusOk;
    return opened && written;
}

// Values are taken from the caller's struct as given, so the checks keep unterminated or
// out-of-range input out of the file.
bool sntp_settings_save(const SntpSettings* settings) {
    kivo_check(settings);
    JsonConfig* config = json_config_alloc();
    const bool opened = json_config_open(config, SNTP_SETTINGS_PATH) != JsonConfigStatusError;
    if (opened) {
        for (const SntpSetting& setting : sntp_settings_table) {
            const void* field = field_of(settings, &setting);
            if (setting.is_valid != nullptr && !setting.is_valid(field)) {
                kivo_log_print_format(KivoLogLevelWarn, kTag, "Invalid %s setting save attempt", setting.key);
                // A refused value is not written, so the file keeps whatever it held for that key,
                // while the other keys are still saved.
                continue;
            }
            kActions[setting.type].save(config, &setting, field);
        }
    }
    const bool written = json_config_free(config) == JsonConfigStatusOk;
    // If the open fails, nothing is written and the result is false, even when freeing succeeds.
    return opened && written;
}
