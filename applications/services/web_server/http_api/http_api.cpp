// SPDX-License-Identifier: Apache-2.0
// The API root: every /api request passes its head callback (log, access, version) before a group sees it.

#include "http_api.h"
#include "http_api_common.h"
#include "http_api_device.h"
#include "http_api_files.h"

#include "json_config.h"
#include "secret_box.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <net/mg.h>

#include <string.h>

namespace {

// Upper bound on the length of the mode and key values read from the query of an access POST.
constexpr size_t kQueryValueMax = 10;
// Longer tokens or versions than these cannot be right; they are read only far enough to refuse them.
constexpr size_t kTokenMax = 64;
// The buffers built from these sizes hold one more byte for the terminator.
constexpr size_t kVersionMax = 32;

// Only the assets and storage groups see the head phase; "access" is absent here because the root
// answers it itself.
const HttpHandler handlers_api_root[] = {
    {.uri = "version", .method = "GET", .type = HttpHandlerCustom, .on_request = http_api_version_on_request},
    {.uri = "assets",
     .method = "*",
     .type = HttpHandlerCustom,
     .ctx_alloc = http_api_assets_ctx_alloc,
     .ctx_free = http_api_files_ctx_free,
     .on_request = http_api_group_on_request,
     .on_headers = http_api_group_on_headers},
    {.uri = "storage",
     .method = "*",
     .type = HttpHandlerCustom,
     .ctx_alloc = http_api_storage_ctx_alloc,
     .ctx_free = http_api_files_ctx_free,
     .on_request = http_api_group_on_request,
     .on_headers = http_api_group_on_headers},
    {.uri = "audio",
     .method = "*",
     .type = HttpHandlerCustom,
     .ctx_alloc = http_api_audio_ctx_alloc,
     .ctx_free = http_api_audio_ctx_free,
     .on_request = http_api_audio_on_request},
    {.uri = "input",
     .method = "*",
     .type = HttpHandlerCustom,
     .ctx_alloc = http_api_input_ctx_alloc,
     .ctx_free = http_api_input_ctx_free,
     .on_request = http_api_input_on_request},
    {.uri = "status", .method = "GET", .type = HttpHandlerCustom, .on_request = http_api_status_on_request},
    {.uri = "name", .method = "*", .type = HttpHandlerCustom, .on_request = http_api_name_on_request},
};

// A WebSocket upgrade carries its token and version in the query string; every other request
// carries them in headers.
bool http_is_websocket_upgrade(mg_http_message* hm) {
    return mg_vcmp(&hm->method, "GET") == 0 && mg_http_get_header(hm, "Sec-WebSocket-Key") != nullptr;
}

// ---- Log ---------------------------------------------------------------------------------------------

bool http_api_is_secret_var(mg_str name) {
    char decoded[16];
    // Decoded as form data into 16 bytes; a name that does not fit is not one of the two secret
    // names, so it is kept.
    const int length = mg_url_decode(name.buf, name.len, decoded, sizeof(decoded), 1);
    if (length < 0) {
        return false;
    }
    const mg_str text = mg_str_n(decoded, static_cast<size_t>(length));
    // Compared case-insensitively after decoding, so "KEY" and a percent-encoded "key" are both
    // dropped.
    return mg_vcasecmp(&text, "key") == 0 || mg_vcasecmp(&text, "x-api-token") == 0;
}

// The query without the variables that carry secrets.
void http_api_loggable_query(mg_str query, KivoString* out) {
    size_t start = 0;
    // Each pass takes one '&'-separated part; e.g. "a=1&key=s&&b" gives "a=1&b", since the secret
    // part is dropped and the empty part is skipped.
    while (start <= query.len) {
        const char* amp = static_cast<const char*>(memchr(query.buf + start, '&', query.len - start));
        const size_t end = amp != nullptr ? static_cast<size_t>(amp - query.buf) : query.len;
        const char* eq = static_cast<const char*>(memchr(query.buf + start, '=', end - start));
        const size_t name_end = eq != nullptr ? static_cast<size_t>(eq - query.buf) : end;
        if (end > start && !http_api_is_secret_var(mg_str_n(query.buf + start, name_end - start))) {
            if (!kivo_string_empty(out)) {
                kivo_string_push_back(out, '&');
            }
            kivo_string_cat_printf(out, "%.*s", static_cast<int>(end - start), query.buf + start);
        }
        // Stepping past the '&' can reach query.len exactly; that last pass finds an empty part
        // and ends the loop.
        start = end + 1;
    }
}

void http_api_log_request(mg_http_message* hm) {
    // Below debug level nothing is logged, and the query copy is never allocated.
    if (kivo_log_get_level() < KivoLogLevelDebug) {
        return;
    }
    kivo_log_print_format(KivoLogLevelDebug, TAG_HTTP_API, "%.*s %.*s", static_cast<int>(hm->method.len),
                          hm->method.buf, static_cast<int>(hm->uri.len), hm->uri.buf);
    if (hm->query.len > 0) {
        KivoString* query = kivo_string_alloc();
        http_api_loggable_query(hm->query, query);
        kivo_log_print_format(KivoLogLevelDebug, TAG_HTTP_API, "Query %s", kivo_string_get_cstr(query));
        kivo_string_free(query);
    }
}

// ---- Access ------------------------------------------------------------------------------------------

bool http_api_key_is_valid(const KivoString* key) {
    const size_t size = kivo_string_size(key);
    // The same length bounds apply to keys read from storage and to keys posted to /api/access.
    return size >= HTTP_API_ACCESS_KEY_MIN && size <= HTTP_API_ACCESS_KEY_MAX;
}

// Equal length and bytes, in a time that depends on the stored key's length only.
bool http_api_token_matches(mg_str token, const KivoString* key) {
    const size_t size = kivo_string_size(key);
    const char* bytes = kivo_string_get_cstr(key);
    // A length mismatch is recorded first but the loop still runs over the whole stored key, e.g.
    // key "abcd" against token "abc" compares four bytes and fails.
    uint8_t diff = token.len != size ? 1 : 0;
    for (size_t i = 0; i < size; ++i) {
        // Token bytes past its end are read as zero, so the loop never reads beyond the shorter
        // token.
        const uint8_t other = i < token.len ? static_cast<uint8_t>(token.buf[i]) : 0;
        diff |= static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) ^ other);
    }
    // An empty stored key never matches, not even an empty token.
    return diff == 0 && size > 0;
}

