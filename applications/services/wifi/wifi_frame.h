// SPDX-License-Identifier: Apache-2.0
#pragma once

// The frames of IntercomChannelWifi, byte by byte (little-endian, no padding):
//
//   request, 100 bytes, to the co-processor:   type | ssid[34] | passphrase[64] | security_mode
//   response or event, 1016 bytes, back:       type | status | 2 unused | body[1012]
//
// Bodies: Init: the station's MAC address (6 bytes). Scan: 28 results of ssid[34] | security | rssi, then the
// count at body offset 1008. Backend information (type 4, also sent unsolicited): state | bssid[6] | unused |
// rssi (int32) | channel (uint16). Unused bytes are zero when encoded and ignored when decoded; texts are
// always terminated after decoding, even when the sender filled their whole field.

#include "wifi.h"

#include <stddef.h>
#include <stdint.h>

#define WIFI_REQUEST_SIZE 100
#define WIFI_RESPONSE_SIZE 1016
#define WIFI_RESPONSE_BODY_OFFSET 4
#define WIFI_SCAN_RESULT_SIZE 36
#define WIFI_SCAN_COUNT_OFFSET 1008 // in the body

enum WifiRequestType : uint8_t {
    WifiRequestTypeInit = 0,
    WifiRequestTypeScan = 1,
    WifiRequestTypeConnect = 2,
    WifiRequestTypeDisconnect = 3,
    WifiRequestTypeBackendInfo = 4, // in responses: an unsolicited event
};

enum WifiBackendState : uint8_t {
    WifiBackendStateDisconnected = 0,
    WifiBackendStateConnected = 1,
    WifiBackendStateReconnecting = 2,
};

struct WifiBackendInfo {
    WifiBackendState state;
    uint8_t bssid[6];
    int32_t rssi;
    uint16_t channel;
};

struct WifiRequest {
    WifiRequestType type;
    WifiCredentials credentials; // Connect only
};

struct WifiResponse {
    WifiRequestType type;
    WifiStatus status;
    uint8_t hw_address[6];                         // Init
    WifiScanResult results[WIFI_SCAN_RESULTS_MAX]; // Scan
    uint8_t count;                                 // Scan, at most WIFI_SCAN_RESULTS_MAX
    WifiBackendInfo backend;                       // BackendInfo
};

enum WifiFrameError : uint8_t {
    WifiFrameOk = 0,
    WifiFrameErrorSize,   // not exactly the frame's size
    WifiFrameErrorType,   // an unknown type
    WifiFrameErrorStatus, // an unknown status
    WifiFrameErrorCount,  // a scan count above 28
    WifiFrameErrorState,  // an unknown backend state
};

// A sentence for the log or a check ("Wifi response of wrong size").
const char* wifi_frame_error_text(WifiFrameError error);

void wifi_request_encode(const WifiRequest* request, uint8_t out[WIFI_REQUEST_SIZE]);
WifiFrameError wifi_request_decode(const uint8_t* data, size_t size, WifiRequest* out);
// Only the body of the response's type is written.
void wifi_response_encode(const WifiResponse* response, uint8_t out[WIFI_RESPONSE_SIZE]);
// Only the body of the response's type is read (and only when status is WifiStatusOk for Init and Scan);
// the rest of *out is zero.
WifiFrameError wifi_response_decode(const uint8_t* data, size_t size, WifiResponse* out);

// Copies a text into a field of `size` bytes, cut to size - 1 and always terminated.
void wifi_copy_text(char* field, size_t size, const char* text);
