// SPDX-License-Identifier: Apache-2.0
#pragma once

// The audio service: plays sound files through the speaker and keeps the volume.
//
// A sound file (".snd") is raw signed 16-bit little-endian PCM, one channel, 44100 samples a second, with no
// header; it is played from its first byte to its last. The service streams it from the card through one
// sample buffer whose halves the SAI's DMA plays in turn, so a file of any length costs 8 KiB. The volume
// (0.0 to 1.0) scales the samples as they are loaded; it is kept as "volume" in /data/audio.json and every
// change is announced on the service's hub.
//
// Every call below goes through the service thread "AudioSrv"; the ones that answer block until it has
// handled the request, so none may be called from an interrupt or from the service thread itself. A null
// audio or file name is fatal.

#include "cli_command.h"

#include "core/pubsub.h"

#include <stdbool.h>
#include <stdint.h>

#define RECORD_AUDIO "audio"

enum AudioEventType : uint8_t {
    AudioEventVolumeUpdate = 0,
};

// Published by value on the hub of audio_get_pubsub.
struct AudioEvent {
    AudioEventType type;
};

struct Audio;

// Stops whatever plays and starts the file from its beginning. Returns once playback has started: true when
// the file was opened and its first 8192 bytes (or all of a shorter file) were loaded; false for a missing,
// unreadable or empty file (logged under "Audio"), and then nothing plays.
bool audio_play_file(Audio* audio, const char* file_name);
// Ends playback at the next buffer event, after the half already queued. Does not wait.
void audio_stop(Audio* audio);
// Sets, stores and announces the volume. A volume outside 0.0 to 1.0 is fatal. Does not wait.
void audio_set_volume(Audio* audio, float volume);
float audio_get_volume(Audio* audio);
// The hub of AudioEvent. Any thread.
KivoPubSub* audio_get_pubsub(Audio* audio);

// The board command "audio": "audio start <path>" plays a sound file, "audio stop" stops it.
void audio_cli_command(PipeSide* pipe, KivoString* args, void* context);