enum class AccessCheck : uint8_t { Allowed, Refused, Throttled };

// The token the request carries, if any: from the query of a WebSocket upgrade, else from the header. A
// token too long to be a key is carried all the same (and is wrong).
bool http_api_request_token(mg_http_message* hm, char* buffer, size_t size, mg_str* token) {
    if (http_is_websocket_upgrade(hm)) {
        const int length = mg_http_get_var(&hm->query, "x-api-token", buffer, size);
        // -1 means no such variable and so no token; any other negative length means the value did
        // not fit, and the whole buffer is used as the token.
        if (length == -1) {
            return false;
        }
        *token = length >= 0 ? mg_str_n(buffer, static_cast<size_t>(length)) : mg_str_n(buffer, size);
        return true;
    }
    const mg_str* header = mg_http_get_header(hm, "X-API-Token");
    if (header == nullptr) {
        return false;
    }
    *token = *header;
    return true;
}

// The peer class is the interface the connection came in on: the device's own loopback (the Bluetooth
// relay, the cloud bridge) and the USB network (the computer the device is plugged into) are trusted;
// a peer's address alone proves nothing, since a Wi-Fi peer may choose any. A peer guessing keys is
// slowed down: while it waits, its keys are not looked at, right or wrong.
AccessCheck http_api_check_access(ApiRootCtx* ctx, mg_connection* c, mg_http_message* hm, uint32_t* wait_ms) {
    // These two interfaces pass in every mode, even when access is disabled.
    if (c->netif == NetIfLoopback || c->netif == NetIfUsb) {
        return AccessCheck::Allowed;
    }
    switch (ctx->access_mode) {
    case ApiAccessEnabled:
        return AccessCheck::Allowed;
    case ApiAccessDisabled:
        return AccessCheck::Refused;
    case ApiAccessKeyRequired:
        break;
    }
    char buffer[kTokenMax + 1] = {};
    mg_str token;
    if (!http_api_request_token(hm, buffer, sizeof(buffer), &token)) {
        // A request with no token is refused without touching the throttle.
        return AccessCheck::Refused;
    }
    const uint32_t now = kivo_get_tick();
    *wait_ms = access_throttle_wait(&ctx->throttle, c->rem.ip, now);
    if (*wait_ms > 0) {
        return AccessCheck::Throttled;
    }
    if (http_api_token_matches(token, ctx->access_key)) {
        access_throttle_passed(&ctx->throttle, c->rem.ip);
        return AccessCheck::Allowed;
    }
    (void)access_throttle_failed(&ctx->throttle, c->rem.ip, now);
    return AccessCheck::Refused;
}

