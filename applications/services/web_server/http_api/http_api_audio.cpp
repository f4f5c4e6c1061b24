// SPDX-License-Identifier: Apache-2.0
// The "audio" group: play a sound file of an application's assets, stop it, read and set the volume.

#include "http_api_common.h"
#include "http_api_device.h"

#include "audio.h"

#include "core/record.h"

#include <net/mg.h>

#include <math.h>
#include <string.h>

namespace {

// Both names may be at most 31 bytes. Volume may be at most 4 characters, so parse_volume's value
// is at most 9999 before its range check and cannot overflow.
constexpr size_t kPlayVarMax = 31;
constexpr size_t kVolumeVarMax = 4;
constexpr unsigned long kVolumeMax = 100;

// A relative path below the application's folder: not empty, no "\", no empty, "." or ".." component,
// so that nothing outside /ext/assets/<app_id> can be named.
bool is_relative_path_inside(const char* path) {
    // The path is split on "/". "sounds/a.wav" passes with the parts "sounds" and "a.wav". "a//b",
    // "/a" and "a/" each hold an empty part and fail, and so does "x/../y".
    if (path[0] == '\0' || strchr(path, '\\') != nullptr) {
        return false;
    }
    const char* part = path;
    for (;;) {
        const char* end = strchr(part, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - part) : strlen(part);
        if (length == 0 || (length == 1 && part[0] == '.') ||
            (length == 2 && part[0] == '.' && part[1] == '.')) {
            return false;
        }
        if (end == nullptr) {
            return true;
        }
        part = end + 1;
    }
}

// Decimal digits only, 0 to 100.
bool parse_volume(const char* text, unsigned long* volume) {
    // Empty text is refused here, and the loop refuses any non-digit, so a sign, a space or a
    // decimal point fails. "100" passes, "0100" parses as 100, and "101" fails the range check.
    if (text[0] == '\0') {
        return false;
    }
    unsigned long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (value > kVolumeMax) {
        return false;
    }
    *volume = value;
    return true;
}

// Keeps the audio record open for one handler call and closes it on every way out. Copying is
// deleted, so the record is closed exactly once.
class AudioRecord {
  public:
    AudioRecord() : m_audio(static_cast<Audio*>(kivo_record_open(RECORD_AUDIO))) {}
    ~AudioRecord() { kivo_record_close(RECORD_AUDIO); }
    AudioRecord(const AudioRecord&) = delete;
    AudioRecord& operator=(const AudioRecord&) = delete;
    Audio* get() const { return m_audio; }

  private:
    Audio* m_audio;
};

// Plays /ext/assets/<app_id>/<path>. The app_id must be a single component; the path may hold
// folders but can never leave the application's folder.
bool play_post(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(path)) {
        return false;
    }
    KivoString* app_id = kivo_string_alloc();
    KivoString* file = kivo_string_alloc();
    // The checks run in order and stop at the first failure, so the names are only inspected once
    // both are present.
    bool ok = http_query_var(hm, "app_id", app_id, kPlayVarMax) &&
              http_query_var(hm, "path", file, kPlayVarMax) &&
              http_is_path_component(kivo_string_get_cstr(app_id)) &&
              is_relative_path_inside(kivo_string_get_cstr(file));
    if (ok) {
        KivoString* full = kivo_string_alloc_printf("/ext/assets/%s/%s", kivo_string_get_cstr(app_id),
                                                    kivo_string_get_cstr(file));
        AudioRecord audio;
        // A file the player cannot start also ends in 400, the same reply as an invalid query.
        ok = audio_play_file(audio.get(), kivo_string_get_cstr(full));
        kivo_string_free(full);
    }
    if (ok) {
        http_reply_ok(c);
    } else {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
    }
    kivo_string_free(file);
    kivo_string_free(app_id);
    return true;
}

// Replies 200 once audio_stop returns; the query is not read.
bool play_delete(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)hm;
    (void)ctx;
    if (!kivo_string_empty(path)) {
        return false;
    }
    AudioRecord audio;
    audio_stop(audio.get());
    http_reply_ok(c);
    return true;
}

bool volume_get(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)hm;
    (void)ctx;
    if (!kivo_string_empty(path)) {
        return false;
    }
    AudioRecord audio;
    // Rounded, not cut: a volume set as 53 is stored as 0.53f, a hair below 53 %.
    const auto percent = static_cast<unsigned long>(lroundf(audio_get_volume(audio.get()) * 100.0f));
    // For example, the body is {"volume":53}.
    http_reply_json(c, 200, "{\"volume\":%lu}\n", percent);
    return true;
}

bool volume_post(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(path)) {
        return false;
    }
    KivoString* text = kivo_string_alloc();
    unsigned long volume = 0;
    if (http_query_var(hm, "volume", text, kVolumeVarMax) &&
        parse_volume(kivo_string_get_cstr(text), &volume)) {
        AudioRecord audio;
        // Stored as a fraction from 0 to 1: 53 becomes 0.53f, which volume_get rounds back to 53.
        audio_set_volume(audio.get(), static_cast<float>(volume) / 100.0f);
        http_reply_ok(c);
    } else {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
    }
    kivo_string_free(text);
    return true;
}

// All four routes run in the message phase; http_api_audio_on_request walks this table with the
// remaining path.
const HttpHandler kAudioRoutes[] = {
    {.uri = "play", .method = "POST", .type = HttpHandlerCustom, .on_request = play_post},
    {.uri = "play", .method = "DELETE", .type = HttpHandlerCustom, .on_request = play_delete},
    {.uri = "volume", .method = "GET", .type = HttpHandlerCustom, .on_request = volume_get},
    {.uri = "volume", .method = "POST", .type = HttpHandlerCustom, .on_request = volume_post},
};

} // namespace

// The list becomes the group's route context, and http_api_audio_ctx_free releases it.
void* http_api_audio_ctx_alloc(void) {
    return http_handlers_list_alloc(kAudioRoutes, sizeof(kAudioRoutes) / sizeof(kAudioRoutes[0]));
}

void http_api_audio_ctx_free(void* ctx) {
    http_handlers_list_free(static_cast<HttpHandlersList*>(ctx));
}

bool http_api_audio_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    return http_handle_request(path, static_cast<HttpHandlersList*>(ctx), c, hm);
}
