// SPDX-License-Identifier: Apache-2.0
// The renderer on the host's vector animation library. Its animations live in the library's own memory;
// the model cache is bypassed so that a changed text (a slot override) is always parsed again. The library
// rasterises on worker threads of its own and renderSync waits for them: the calling task stays busy for
// the kernel meanwhile, so the virtual clock does not move during a frame.

#include "lottie_renderer.h"

#include "core/check.h"

#include <rlottie.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

struct LottieRenderer {
    std::unique_ptr<rlottie::Animation> animation;
};

LottieRenderer* lottie_renderer_load(const char* json, size_t length) {
    kivo_check(json != nullptr);
    // An empty key and no caching: every load parses the text given, nothing is kept between loads.
    std::unique_ptr<rlottie::Animation> animation =
        rlottie::Animation::loadFromData(std::string(json, length), std::string(), std::string(), false);
    if (animation == nullptr) {
        return nullptr;
    }
    auto* renderer = new (std::nothrow) LottieRenderer;
    kivo_check(renderer != nullptr, "out of memory");
    renderer->animation = std::move(animation);
    return renderer;
}

void lottie_renderer_free(LottieRenderer* renderer) {
    kivo_check(renderer != nullptr);
    delete renderer;
}

void lottie_renderer_get_size(const LottieRenderer* renderer, uint32_t* width, uint32_t* height) {
    kivo_check(renderer != nullptr && width != nullptr && height != nullptr);
    size_t w = 0;
    size_t h = 0;
    renderer->animation->size(w, h);
    *width = w > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(w);
    *height = h > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(h);
}

uint32_t lottie_renderer_get_frame_count(const LottieRenderer* renderer) {
    kivo_check(renderer != nullptr);
    const size_t frames = renderer->animation->totalFrame();
    return frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
}

double lottie_renderer_get_frame_rate(const LottieRenderer* renderer) {
    kivo_check(renderer != nullptr);
    return renderer->animation->frameRate();
}

void lottie_renderer_draw(LottieRenderer* renderer, uint32_t frame, uint8_t* buffer, uint32_t width,
                          uint32_t height, uint32_t stride) {
    kivo_check(renderer != nullptr && buffer != nullptr);
    kivo_check(stride % 4 == 0 && stride / 4 >= width && reinterpret_cast<uintptr_t>(buffer) % 4 == 0);
    std::memset(buffer, 0, static_cast<size_t>(stride) * height);
    // The library's pixels are 32-bit words 0xAARRGGBB, premultiplied: bytes B, G, R, A on this
    // little-endian machine, as on the device.
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(buffer), width, height, stride);
    renderer->animation->renderSync(frame, surface);
}