// 429 with the seconds to wait, in the head phase: the body is never read.
void http_api_refuse_throttled(mg_connection* c, mg_http_message* hm, uint32_t wait_ms) {
    // Rounded up to whole seconds, e.g. 1500 ms becomes 2 and 1 ms becomes 1.
    const unsigned long seconds = (wait_ms + 999) / 1000;
    KivoString* headers = kivo_string_alloc_printf(HTTP_HEADERS_CORS_JSON "Retry-After: %lu\r\n", seconds);
    mg_http_reply(c, 429, kivo_string_get_cstr(headers), HTTP_REPLY_ERROR_FORMAT,
                  HTTP_ERROR_TOO_MANY_REQUESTS);
    kivo_string_free(headers);
    http_connection_detach(c, hm);
    http_connection_drain(c);
}

// ---- Version -----------------------------------------------------------------------------------------

enum class VersionCheck : uint8_t { Allowed, Incompatible, Unreadable };

VersionCheck http_api_is_version_allowed(mg_http_message* hm) {
    char query_value[kVersionMax + 1];
    mg_str version;
    if (http_is_websocket_upgrade(hm)) {
        const int length = mg_http_get_var(&hm->query, "x-api-sem-ver", query_value, sizeof(query_value));
        if (length == -1) {
            // Requests that give no version pass.
            return VersionCheck::Allowed;
        }
        if (length < 0) {
            // Any other negative length, such as a value longer than kVersionMax, counts as
            // unreadable, and this happens before the /version exemption below.
            return VersionCheck::Unreadable;
        }
        version = mg_str_n(query_value, static_cast<size_t>(length));
    } else {
        const mg_str* header = mg_http_get_header(hm, "X-API-Sem-Ver");
        if (header == nullptr) {
            return VersionCheck::Allowed;
        }
        version = *header;
    }
    // /version must be reachable by a client of any version, so its version header is not read.
    if (mg_match(hm->uri, mg_str_s("#/version"), nullptr)) {
        return VersionCheck::Allowed;
    }
    unsigned major = 0;
    size_t digits = 0;
    // Only the digits before the first dot are read: "2.1.0" gives 2, "12" gives 12; ".1" and ""
    // have no digits and "1a" has a non-digit.
    for (; digits < version.len && version.buf[digits] != '.'; ++digits) {
        const char ch = version.buf[digits];
        if (ch < '0' || ch > '9') {
            return VersionCheck::Unreadable;
        }
        major = major * 10 + static_cast<unsigned>(ch - '0');
        // Checked at each digit, so a long run of digits is refused before major can overflow.
        if (major > UINT8_MAX) {
            return VersionCheck::Unreadable;
        }
    }
    if (digits == 0) {
        return VersionCheck::Unreadable;
    }
    return major == HTTP_API_VERSION_MAJOR ? VersionCheck::Allowed : VersionCheck::Incompatible;
}

// ---- Access state ------------------------------------------------------------------------------------

