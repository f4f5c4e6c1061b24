// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the audio service: its state and its messages.

#include "audio.h"
#include "storage.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/pubsub.h"

#include <stddef.h>
#include <stdint.h>

#define TAG_AUDIO "Audio"

#define AUDIO_SETTINGS_PATH APP_DATA_PATH("audio.json")
#define AUDIO_SETTINGS_KEY_VOLUME "volume"

constexpr float kAudioDefaultVolume = 1.0f;
constexpr uint32_t kAudioMessageQueueLength = 8;

// One buffer of two halves; the DMA plays them in turn.
constexpr size_t kAudioBufferSamples = 4096;
constexpr size_t kAudioHalfSamples = kAudioBufferSamples / 2;

// Which part of the buffer to load; also the custom event bits of the loop (1 << KivoHalSaiEvent).
enum AudioBufferIndex : uint8_t {
    AudioBufferIndexPing = 1, // first half, samples 0 to 2047
    AudioBufferIndexPong = 2, // second half, samples 2048 to 4095
    AudioBufferIndexBoth = 3,
};

enum AudioMessageType : uint8_t {
    AudioMessageTypePlayFile = 0,
    AudioMessageTypeStop = 1,
    AudioMessageTypeSetVolume = 2,
    AudioMessageTypeGetVolume = 3,
};

// Copied through the queue; whatever it points to lives on the sender's stack while the sender waits.
struct AudioMessage {
    AudioMessageType type;
    KivoApiLock lock; // null when the sender does not wait
    bool* result;     // null when the sender wants none
    union {
        float* get_volume;
        const char* file_name;
        float set_volume;
    };
};
// Four words: 16 bytes on the device.
static_assert(sizeof(AudioMessage) == 4 * sizeof(void*));

struct Audio {
    // Loop
    KivoEventLoop* event_loop;
    KivoMessageQueue* message_queue; // AudioMessage
    // Records
    Storage* storage;
    File* file; // one handle, reused for every sound
    // Hubs
    KivoPubSub* event_pubsub; // AudioEvent
    // State
    int16_t buffer[kAudioBufferSamples];
    float volume;     // 0.0 to 1.0
    bool should_stop; // playback ends at the next buffer event
    // Halves the DMA reported played since the last refill (AudioBufferIndex bits); set by the interrupt,
    // taken by the loop, both with interrupts masked. Emptied whenever the SAI stops, so that a report of a
    // previous sound can never refill a half of the next one.
    uint32_t played_halves;
};
