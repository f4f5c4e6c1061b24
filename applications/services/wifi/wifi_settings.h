// SPDX-License-Identifier: Apache-2.0
#pragma once

// The service's settings file "/data/settings.json": the network to join and its addressing. The
// passphrase is stored sealed (secret_box.h); a clear-text one is still read, and sealed at the next write.
// Calls go through the storage service: any thread but the storage's own.

#include "wifi.h"

#include "storage.h"

#define WIFI_SETTINGS_PATH APP_DATA_PATH("settings.json")

struct WifiSettings {
    WifiCredentials credentials;
    WifiIpConfig ip_config;
};

enum WifiSettingsLoad : uint8_t {
    WifiSettingsLoadOk,
    WifiSettingsLoadClearPassphrase, // valid, with the passphrase still in clear text
    WifiSettingsLoadMissing,
    WifiSettingsLoadInvalid, // unreadable, not ours, or a sealed passphrase that does not open here
};

// All zero: no network, security open, static v4 with 0.0.0.0.
void wifi_settings_default(WifiSettings* settings);
// *settings is the defaults unless the result is Ok or ClearPassphrase.
WifiSettingsLoad wifi_settings_load(Storage* storage, WifiSettings* settings);
// Writes the whole file anew; false when it could not be written or the passphrase not sealed.
bool wifi_settings_save(Storage* storage, const WifiSettings* settings);
