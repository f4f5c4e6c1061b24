// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status bar's pictures on the card.

#define STATUS_BAR_IMAGES "/ext/apps_assets/status_bar/images/"
// Each path joins STATUS_BAR_IMAGES and a file name by string-literal concatenation, so changing
// the directory moves all ten paths. The indicator constructors load them through
// image_set_source.
#define STATUS_BAR_IMAGE_BLE STATUS_BAR_IMAGES "ble_6x8.bin"
#define STATUS_BAR_IMAGE_WIFI_DISCONNECTED STATUS_BAR_IMAGES "wifi_disconnected_8x8.bin"
#define STATUS_BAR_IMAGE_WIFI_CONNECTING STATUS_BAR_IMAGES "wifi_connecting_8x8.bin"
#define STATUS_BAR_IMAGE_WIFI_CONNECTED STATUS_BAR_IMAGES "wifi_8x8.bin"
#define STATUS_BAR_IMAGE_SOUND_ON STATUS_BAR_IMAGES "sound_on_8x8.bin"
#define STATUS_BAR_IMAGE_SOUND_OFF STATUS_BAR_IMAGES "sound_off_8x8.bin"
#define STATUS_BAR_IMAGE_USB STATUS_BAR_IMAGES "usb_8x12.bin"
#define STATUS_BAR_IMAGE_BATTERY STATUS_BAR_IMAGES "battery_8x18.bin"
#define STATUS_BAR_IMAGE_BATTERY_CHARGING STATUS_BAR_IMAGES "battery_charging_4x7.bin"
#define STATUS_BAR_IMAGE_BATTERY_ERROR STATUS_BAR_IMAGES "battery_error_2x9.bin"
