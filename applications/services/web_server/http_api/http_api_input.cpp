// SPDX-License-Identifier: Apache-2.0
// The "input" group: a key click by word (POST), and keys held and let go through a WebSocket.

#include "http_api.h"
#include "http_api_common.h"
#include "http_api_device.h"

#include "input.h"
#include "json_heap.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <cjson/cJSON.h>
#include <net/mg.h>

#include <string.h>

namespace {

constexpr size_t kKeyVarMax = 9;

struct KeyWord {
    const char* word;
    InputKey key;
};

// The order decides which word a prefix picks ("s" is start). "up" and "down" drive the crossed keys on
// purpose: clients have always sent them that way round.
constexpr KeyWord kKeyWords[] = {
    {"up", InputKeyDown},           {"down", InputKeyUp},     {"ok", InputKeyOk},
    {"back", InputKeyBack},         {"start", InputKeyStart}, {"vorn", InputKeyVorn},
    {"custom", InputKeyCustom},     {"off", InputKeyOff},     {"apps", InputKeyApps},
    {"settings", InputKeySettings},
};
constexpr size_t kKeyWordCount = sizeof(kKeyWords) / sizeof(kKeyWords[0]);

// The route's table of keys held down through its WebSockets, shared by every connection.
struct InputRouteCtx {
    bool pressed[kKeyWordCount];
};

class InputRecord {
  public:
    InputRecord() : m_input(static_cast<Input*>(kivo_record_open(RECORD_INPUT))) {}
    ~InputRecord() { kivo_record_close(RECORD_INPUT); }
    InputRecord(const InputRecord&) = delete;
    InputRecord& operator=(const InputRecord&) = delete;
    Input* get() const { return m_input; }

  private:
    Input* m_input;
};

// The position of an exact key word, or kKeyWordCount.
size_t key_word_index(const char* name) {
    for (size_t i = 0; name != nullptr && i < kKeyWordCount; ++i) {
        if (strcmp(kKeyWords[i].word, name) == 0) {
            return i;
        }
    }
    return kKeyWordCount;
}

void key_post(mg_connection* c, mg_http_message* hm) {
    KivoString* text = kivo_string_alloc();
    const KeyWord* found = nullptr;
    // An empty text would begin every word; it names no key.
    if (http_query_var(hm, "key", text, kKeyVarMax) && !kivo_string_empty(text)) {
        for (const KeyWord& word : kKeyWords) {
            if (strncmp(word.word, kivo_string_get_cstr(text), kivo_string_size(text)) == 0) {
                found = &word;
                break;
            }
        }
    }
    kivo_string_free(text);
    if (found == nullptr) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        return;
    }
    InputRecord input;
    input_key_toggle_network(input.get(), found->key);
    http_reply_ok(c);
}

void release_all(InputRouteCtx* route) {
    InputRecord input;
    for (size_t i = 0; i < kKeyWordCount; ++i) {
        if (route->pressed[i]) {
            route->pressed[i] = false;
            input_key_release(input.get(), kKeyWords[i].key);
        }
    }
}

void ws_on_message(mg_connection* c, mg_ws_message* wm, void* context) {
    if ((wm->flags & 0x0F) != WEBSOCKET_OP_TEXT) {
        return; // control frames are the library's; binary frames carry no key events
    }
    auto* route = static_cast<InputRouteCtx*>(context);
    cJSON* json = nullptr;
    if (json_heap_parse(wm->data.buf, wm->data.len, JsonParseEnd::ValueOnly, &json) != JsonParseOk) {
        // Not JSON, nested deeper than any key message, or too large for the heap: the client is not
        // speaking this protocol; the connection ends (and its keys go up).
        static const uint8_t kUnsupportedData[] = {0x03, 0xEB}; // close status 1003
        (void)mg_ws_send(c, kUnsupportedData, sizeof(kUnsupportedData), WEBSOCKET_OP_CLOSE);
        http_connection_drain(c);
        return;
    }
    // Members act in the order they come; names that are no key word and other values are ignored.
    InputRecord input;
    const cJSON* object = cJSON_IsObject(json) ? json : nullptr;
    const cJSON* member = nullptr;
    cJSON_ArrayForEach(member, object) {
        const size_t i = key_word_index(member->string);
        if (i == kKeyWordCount || !cJSON_IsNumber(member)) {
            continue;
        }
        if (member->valuedouble == 1.0 && !route->pressed[i]) {
            route->pressed[i] = true;
            input_key_press_network(input.get(), kKeyWords[i].key);
        } else if (member->valuedouble == 0.0 && route->pressed[i]) {
            route->pressed[i] = false;
            input_key_release(input.get(), kKeyWords[i].key);
        }
    }
    cJSON_Delete(json);
}

void ws_on_close(mg_connection* c, void* context) {
    (void)c;
    release_all(static_cast<InputRouteCtx*>(context));
    kivo_log_print_format(KivoLogLevelInfo, TAG_HTTP_API, "WS close");
}

} // namespace

void* http_api_input_ctx_alloc(void) {
    return kivo_malloc(sizeof(InputRouteCtx));
}

void http_api_input_ctx_free(void* ctx) {
    kivo_free(ctx);
}

bool http_api_input_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    kivo_check(ctx != nullptr);
    if (!kivo_string_empty(path)) {
        return false;
    }
    if (mg_strcmp(hm->method, mg_str_s("POST")) == 0) {
        key_post(c, hm);
    } else if (mg_strcmp(hm->method, mg_str_s("GET")) == 0 &&
               mg_http_get_header(hm, "Sec-WebSocket-Key") != nullptr) {
        static const HttpWsHooks kHooks = {
            .on_open = nullptr, .on_message = ws_on_message, .on_close = ws_on_close, .on_wakeup = nullptr};
        // The route's key table is shared by every socket: a refused upgrade leaves it alone.
        (void)http_ws_upgrade(c, hm, &kHooks, ctx);
    } else {
        http_reply_error(c, 405, HTTP_ERROR_METHOD_NOT_ALLOWED);
    }
    return true;
}