const char* http_api_mode_name(ApiAccessMode mode) {
    switch (mode) {
    case ApiAccessEnabled:
        return "enabled";
    case ApiAccessKeyRequired:
        return "key";
    case ApiAccessDisabled:
        break;
    }
    // Values outside the enum also read as "disabled".
    return "disabled";
}

// Reads the access state; false (mode disabled meanwhile) while the file is open elsewhere.
bool http_api_access_load(ApiRootCtx* ctx) {
    // Set first so that a missing, busy or unreadable file leaves access disabled.
    ctx->access_mode = ApiAccessDisabled;
    JsonConfig* config = json_config_alloc();
    const JsonConfigStatus status = json_config_try_open(config, HTTP_API_ACCESS_PATH);
    if (status == JsonConfigStatusOk) {
        int mode = ApiAccessDisabled;
        KivoString* stored = kivo_string_alloc();
        bool was_clear = false;
        const bool have_mode =
            json_config_read_int(config, HTTP_API_ACCESS_MODE_KEY, &mode, nullptr) == JsonConfigStatusOk;
        if (json_config_read_str(config, HTTP_API_ACCESS_KEY_KEY, stored, nullptr) == JsonConfigStatusOk &&
            !secret_box_open(kivo_string_get_cstr(stored), ctx->access_key, &was_clear)) {
            kivo_log_print_format(KivoLogLevelWarn, TAG_HTTP_API, "Stored access key cannot be opened");
        }
        ctx->access_key_clear = was_clear;
        // Any mode, even enabled or disabled, is taken only together with a valid key; otherwise
        // access stays disabled.
        if (have_mode && mode >= ApiAccessDisabled && mode <= ApiAccessKeyRequired &&
            http_api_key_is_valid(ctx->access_key)) {
            ctx->access_mode = static_cast<ApiAccessMode>(mode);
        }
        kivo_string_free(stored);
    }
    // Nothing is pending: reads without defaults write nothing, so free never waits either.
    (void)json_config_free(config);
    // Only a busy file counts as not loaded; a missing or broken file is loaded, with access
    // disabled.
    return status != JsonConfigStatusBusy;
}

enum class StoreResult : uint8_t { Stored, Busy, Failed };

// Writes the new mode, and the key when one is given (sealed), in one write that never waits. A key still
// kept as clear text in the file is sealed at the first write after it was read.
StoreResult http_api_access_store(ApiRootCtx* ctx, ApiAccessMode mode, const char* key) {
    KivoString* sealed = kivo_string_alloc();
    // Without a new key, a key read as clear text is sealed again from memory; otherwise the
    // stored key entry is left as it is.
    const char* key_to_store =
        key != nullptr ? key : (ctx->access_key_clear ? kivo_string_get_cstr(ctx->access_key) : nullptr);
    // A failed seal returns before the file is opened, so nothing is written.
    if (key_to_store != nullptr && !secret_box_seal(key_to_store, sealed)) {
        kivo_string_free(sealed);
        return StoreResult::Failed;
    }
    JsonConfig* config = json_config_alloc();
    JsonConfigStatus status = json_config_try_open(config, HTTP_API_ACCESS_PATH);
    // A missing file is created with the new values; any other open status writes nothing.
    if (status == JsonConfigStatusOk || status == JsonConfigStatusMissing) {
        if (key_to_store != nullptr) {
            (void)json_config_write_str(config, HTTP_API_ACCESS_KEY_KEY, kivo_string_get_cstr(sealed));
        }
        (void)json_config_write_int(config, HTTP_API_ACCESS_MODE_KEY, mode);
    }
    const JsonConfigStatus saved = json_config_free(config);
    if (status == JsonConfigStatusOk || status == JsonConfigStatusMissing) {
        // The result of the flush done by json_config_free counts only when the open succeeded;
        // otherwise the open status decides.
        status = saved;
    }
    kivo_string_free(sealed);
    switch (status) {
    case JsonConfigStatusOk:
        break;
    case JsonConfigStatusBusy:
        return StoreResult::Busy;
    default:
        return StoreResult::Failed;
    }
    // Memory is updated only after the file was saved, so the in-memory state never runs ahead of
    // the stored one.
    if (key != nullptr) {
        kivo_string_set_str(ctx->access_key, key);
    }
    ctx->access_key_clear = false;
    ctx->access_mode = mode;
    return StoreResult::Stored;
}

