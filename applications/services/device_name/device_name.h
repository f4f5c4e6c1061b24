// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device name: the name the device shows on Bluetooth, in the HTTP API and in its USB descriptors.
//
// It is kept as plain text without a line end in /ext/apps_data/settings/name.txt. A valid name has 1 to
// DEVICE_NAME_MAX_LENGTH characters, each an ASCII letter, a digit or one of " !()-_=+;:,.?'|", and is not
// made of spaces only. A missing or unusable file gives the default name, which is then written back.
//
// The record "device_name" exists once the start-up hook device_name_startup has run. Every call takes
// the record's lock and goes to the storage service, so none may be called from an interrupt or from the
// storage thread. No call ever waits for the name file while it is open elsewhere (a shell user may hold it
// open for as long as they like): a read then gives the last name known, a change is refused. A null record
// or argument is fatal.

#include "core/kivo_string.h"
#include "core/pubsub.h"

#include <stdbool.h>

#define RECORD_DEVICE_NAME "device_name"

#define DEVICE_NAME_MAX_LENGTH 20
#define DEVICE_NAME_DEFAULT "VORN Bar"
#define DEVICE_NAME_DIR "/ext/apps_data/settings"
#define DEVICE_NAME_FILE DEVICE_NAME_DIR "/name.txt"
// The error of device_name_set while the name file is open elsewhere; try again later.
#define DEVICE_NAME_ERROR_BUSY "Name file is in use"

struct DeviceName;

// Puts the current name into `out`: the stored one, or the default (stored afresh) when the file is
// missing, empty, unreadable or holds an invalid name. At most DEVICE_NAME_MAX_LENGTH bytes are read. While
// the file is open elsewhere, the name last read or set (the default before any).
void device_name_get(DeviceName* device_name, KivoString* out);

// Validates, stores and announces a new name. True on success. False when the name is refused or could not
// be stored; `error` then holds the reason ("Name is empty", "Name exceeds 20 characters",
// "Disallowed character: #", "Name can't consist of only spaces", "Failed to save name", or
// DEVICE_NAME_ERROR_BUSY while the file is open elsewhere).
bool device_name_set(DeviceName* device_name, const char* name, KivoString* error);

// The hub on which every accepted name is published; the message is the new name as a zero-terminated
// `const char*` text, valid only during the callback (which runs in the setting thread). Any thread.
KivoPubSub* device_name_get_pubsub(DeviceName* device_name);

// The rules of a valid name without touching the card: true for a valid name, otherwise false with the
// reason in `error`. Any thread.
bool device_name_validate(const char* name, KivoString* error);
