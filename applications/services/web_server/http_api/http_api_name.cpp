// SPDX-License-Identifier: Apache-2.0
// The "name" group: read and set the device name.

#include "http_api_common.h"
#include "http_api_device.h"

#include "device_name.h"

#include "json_heap.h"

#include "core/record.h"

#include <net/mg.h>

namespace {

// The message as it stands in the JSON reply: the backslash is escaped, so the client reads "\u0000".
constexpr const char* kZeroCharacterError = "Disallowed character: \\\\u0000";

void name_get(mg_connection* c, DeviceName* device_name) {
    KivoString* name = kivo_string_alloc();
    device_name_get(device_name, name);
    // A name read back has passed the name rules, so it needs no escaping; the escape keeps that true
    // should the rules ever widen.
    KivoString* body = kivo_string_alloc_set_str("{\"name\":\"");
    http_api_json_escape_cat(body, kivo_string_get_cstr(name));
    kivo_string_cat_str(body, "\"}\n");
    http_reply_json(c, 200, "%s", kivo_string_get_cstr(body));
    kivo_string_free(body);
    kivo_string_free(name);
}

void name_post(mg_connection* c, mg_http_message* hm, DeviceName* device_name) {
    // Parsed within the body's length: the body is not zero-terminated.
    cJSON* json = nullptr;
    const JsonParseResult parsed =
        json_heap_parse(hm->body.buf, hm->body.len, JsonParseEnd::ValueOnly, &json);
    if (parsed == JsonParseNoMemory) {
        http_reply_error(c, 413, HTTP_ERROR_PAYLOAD_TOO_LARGE);
        return;
    }
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(json, "name");
    if (!cJSON_IsString(name) || name->valuestring == nullptr) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        cJSON_Delete(json);
        return;
    }
    // The parser ends a string at an escaped zero character: what follows it would be lost unseen.
    if (http_json_has_zero_escape(hm->body.buf, hm->body.len)) {
        http_reply_error(c, 400, kZeroCharacterError);
        cJSON_Delete(json);
        return;
    }
    KivoString* error = kivo_string_alloc();
    if (device_name_set(device_name, name->valuestring, error)) {
        http_reply_ok(c);
    } else if (kivo_string_equal_str(error, DEVICE_NAME_ERROR_BUSY)) {
        http_reply_error(c, 503, DEVICE_NAME_ERROR_BUSY);
    } else {
        // The refused character is part of the message and may be a quote or any other byte.
        KivoString* escaped = kivo_string_alloc();
        http_api_json_escape_cat(escaped, kivo_string_get_cstr(error));
        http_reply_error(c, 400, kivo_string_get_cstr(escaped));
        kivo_string_free(escaped);
    }
    kivo_string_free(error);
    cJSON_Delete(json);
}

} // namespace

bool http_api_name_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(path)) {
        return false;
    }
    const bool is_get = mg_strcmp(hm->method, mg_str_s("GET")) == 0;
    const bool is_post = mg_strcmp(hm->method, mg_str_s("POST")) == 0;
    if (!is_get && !is_post) {
        http_reply_error(c, 405, HTTP_ERROR_METHOD_NOT_ALLOWED);
        return true;
    }
    auto* device_name = static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME));
    if (is_get) {
        name_get(c, device_name);
    } else {
        name_post(c, hm, device_name);
    }
    kivo_record_close(RECORD_DEVICE_NAME);
    return true;
}