// ---- Endpoints ---------------------------------------------------------------------------------------

bool http_api_access_post(ApiRootCtx* ctx, mg_connection* c, mg_http_message* hm) {
    KivoString* mode_text = kivo_string_alloc();
    KivoString* key = kivo_string_alloc();
    const bool have_mode = http_query_var(hm, "mode", mode_text, kQueryValueMax);
    const HttpQueryStatus key_status = http_query_get(hm, "key", key, kQueryValueMax);
    // A key that is present but unreadable, such as one longer than kQueryValueMax, counts as
    // given but invalid.
    const bool have_key = key_status != HttpQueryAbsent;
    const bool key_valid = key_status == HttpQueryOk && http_api_key_is_valid(key);

    bool valid = have_mode;
    ApiAccessMode mode = ApiAccessDisabled;
    if (kivo_string_equal_str(mode_text, "disabled")) {
        mode = ApiAccessDisabled;
        // With disabled or enabled mode a key may be left out, but a key that is given must be
        // valid.
        valid = valid && (!have_key || key_valid);
    } else if (kivo_string_equal_str(mode_text, "enabled")) {
        mode = ApiAccessEnabled;
        valid = valid && (!have_key || key_valid);
    } else if (kivo_string_equal_str(mode_text, "key")) {
        mode = ApiAccessKeyRequired;
        // Key mode always needs a valid key in the same request.
        valid = valid && key_valid;
    } else {
        valid = false;
    }

    if (!valid) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
    } else if (!ctx->access_loaded) {
        // The stored key is not known yet: writing the mode alone could pair it with the wrong key.
        http_reply_error(c, 503, HTTP_ERROR_SETTINGS_BUSY);
    } else {
        switch (http_api_access_store(ctx, mode, have_key ? kivo_string_get_cstr(key) : nullptr)) {
        case StoreResult::Stored:
            http_reply_ok(c);
            break;
        case StoreResult::Busy:
            http_reply_error(c, 503, HTTP_ERROR_SETTINGS_BUSY);
            break;
        case StoreResult::Failed:
            kivo_log_print_format(KivoLogLevelError, TAG_HTTP_API, "Failed to store the access settings");
            http_reply_error(c, 500, HTTP_ERROR_ACCESS_STORE);
            break;
        }
    }
    // Published after every POST, even a refused one, with the state as it now stands.
    http_api_access_publish(ctx->access_mode, kivo_string_get_cstr(ctx->access_key));
    kivo_string_free(key);
    kivo_string_free(mode_text);
    return true;
}

bool http_api_access_on_request(ApiRootCtx* ctx, mg_connection* c, mg_http_message* hm) {
    if (mg_vcmp(&hm->method, "GET") == 0) {
        http_reply_json(c, 200, "{\"mode\":\"%s\",\"key_valid\":%s}\n", http_api_mode_name(ctx->access_mode),
                        http_api_key_is_valid(ctx->access_key) ? "true" : "false");
        return true;
    }
    if (mg_vcmp(&hm->method, "POST") == 0) {
        return http_api_access_post(ctx, c, hm);
    }
    // Returning false leaves other methods unanswered here.
    return false;
}

} // namespace

bool http_api_version_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)hm;
    (void)ctx;
    // Only /api/version itself is answered; longer paths are not handled.
    if (!kivo_string_empty(path)) {
        return false;
    }
    http_reply_json(c, 200, "{\"api_semver\":\"%u.%u.%u\"}\n", HTTP_API_VERSION_MAJOR, HTTP_API_VERSION_MINOR,
                    HTTP_API_VERSION_PATCH);
    return true;
}

