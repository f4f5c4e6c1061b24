// SPDX-License-Identifier: Apache-2.0
#include "wifi_settings.h"

#include "wifi_frame.h"

#include "secret_box.h"

#include "core/check.h"
#include "core/kivo_string.h"
#include "core/log.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kTag = "WifiSrv";
// Far above what the file ever holds; a bigger file is not ours and is not read into memory.
constexpr uint64_t kMaxFileSize = 4096;
// The only version parse accepts. The file's number is compared exactly, so 0.5 or 1 makes the
// file invalid.
constexpr int kVersion = 0;

// Returns the file's text with a terminating zero, to be released with free, or null. *missing is
// set only when the open fails. An empty file, one above kMaxFileSize, or a short read gives null
// with *missing false, which wifi_settings_load reports as invalid.
char* read_file(Storage* storage, bool* missing) {
    File* file = storage_file_alloc(storage);
    char* text = nullptr;
    *missing = false;
    if (!storage_file_open(file, WIFI_SETTINGS_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        *missing = true;
    } else {
        const uint64_t size = storage_file_size(file);
        if (size > 0 && size <= kMaxFileSize) {
            // One extra byte holds the zero written after a full read.
            text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
            if (storage_file_read(file, text, static_cast<size_t>(size)) != size) {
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

// Null when the key is absent or its value is not a string; the key must match case exactly.
const char* string_member(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

// Four decimal numbers separated by dots, each at most 255.
bool parse_quad(const char* text, WifiIpv4Address* out) {
    if (text == nullptr) {
        return false;
    }
    const char* p = text;
    for (size_t i = 0; i < 4; ++i) {
        unsigned value = 0;
        size_t digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        out->bytes[i] = static_cast<uint8_t>(value);
        if (i < 3 && *p++ != '.') {
            return false;
        }
    }
    return *p == '\0';
}

// Fills *settings step by step and returns false at the first missing or wrong member, leaving it
// partly filled; wifi_settings_load then resets it to the defaults. *was_clear is touched only
// when a passphrase is opened.
bool parse(const cJSON* root, WifiSettings* settings, bool* was_clear) {
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(root, "version");
    const cJSON* credentials = cJSON_GetObjectItemCaseSensitive(root, "credentials");
    const cJSON* ip = cJSON_GetObjectItemCaseSensitive(root, "ip");
    if (!cJSON_IsNumber(version) || version->valuedouble != kVersion || !cJSON_IsObject(credentials) ||
        !cJSON_IsObject(ip)) {
        return false;
    }
    const char* ssid = string_member(credentials, "ssid");
    const char* security = string_member(credentials, "security");
    WifiSecurityMode mode = WifiSecurityModeOpen;
    // The security word is required even for open networks, and an unknown word invalidates the
    // whole file.
    if (ssid == nullptr || security == nullptr || !wifi_security_mode_from_word(security, &mode)) {
        return false;
    }
    wifi_copy_text(settings->credentials.ssid, sizeof(settings->credentials.ssid), ssid);
    settings->credentials.security_mode = mode;
    // Open networks need no psk, and one that is present is ignored; the passphrase keeps the
    // zeros of the defaults.
    if (mode != WifiSecurityModeOpen) {
        const char* stored = string_member(credentials, "psk");
        if (stored == nullptr) {
            return false;
        }
        KivoString* plain = kivo_string_alloc();
        // The passphrase is copied before the result is checked; on failure the load discards it
        // along with the rest of the settings.
        const bool opened = secret_box_open(stored, plain, was_clear);
        wifi_copy_text(settings->credentials.passphrase, sizeof(settings->credentials.passphrase),
                       kivo_string_get_cstr(plain));
        kivo_string_free(plain);
        if (!opened) {
            kivo_log_print_format(KivoLogLevelWarn, kTag, "Stored passphrase cannot be opened");
            return false;
        }
    }

    const char* type = string_member(ip, "type");
    const char* mgmt = string_member(ip, "mgmt");
    if (type == nullptr || mgmt == nullptr) {
        return false;
    }
    // Both words are compared without regard to case; any type other than v4 or v6 makes the file
    // invalid.
    if (strcasecmp(type, "v4") == 0) {
        settings->ip_config.type = WifiIpTypeV4;
    } else if (strcasecmp(type, "v6") == 0) {
        settings->ip_config.type = WifiIpTypeV6;
    } else {
        return false;
    }
    // Dynamic addressing needs no settings object, so parsing ends here and the addresses stay
    // 0.0.0.0.
    if (strcasecmp(mgmt, "dhcp") == 0) {
        settings->ip_config.mgmt = WifiIpManagementDynamic;
        return true;
    }
    if (strcasecmp(mgmt, "static") != 0 || settings->ip_config.type == WifiIpTypeV6) {
        return false; // static IPv6 addressing is not supported
    }
    settings->ip_config.mgmt = WifiIpManagementStatic;
    // All three addresses must be present and well formed; the && chain stops at the first
    // failure.
    const cJSON* addresses = cJSON_GetObjectItemCaseSensitive(ip, "settings");
    return cJSON_IsObject(addresses) &&
           parse_quad(string_member(addresses, "address"), &settings->ip_config.ip4.address) &&
           parse_quad(string_member(addresses, "netmask"), &settings->ip_config.ip4.mask) &&
           parse_quad(string_member(addresses, "gateway"), &settings->ip_config.ip4.gateway);
}

void add_quad(cJSON* object, const char* key, const WifiIpv4Address& address) {
    char text[16];
    snprintf(text, sizeof(text), "%hhu.%hhu.%hhu.%hhu", address.bytes[0], address.bytes[1], address.bytes[2],
             address.bytes[3]);
    cJSON_AddStringToObject(object, key, text);
}

} // namespace

void wifi_settings_default(WifiSettings* settings) {
    kivo_check(settings != nullptr);
    *settings = {};
}

WifiSettingsLoad wifi_settings_load(Storage* storage, WifiSettings* settings) {
    kivo_check(storage != nullptr && settings != nullptr);
    // Defaults come first so that every return, Missing included, leaves *settings in a known
    // state.
    wifi_settings_default(settings);
    bool missing = false;
    char* text = read_file(storage, &missing);
    if (missing) {
        return WifiSettingsLoadMissing;
    }
    bool was_clear = false;
    // A null text (an empty, oversized or short-read file) skips parsing and counts as invalid.
    // cJSON_Delete and free both accept the null pointers of that path.
    cJSON* root = text != nullptr ? cJSON_Parse(text) : nullptr;
    const bool valid = root != nullptr && parse(root, settings, &was_clear);
    cJSON_Delete(root);
    free(text);
    if (!valid) {
        wifi_settings_default(settings);
        return WifiSettingsLoadInvalid;
    }
    // ClearPassphrase tells the caller the file is valid but should be saved again so that the
    // passphrase gets sealed.
    return was_clear ? WifiSettingsLoadClearPassphrase : WifiSettingsLoadOk;
}

bool wifi_settings_save(Storage* storage, const WifiSettings* settings) {
    kivo_check(storage != nullptr && settings != nullptr);
    const WifiCredentials& credentials = settings->credentials;
    // WifiSecurityModeUnsupported and out-of-range modes have no word and are refused before
    // anything is written, so the existing file stays as it was.
    const char* security = wifi_security_mode_word(credentials.security_mode);
    if (security == nullptr) {
        return false;
    }
    KivoString* sealed = kivo_string_alloc();
    char passphrase[WIFI_PASSPHRASE_SIZE];
    // The local copy is known to be terminated before sealing. explicit_bzero wipes it whether or
    // not sealing worked, and is not dropped as a dead store.
    wifi_copy_text(passphrase, sizeof(passphrase), credentials.passphrase);
    const bool open = credentials.security_mode == WifiSecurityModeOpen;
    // Open networks skip sealing and store no psk member, matching parse, which reads psk only for
    // other modes.
    const bool have_psk = open || secret_box_seal(passphrase, sealed);
    explicit_bzero(passphrase, sizeof(passphrase));
    if (!have_psk) {
        kivo_string_free(sealed);
        kivo_log_print_format(KivoLogLevelError, kTag, "Passphrase cannot be sealed, settings not saved");
        return false;
    }

    char ssid[WIFI_SSID_SIZE];
    // The copy ensures the text handed to cJSON is terminated within 34 bytes.
    wifi_copy_text(ssid, sizeof(ssid), credentials.ssid);
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "version", kVersion);
    cJSON* creds = cJSON_AddObjectToObject(root, "credentials");
    cJSON_AddStringToObject(creds, "ssid", ssid);
    if (!open) {
        cJSON_AddStringToObject(creds, "psk", kivo_string_get_cstr(sealed));
    }
    cJSON_AddStringToObject(creds, "security", security);
    cJSON* ip = cJSON_AddObjectToObject(root, "ip");
    // Anything but v6 is written as v4. The type and mgmt words are the lowercase forms that parse
    // accepts.
    cJSON_AddStringToObject(ip, "type", settings->ip_config.type == WifiIpTypeV6 ? "v6" : "v4");
    const bool dynamic = settings->ip_config.mgmt == WifiIpManagementDynamic;
    cJSON_AddStringToObject(ip, "mgmt", dynamic ? "dhcp" : "static");
    // Only static addressing writes the settings object, with the three IPv4 addresses in dotted
    // form.
    if (!dynamic) {
        cJSON* addresses = cJSON_AddObjectToObject(ip, "settings");
        add_quad(addresses, "address", settings->ip_config.ip4.address);
        add_quad(addresses, "netmask", settings->ip_config.ip4.mask);
        add_quad(addresses, "gateway", settings->ip_config.ip4.gateway);
    }
    // The printed text is released with cJSON_free after writing. The tree and the sealed text are
    // freed first, since the printed text holds everything still needed.
    char* text = cJSON_Print(root);
    cJSON_Delete(root);
    kivo_string_free(sealed);

    File* file = storage_file_alloc(storage);
    bool saved = false;
    // FSOM_CREATE_ALWAYS replaces the whole file. Saving succeeds only when every byte was written
    // and the close succeeded, and the close runs even after a short write.
    if (storage_file_open(file, WIFI_SETTINGS_PATH, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        const size_t length = strlen(text);
        saved = storage_file_write(file, text, length) == length;
        saved = storage_file_close(file) && saved;
    }
    storage_file_free(file);
    cJSON_free(text);
    if (!saved) {
        kivo_log_print_format(KivoLogLevelError, kTag, "Failed to save settings");
    }
    return saved;
}
