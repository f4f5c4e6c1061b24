// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device endpoint groups under /api: "status" (GET), "name" (GET, POST), "audio" (play, volume) and
// "input" (key presses, and key events over a WebSocket). Each on_request takes the remaining path after
// the group's prefix and answers only its own sub-routes; a path that is not its own returns false so that
// the walk goes on. Web server thread only.

#include "http_handler.h"

#include "core/kivo_string.h"

// ---- status (GET): "", "system", "power", "ble" --------------------------------------------------------
bool http_api_status_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

// ---- name (*): GET and POST on "" ------------------------------------------------------------------------
bool http_api_name_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

// ---- audio (*): "play" (POST, DELETE), "volume" (GET, POST) ---------------------------------------------
// The route context is the group's own route list.
void* http_api_audio_ctx_alloc(void);
void http_api_audio_ctx_free(void* ctx);
bool http_api_audio_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

// ---- input (*): POST "?key=<word>", GET with a WebSocket upgrade ----------------------------------------
// The route context is the table of keys held down through the WebSocket, shared by all its connections.
void* http_api_input_ctx_alloc(void);
void http_api_input_ctx_free(void* ctx);
bool http_api_input_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

// The text as the content of a JSON string: quote, backslash and control characters escaped, and bytes
// above 0x7F written as \u00XX, so the result is plain ASCII whatever the input. Appended to `out`.
void http_api_json_escape_cat(KivoString* out, const char* text);
