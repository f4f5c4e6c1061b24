// SPDX-License-Identifier: Apache-2.0
// The "status" group: firmware version and uptime, power figures and the Bluetooth state.

#include "http_api_common.h"
#include "http_api_device.h"

#include "power.h"
#include "kivo_hal_version.h"

#include "core/record.h"

#include <net/mg.h>

#include <string.h>

namespace {

struct StatusPart {
    const char* name;
    bool (*write)(KivoString* out);
};

// The uptime is split from whole seconds: 90061 s gives 90061 / 86400 = 1 day, 90061 / 3600 % 24 =
// 1 hour, 90061 / 60 % 60 = 1 minute and 90061 % 60 = 1 second, so "01d 01h 01m 01s". The %02lu
// widths are minimums, so a day count over 99 prints in full.
bool status_system(KivoString* out) {
    const Version* version = kivo_hal_version_get_firmware_version();
    // The web library's clock carries the 32-bit tick's wraps (every 49.7 days) while the server polls.
    const uint64_t total = mg_millis() / 1000u;
    kivo_string_cat_str(out, "{\"version\":\"");
    http_api_json_escape_cat(out, version_get_version(version));
    kivo_string_cat_str(out, "\",\"branch\":\"");
    http_api_json_escape_cat(out, version_get_gitbranch(version));
    kivo_string_cat_str(out, "\",\"build_date\":\"");
    http_api_json_escape_cat(out, version_get_builddate(version));
    kivo_string_cat_str(out, "\",\"commit_hash\":\"");
    http_api_json_escape_cat(out, version_get_githash(version));
    // The dirty mark goes inside the commit_hash string, right after the escaped hash and before
    // the closing quote written by the printf below.
    if (version_get_dirty_flag(version)) {
        kivo_string_cat_str(out, "-dirty");
    }
    kivo_string_cat_printf(
        out, "\",\"uptime\":\"%02lud %02luh %02lum %02lus\"}", static_cast<unsigned long>(total / 86400),
        static_cast<unsigned long>(total / 3600 % 24), static_cast<unsigned long>(total / 60 % 60),
        static_cast<unsigned long>(total % 60));
    return true;
}

bool status_power(KivoString* out) {
    // A device without its power service answers the failure instead of waiting for the record for ever.
    if (!kivo_record_exists(RECORD_POWER)) {
        return false;
    }
    Power* power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
    PowerInfo info = {};
    power_get_info(power, &info);
    kivo_record_close(RECORD_POWER);
    // A charge that has ended counts as "charged" on its own: the power service reports a terminated charge
    // as not charging, so requiring both would never say "charged".
    const char* state = "discharging";
    if (info.is_full_charged) {
        state = "charged";
    } else if (info.is_charging) {
        state = "charging";
    }
    // Negative readings are clamped to zero before the cast to unsigned long, because converting a
    // negative float to an unsigned type is undefined. The cast then drops any fraction.
    const float battery_voltage = info.voltage_battery > 0.0f ? info.voltage_battery : 0.0f;
    const float usb_voltage = info.voltage_usb > 0.0f ? info.voltage_usb : 0.0f;
    kivo_string_cat_printf(out,
                           "{\"state\":\"%s\",\"battery_charge\":%u,\"battery_voltage\":%lu,"
                           "\"battery_current\":%ld,\"usb_voltage\":%lu}",
                           state, static_cast<unsigned>(info.charge),
                           static_cast<unsigned long>(battery_voltage),
                           static_cast<long>(info.current_battery), static_cast<unsigned long>(usb_voltage));
    return true;
}

bool status_ble(KivoString* out) {
    kivo_string_cat_str(out, "{\"state\":\"not implemented\"}");
    return true;
}

// The order here is the member order of the combined reply. The same table answers a single-part
// path, where "power" replies with only the power object.
constexpr StatusPart kParts[] = {
    {"system", status_system},
    {"power", status_power},
    {"ble", status_ble},
};

void reply_failed(mg_connection* c) {
    http_reply_error(c, 500, "Failed to get status");
}

} // namespace

void http_api_json_escape_cat(KivoString* out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '"' || byte == '\\') {
            kivo_string_push_back(out, '\\');
            kivo_string_push_back(out, static_cast<char>(byte));
        } else if (byte < 0x20 || byte > 0x7E) {
            kivo_string_cat_str(out, "\\u00");
            kivo_string_push_back(out, kHex[byte >> 4]);
            kivo_string_push_back(out, kHex[byte & 0xF]);
        } else {
            kivo_string_push_back(out, static_cast<char>(byte));
        }
    }
}

// An empty path joins all parts into {"system":…,"power":…,"ble":…}. A named path must match a
// part exactly, and an unknown name returns false so the route counts as not taken. The method is
// not checked.
bool http_api_status_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)hm;
    (void)ctx;
    KivoString* body = kivo_string_alloc();
    bool taken = true;
    if (kivo_string_empty(path)) {
        kivo_string_push_back(body, '{');
        bool ok = true;
        // The ok test stops the loop at the first part that fails. The half-built body is then
        // dropped and the reply is a 500.
        for (size_t i = 0; ok && i < sizeof(kParts) / sizeof(kParts[0]); ++i) {
            // Every member but the first is preceded by a comma.
            kivo_string_cat_printf(body, "%s\"%s\":", i == 0 ? "" : ",", kParts[i].name);
            ok = kParts[i].write(body);
        }
        if (ok) {
            kivo_string_cat_str(body, "}\n");
            http_reply_json(c, 200, "%s", kivo_string_get_cstr(body));
        } else {
            reply_failed(c);
        }
    } else {
        taken = false;
        for (const StatusPart& part : kParts) {
            if (kivo_string_equal_str(path, part.name)) {
                taken = true;
                if (part.write(body)) {
                    kivo_string_push_back(body, '\n');
                    http_reply_json(c, 200, "%s", kivo_string_get_cstr(body));
                } else {
                    reply_failed(c);
                }
                break;
            }
        }
    }
    kivo_string_free(body);
    return taken;
}