void* http_api_root_ctx_alloc(void) {
    ApiRootCtx* ctx = static_cast<ApiRootCtx*>(kivo_malloc(sizeof(ApiRootCtx)));
    // The access key string exists before the load below writes into it.
    ctx->handlers =
        http_handlers_list_alloc(handlers_api_root, sizeof(handlers_api_root) / sizeof(handlers_api_root[0]));
    ctx->access_key = kivo_string_alloc();
    ctx->access_loaded = http_api_access_load(ctx);
    if (!ctx->access_loaded) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_HTTP_API,
                              "%s is in use: access stays disabled until it is read", HTTP_API_ACCESS_PATH);
    }
    // Published even when loading failed, so listeners see the disabled state from the start.
    http_api_access_publish(ctx->access_mode, kivo_string_get_cstr(ctx->access_key));
    return ctx;
}

void http_api_root_ctx_free(void* context) {
    ApiRootCtx* ctx = static_cast<ApiRootCtx*>(context);
    // Publishing disabled with an empty key first means nothing published keeps this context's key
    // after it is freed.
    http_api_access_publish(ApiAccessDisabled, "");
    http_handlers_list_free(ctx->handlers);
    kivo_string_free(ctx->access_key);
    kivo_free(ctx);
}

bool http_api_root_on_headers(const KivoString* path, mg_connection* c, mg_http_message* hm, void* context) {
    ApiRootCtx* ctx = static_cast<ApiRootCtx*>(context);
    http_api_log_request(hm);
    if (!ctx->access_loaded) {
        // A file that was busy at start is read again at each request until a read succeeds.
        ctx->access_loaded = http_api_access_load(ctx);
        if (ctx->access_loaded) {
            http_api_access_publish(ctx->access_mode, kivo_string_get_cstr(ctx->access_key));
        }
    }
    uint32_t wait_ms = 0;
    // Access is checked before the version and before the OPTIONS exit, so a preflight from a peer
    // that needs a key is refused without one.
    switch (http_api_check_access(ctx, c, hm, &wait_ms)) {
    case AccessCheck::Allowed:
        break;
    case AccessCheck::Refused:
        http_connection_refuse(c, hm, 403, HTTP_ERROR_FORBIDDEN);
        return true;
    case AccessCheck::Throttled:
        kivo_log_print_format(KivoLogLevelDebug, TAG_HTTP_API, "Key attempt refused: %lu ms to wait",
                              static_cast<unsigned long>(wait_ms));
        http_api_refuse_throttled(c, hm, wait_ms);
        return true;
    }
    switch (http_api_is_version_allowed(hm)) {
    case VersionCheck::Allowed:
        break;
    case VersionCheck::Incompatible:
        http_connection_refuse(c, hm, 405, HTTP_ERROR_INCOMPATIBLE_VERSION);
        return true;
    case VersionCheck::Unreadable:
        http_connection_refuse(c, hm, 400, HTTP_ERROR_BAD_REQUEST);
        return true;
    }
    // The preflight is answered in the message phase, by the root itself: no group sees an OPTIONS request.
    if (mg_vcmp(&hm->method, "OPTIONS") == 0) {
        return true;
    }
    // Only requests that passed every check reach a group's head callback.
    return http_handle_headers(path, ctx->handlers, c, hm);
}

bool http_api_root_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* context) {
    ApiRootCtx* ctx = static_cast<ApiRootCtx*>(context);
    if (mg_vcmp(&hm->method, "OPTIONS") == 0) {
        return http_api_preflight(path, c, hm, nullptr);
    }
    // "access" is answered from the root's own context, since it reads and changes the access
    // state the checks use.
    if (kivo_string_equal_str(path, "access")) {
        return http_api_access_on_request(ctx, c, hm);
    }
    return http_handle_request(path, ctx->handlers, c, hm);
}

bool http_api_preflight(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)path;
    (void)hm;
    (void)ctx;
    // A preflight gets CORS headers and an empty body.
    mg_http_reply(c, 200, HTTP_HEADERS_CORS, "%s", "");
    return true;
}
