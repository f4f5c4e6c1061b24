// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the device-name record.

#include "device_name.h"

#include "core/kivo_string.h"
#include "core/mutex.h"
#include "core/pubsub.h"

#define TAG_DEVICE_NAME "DeviceName"

struct DeviceName {
    KivoMutex* lock;        // held around every read and write of the name file
    KivoPubSub* on_change;  // publishes the new name (const char*)
    KivoString* last_known; // the name last read or set; what a read gives while the file is open elsewhere
};
