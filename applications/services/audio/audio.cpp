// SPDX-License-Identifier: Apache-2.0
// The audio service thread: messages from callers, and refills of the sample buffer after each half the DMA
// has played. The DMA interrupt only reports the half; every file read, scaling and SAI start or stop runs
// here.

#include "audio_i.h"

#include "applications_entries.h"
#include "json_config.h"
#include "kivo_hal_sai.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void audio_send_message(Audio* audio, const AudioMessage* message) {
    kivo_check(kivo_message_queue_put(audio->message_queue, message, KivoWaitForever) == KivoStatusOk);
    if (message->lock != nullptr) {
        kivo_api_lock_wait_unlock_and_free(message->lock);
    }
}

// A stored volume is outside input: whatever the file holds, the service plays at 0.0 to 1.0. The file is
// never waited for (a shell may hold it open for as long as it likes, and the web server waits on this
// thread): while it is held, the default volume plays.
float audio_load_volume(void) {
    float volume = kAudioDefaultVolume;
    JsonConfig* config = json_config_alloc();
    const JsonConfigStatus opened = json_config_try_open(config, AUDIO_SETTINGS_PATH);
    if (opened == JsonConfigStatusBusy) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_AUDIO, "%s is in use: default volume",
                              AUDIO_SETTINGS_PATH);
    } else if (opened != JsonConfigStatusError) {
        (void)json_config_read_number(config, AUDIO_SETTINGS_KEY_VOLUME, &volume, &kAudioDefaultVolume);
    }
    (void)json_config_free(config);
    if (std::isnan(volume)) {
        return kAudioDefaultVolume;
    }
    return std::clamp(volume, 0.0f, 1.0f);
}

void audio_sai_callback(KivoHalSaiEvent event, void* context) {
    Audio* audio = static_cast<Audio*>(context);
    const uint32_t half = 1UL << event;
    audio->played_halves |= half;
    kivo_event_loop_set_custom_event(audio->event_loop, half);
}

uint32_t audio_take_played_halves(Audio* audio) {
    KIVO_CRITICAL_ENTER();
    const uint32_t halves = audio->played_halves;
    audio->played_halves = 0;
    KIVO_CRITICAL_EXIT();
    return halves;
}

void audio_sai_stop(Audio* audio) {
    kivo_hal_sai_stop();
    (void)audio_take_played_halves(audio);
}

void audio_adjust_volume(Audio* audio, int16_t* samples, size_t count) {
    if (audio->volume >= 1.0f) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(std::roundf(static_cast<float>(samples[i]) * audio->volume));
    }
}

// False at the end of the file (nothing could be read). The part is then silent rather than left as it
// was: the DMA still comes round to it once before playback stops, and it must not replay old samples.
bool audio_load_file_data(Audio* audio, AudioBufferIndex which) {
    int16_t* samples = which == AudioBufferIndexPong ? audio->buffer + kAudioHalfSamples : audio->buffer;
    const size_t capacity = which == AudioBufferIndexBoth ? kAudioBufferSamples : kAudioHalfSamples;
    const size_t bytes = storage_file_read(audio->file, samples, capacity * sizeof(int16_t));
    // A trailing odd byte is half a sample: dropped.
    const size_t count = bytes / sizeof(int16_t);
    audio_adjust_volume(audio, samples, count);
    std::memset(samples + count, 0, (capacity - count) * sizeof(int16_t));
    return bytes != 0;
}

void audio_close_file(Audio* audio) {
    if (storage_file_is_open(audio->file)) {
        (void)storage_file_close(audio->file);
    }
}

bool audio_open_file(Audio* audio, const char* file_name) {
    if (storage_file_is_open(audio->file) && !storage_file_close(audio->file)) {
        return false;
    }
    // A sound someone is writing (an upload, a shell) is not waited for: playing fails at once.
    if (!storage_file_try_open(audio->file, file_name, FSAM_READ, FSOM_OPEN_EXISTING)) {
        // The service keeps a failed open in its list until the handle is closed.
        (void)storage_file_close(audio->file);
        return false;
    }
    return true;
}

bool audio_play(Audio* audio, const char* file_name) {
    kivo_check(file_name);
    audio_sai_stop(audio);
    audio->should_stop = false;
    if (!audio_open_file(audio, file_name)) {
        kivo_log_print_format(KivoLogLevelError, TAG_AUDIO, "Failed to open file: %s", file_name);
        return false;
    }
    if (!audio_load_file_data(audio, AudioBufferIndexBoth)) {
        kivo_log_print_format(KivoLogLevelError, TAG_AUDIO, "Failed to load file data: %s", file_name);
        audio_close_file(audio);
        return false;
    }
    kivo_hal_sai_start();
    return true;
}

