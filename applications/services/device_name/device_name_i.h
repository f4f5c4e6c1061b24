// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the device-name record.

#include "device_name.h"

#include "core/mutex.h"
#include "core/pubsub.h"

#define TAG_DEVICE_NAME "DeviceName"

struct DeviceName {
    KivoMutex* lock;       // held around every read and write of the name file
    KivoPubSub* on_change; // publishes the new name (const char*)
};
