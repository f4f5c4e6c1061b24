// SPDX-License-Identifier: Apache-2.0
#pragma once

// The vector renderer behind the Lottie service: loads one animation from its JSON text, reports its size,
// frame count and frame rate, and draws a frame into a caller's ARGB8888 buffer with premultiplied alpha
// (bytes B, G, R, A). The renderer's own header stays inside lottie_renderer.cpp. Not thread-safe: one
// thread (the service's) uses a renderer at a time. Null arguments are fatal.

#include <stddef.h>
#include <stdint.h>

typedef struct LottieRenderer LottieRenderer;

// The animation described by `json` (`length` bytes, no terminator needed); null when the renderer cannot
// use the text (not JSON, not an animation, frames that end before they start).
LottieRenderer* lottie_renderer_load(const char* json, size_t length);
void lottie_renderer_free(LottieRenderer* renderer);

// The canvas size the animation was made for, in pixels (may be 0).
void lottie_renderer_get_size(const LottieRenderer* renderer, uint32_t* width, uint32_t* height);
// Frames from the in-point to the out-point (0 for an animation whose points coincide).
uint32_t lottie_renderer_get_frame_count(const LottieRenderer* renderer);
// Frames a second as the file states it (any value the file holds, 0 included).
double lottie_renderer_get_frame_rate(const LottieRenderer* renderer);

// Clears width × height pixels of `buffer` (rows of `stride` bytes, a multiple of 4; 4-byte aligned) and
// draws frame `frame` (counted from the in-point; later frames draw the last one) scaled to fit.
void lottie_renderer_draw(LottieRenderer* renderer, uint32_t frame, uint8_t* buffer, uint32_t width,
                          uint32_t height, uint32_t stride);
