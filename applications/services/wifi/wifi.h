// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Wi-Fi service "WifiSrv" (record "wifi"): the link through the co-processor's radio. It drives the
// radio with control requests on IntercomChannelWifi, keeps the public state and stores the network to join
// in its settings file. Its state cell tells subscribers every change of the link.
//
// The blocking calls serve one request at a time; any thread but the service's own. Every call ends: a
// radio that does not answer within WIFI_RESPONSE_TIMEOUT_MS finishes the request with WifiStatusTimeout.

#include "core/state.h"

#include <stddef.h>
#include <stdint.h>

#define RECORD_WIFI "wifi"

#define WIFI_SSID_SIZE 34       // bytes with the terminating zero
#define WIFI_PASSPHRASE_SIZE 64 // bytes with the terminating zero
#define WIFI_SCAN_RESULTS_MAX 28
// How long the service waits for the radio's answer to one request.
#define WIFI_RESPONSE_TIMEOUT_MS 20000
// How long a dynamic address may take after the radio joined.
#define WIFI_DHCP_TIMEOUT_MS 30000

enum WifiState : uint8_t {
    WifiStateUnknown = 0,
    WifiStateDisconnected = 1,
    WifiStateConnected = 2,
    WifiStateConnecting = 3,
    WifiStateDisconnecting = 4,
    WifiStateReconnecting = 5,
};

enum WifiStatus : uint8_t {
    WifiStatusOk = 0,
    WifiStatusError = 1,
    WifiStatusTimeout = 2,
    WifiStatusAlreadyConnected = 3,
    WifiStatusAlreadyDisconnected = 4,
    WifiStatusScanNotPossible = 5,
    WifiStatusAccessPointNotFound = 6,
    WifiStatusAuthenticationFailed = 7,
};

enum WifiSecurityMode : uint8_t {
    WifiSecurityModeOpen = 0,
    WifiSecurityModeWpa = 1,
    WifiSecurityModeWpa2 = 2,
    WifiSecurityModeWep = 3,
    WifiSecurityModeWpaWpa2Mixed = 4,
    WifiSecurityModeWpa3 = 5,
    WifiSecurityModeWpa3Transition = 6,
    WifiSecurityModeUnsupported = 7,
};

enum WifiIpManagement : uint8_t {
    WifiIpManagementStatic = 0,
    WifiIpManagementDynamic = 1,
};

enum WifiIpType : uint8_t {
    WifiIpTypeV4 = 0,
    WifiIpTypeV6 = 1,
};

struct WifiCredentials {
    char ssid[WIFI_SSID_SIZE];             // always terminated
    char passphrase[WIFI_PASSPHRASE_SIZE]; // always terminated; clear text in memory only
    WifiSecurityMode security_mode;
};

union WifiIpv4Address {
    uint32_t addr; // network order
    uint8_t bytes[4];
};

struct WifiIpv4Settings {
    WifiIpv4Address address;
    WifiIpv4Address gateway;
    WifiIpv4Address mask;
};

struct WifiIpv6Settings {
    uint8_t local[16];
    uint8_t global[16];
    uint8_t gateway[16];
};

struct WifiIpConfig {
    WifiIpManagement mgmt;
    WifiIpType type;
    WifiIpv4Settings ip4;
    WifiIpv6Settings ip6;
};

struct WifiScanResult {
    char ssid[WIFI_SSID_SIZE]; // always terminated
    WifiSecurityMode security_mode;
    uint8_t rssi; // the radio's unsigned reading
};

// The public state of the link, held by the cell of wifi_get_state.
struct WifiInfo {
    char ssid[WIFI_SSID_SIZE];
    uint8_t bssid[6];
    int32_t rssi; // dBm; -99 while not connected
    uint16_t channel;
    uint8_t security_mode; // WifiSecurityMode
    WifiIpConfig ip_config;
    WifiState state;
};

struct Wifi;

// Scans; copies at most max_count results (fewer when the radio found fewer) and sets *count. Only while
// disconnected (else WifiStatusScanNotPossible, nothing sent).
WifiStatus wifi_scan(Wifi* wifi, WifiScanResult* results, size_t* count, size_t max_count);
// Joins a network. Only while disconnected (else WifiStatusAlreadyConnected). On success the network is
// stored and joined again at the next start; a network refused for its passphrase or security replaces the
// stored one by none. Texts longer than their fields are cut (and stay terminated).
WifiStatus wifi_connect(Wifi* wifi, const WifiCredentials* credentials, const WifiIpConfig* ip_config);
// Leaves the network and forgets it. Only while connected or reconnecting (else
// WifiStatusAlreadyDisconnected).
WifiStatus wifi_disconnect(Wifi* wifi);
// Copies the current state; always WifiStatusOk; never involves the radio.
WifiStatus wifi_get_info(Wifi* wifi, WifiInfo* info);
// The shared state cell of one WifiInfo, for reading and subscribing. Any thread; a null record is fatal.
KivoState* wifi_get_state(Wifi* wifi);

// The file word of a security mode ("wpa2"), or null for WifiSecurityModeUnsupported and unknown values.
const char* wifi_security_mode_word(WifiSecurityMode mode);
// The mode of a file word, compared without regard to case; false for an unknown word.
bool wifi_security_mode_from_word(const char* word, WifiSecurityMode* mode);