void audio_set_volume_internal(Audio* audio, float volume) {
    audio->volume = volume;
    // A failed write leaves the volume in force until the next start; nobody is told. A file held open
    // elsewhere is not waited for either.
    JsonConfig* config = json_config_alloc();
    const JsonConfigStatus opened = json_config_try_open(config, AUDIO_SETTINGS_PATH);
    if (opened == JsonConfigStatusOk || opened == JsonConfigStatusMissing) {
        (void)json_config_write_number(config, AUDIO_SETTINGS_KEY_VOLUME, volume);
    }
    if (json_config_free(config) == JsonConfigStatusBusy || opened == JsonConfigStatusBusy) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_AUDIO, "%s is in use: volume not saved",
                              AUDIO_SETTINGS_PATH);
    }
    AudioEvent event = {AudioEventVolumeUpdate};
    kivo_pubsub_publish(audio->event_pubsub, &event);
}

void audio_message_callback(void* object, void* context) {
    Audio* audio = static_cast<Audio*>(context);
    kivo_check(object == audio->message_queue);
    AudioMessage message;
    kivo_check(kivo_message_queue_get(audio->message_queue, &message, 0) == KivoStatusOk);

    bool result = false;
    switch (message.type) {
    case AudioMessageTypePlayFile:
        result = audio_play(audio, message.file_name);
        break;
    case AudioMessageTypeStop:
        audio->should_stop = true;
        break;
    case AudioMessageTypeSetVolume:
        audio_set_volume_internal(audio, message.set_volume);
        break;
    case AudioMessageTypeGetVolume:
        kivo_check(message.get_volume);
        *message.get_volume = audio->volume;
        break;
    default:
        kivo_crash("Unknown audio message");
    }

    if (message.result != nullptr) {
        *message.result = result;
    }
    if (message.lock != nullptr) {
        kivo_api_lock_unlock(message.lock);
    }
}

// The loop's bits only wake it: which halves to refill is taken from what the interrupt recorded, which a
// stop empties, so bits still pending from a sound that was cut off refill nothing.
void audio_custom_event_callback(uint32_t events, void* context) {
    (void)events;
    Audio* audio = static_cast<Audio*>(context);
    const uint32_t halves = audio_take_played_halves(audio);
    if (halves == 0) {
        return;
    }
    if (audio->should_stop) {
        audio_sai_stop(audio);
        audio_close_file(audio);
        return;
    }
    if (halves == AudioBufferIndexBoth) {
        // Both halves played before either was refilled: the stream has skipped; go on as at start.
        kivo_log_print_format(KivoLogLevelWarn, TAG_AUDIO, "Possible SAI underrun");
    }
    if (!audio_load_file_data(audio, static_cast<AudioBufferIndex>(halves))) {
        audio->should_stop = true;
    }
}

Audio* audio_alloc(void) {
    Audio* audio = static_cast<Audio*>(kivo_malloc(sizeof(Audio)));
    audio->event_loop = kivo_event_loop_alloc();
    audio->message_queue = kivo_message_queue_alloc(kAudioMessageQueueLength, sizeof(AudioMessage));
    audio->storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    audio->file = storage_file_alloc(audio->storage);
    audio->volume = audio_load_volume();
    kivo_event_loop_subscribe_message_queue(audio->event_loop, audio->message_queue, KivoEventLoopEventIn,
                                            audio_message_callback, audio);
    kivo_event_loop_set_custom_event_callback(audio->event_loop, audio_custom_event_callback, audio);
    kivo_hal_sai_set_buffer(audio->buffer, kAudioBufferSamples);
    kivo_hal_sai_set_callback(audio_sai_callback, audio);
    audio->event_pubsub = kivo_pubsub_alloc();
    return audio;
}

} // namespace

bool audio_play_file(Audio* audio, const char* file_name) {
    kivo_check(audio && file_name);
    bool result = false;
    AudioMessage message = {};
    message.type = AudioMessageTypePlayFile;
    message.lock = kivo_api_lock_alloc_locked();
    message.result = &result;
    message.file_name = file_name;
    audio_send_message(audio, &message);
    return result;
}

void audio_stop(Audio* audio) {
    kivo_check(audio);
    AudioMessage message = {};
    message.type = AudioMessageTypeStop;
    audio_send_message(audio, &message);
}

void audio_set_volume(Audio* audio, float volume) {
    kivo_check(audio);
    kivo_check(volume >= 0.0f && volume <= 1.0f, "volume out of range");
    AudioMessage message = {};
    message.type = AudioMessageTypeSetVolume;
    message.set_volume = volume;
    audio_send_message(audio, &message);
}

float audio_get_volume(Audio* audio) {
    kivo_check(audio);
    float volume = 0.0f;
    AudioMessage message = {};
    message.type = AudioMessageTypeGetVolume;
    message.lock = kivo_api_lock_alloc_locked();
    message.get_volume = &volume;
    audio_send_message(audio, &message);
    return volume;
}

KivoPubSub* audio_get_pubsub(Audio* audio) {
    kivo_check(audio);
    return audio->event_pubsub;
}

int32_t audio_srv(void* context) {
    (void)context;
    Audio* audio = audio_alloc();
    kivo_record_create(RECORD_AUDIO, audio);
    kivo_event_loop_run(audio->event_loop);
    return 0;
}
