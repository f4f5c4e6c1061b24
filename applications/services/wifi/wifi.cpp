// SPDX-License-Identifier: Apache-2.0
// The Wi-Fi service thread: requests, the radio's answers and its link reports meet on one event loop.

#include "wifi_i.h"
#include "wifi_settings.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <cstring>

namespace {

constexpr const char* kTag = "WifiSrv";

// ---- State -------------------------------------------------------------------------------------------

void info_reset(WifiInfo* info) {
    *info = {};
    // The other fields are zeroed, and -99 is the RSSI reported while there is no link.
    info->rssi = -99;
}

// The legal state moves. For example, Connected cannot go straight to Disconnected; it must pass
// through Disconnecting or Reconnecting. A value outside the enum crashes.
bool transition_allowed(WifiState from, WifiState to) {
    switch (from) {
    case WifiStateUnknown:
        return to == WifiStateDisconnected;
    case WifiStateDisconnected:
        return to == WifiStateConnecting;
    case WifiStateConnecting:
        return to == WifiStateConnected || to == WifiStateDisconnected;
    case WifiStateConnected:
        return to == WifiStateDisconnecting || to == WifiStateReconnecting;
    case WifiStateReconnecting:
        return to == WifiStateConnected || to == WifiStateDisconnected || to == WifiStateDisconnecting;
    case WifiStateDisconnecting:
        return to == WifiStateDisconnected;
    }
    kivo_crash("Invalid WifiState value");
}

// Each source state has its own message, so the crash text names the state the bad move started
// from.
[[noreturn]] void invalid_transition(WifiState from) {
    switch (from) {
    case WifiStateUnknown:
        kivo_crash("Invalid transition from WifiStateUnknown");
    case WifiStateDisconnected:
        kivo_crash("Invalid transition from WifiStateDisconnected");
    case WifiStateConnecting:
        kivo_crash("Invalid transition from WifiStateConnecting");
    case WifiStateConnected:
        kivo_crash("Invalid transition from WifiStateConnected");
    case WifiStateDisconnecting:
        kivo_crash("Invalid transition from WifiStateDisconnecting");
    case WifiStateReconnecting:
        kivo_crash("Invalid transition from WifiStateReconnecting");
    }
    kivo_crash("Invalid WifiState value");
}

// Reads a full snapshot of the public info just to get its state.
WifiState wifi_current_state(Wifi* wifi) {
    WifiInfo info = {};
    kivo_state_get(wifi->state, &info);
    return info.state;
}

// Moves to `to`; `connected` (when given) is what a connection stores in the public state.
void wifi_set_state(Wifi* wifi, WifiState to, const WifiMessage* connected = nullptr,
                    const WifiIpConfig* ip_config = nullptr) {
    // The state stays acquired until release. The move is checked before anything is written, and
    // the state is released before crashing.
    auto* info = static_cast<WifiInfo*>(kivo_state_acquire(wifi->state));
    const WifiState from = info->state;
    if (!transition_allowed(from, to)) {
        kivo_state_release(wifi->state);
        invalid_transition(from);
    }
    // Arriving at Disconnected from any state except Connecting resets the info: SSID, addresses,
    // BSSID and an RSSI of -99. Coming from Connecting, the info is kept as it stands.
    if (to == WifiStateDisconnected && from != WifiStateConnecting) {
        info_reset(info);
    }
    // Only a completed connection passes connected. Its SSID is copied bounded by the info field's
    // size.
    if (connected != nullptr) {
        wifi_copy_text(info->ssid, sizeof(info->ssid), connected->connect.credentials.ssid);
        info->security_mode = connected->connect.credentials.security_mode;
    }
    if (ip_config != nullptr) {
        info->ip_config = *ip_config;
    }
    info->state = to;
    kivo_state_release(wifi->state);
}

// Overwrites the stored settings with the defaults. This is called after a user disconnect, after
// a refused user connect, and when loading fails.
void wifi_save_defaults(Wifi* wifi) {
    WifiSettings settings;
    wifi_settings_default(&settings);
    (void)wifi_settings_save(wifi->storage, &settings); // failures are logged
}

// ---- Requests ----------------------------------------------------------------------------------------

void wifi_finish(Wifi* wifi, WifiStatus status) {
    // Both timers are stopped so neither fires for a request that has ended. The lock is copied
    // out first because zeroing the message clears it. The status is written before the unlock, so
    // the caller waiting in wifi_call reads it once it wakes. Releasing the semaphore last lets
    // the next request in.
    kivo_event_loop_timer_stop(wifi->response_timer);
    kivo_event_loop_timer_stop(wifi->address_timer);
    WifiMessage* message = &wifi->api_message;
    if (message->status != nullptr) {
        *message->status = status;
    }
    KivoApiLock lock = message->lock;
    // The passphrase leaves the service's memory with the request.
    explicit_bzero(message, sizeof(*message));
    explicit_bzero(wifi->request, sizeof(wifi->request));
    wifi->in_progress = false;
    wifi->address_wait = WifiAddressWaitNone;
    if (lock != nullptr) {
        kivo_api_lock_unlock(lock);
    }
    kivo_check(kivo_semaphore_release(wifi->api_semaphore) == KivoStatusOk);
}

// Requests the service makes of itself never wait: dropped when another request is being served.
void wifi_schedule(Wifi* wifi, const WifiMessage* message) {
    // Takes the semaphore with zero wait. Messages built here are zeroed, so their status and lock
    // are null and wifi_finish writes no status and unlocks nothing.
    if (kivo_semaphore_acquire(wifi->api_semaphore, 0) != KivoStatusOk) {
        return;
    }
    wifi->api_message = *message;
    kivo_event_loop_set_custom_event(wifi->event_loop, WifiEventRequest);
}

// The semaphore keeps api_message to one request at a time. The caller then blocks on the lock
// until wifi_finish on the service thread writes the status into this stack variable and unlocks.
// The caller's copy is zeroed afterwards because it may hold a passphrase.
WifiStatus wifi_call(Wifi* wifi, WifiMessage* message) {
    kivo_check(wifi != nullptr);
    WifiStatus status = WifiStatusError;
    message->status = &status;
    message->lock = kivo_api_lock_alloc_locked();
    // Each request ends within its time limits, so this wait is bounded too.
    kivo_check(kivo_semaphore_acquire(wifi->api_semaphore, KivoWaitForever) == KivoStatusOk);
    wifi->api_message = *message;
    kivo_event_loop_set_custom_event(wifi->event_loop, WifiEventRequest);
    kivo_api_lock_wait_unlock_and_free(message->lock);
    explicit_bzero(message, sizeof(*message));
    return status;
}

// Gates each request on the current state; linked covers both Connected and Reconnecting. For
// example, a Connect while Reconnecting answers AlreadyConnected, and a Scan while Connected
// answers ScanNotPossible.
WifiStatus wifi_state_check_request_type(WifiState state, WifiRequestType type) {
    const bool linked = state == WifiStateConnected || state == WifiStateReconnecting;
    switch (type) {
    case WifiRequestTypeInit:
        return state == WifiStateUnknown ? WifiStatusOk : WifiStatusError;
    case WifiRequestTypeScan:
        return state == WifiStateDisconnected ? WifiStatusOk : WifiStatusScanNotPossible;
    case WifiRequestTypeConnect:
        return state == WifiStateDisconnected ? WifiStatusOk : WifiStatusAlreadyConnected;
    case WifiRequestTypeDisconnect:
        return linked ? WifiStatusOk : WifiStatusAlreadyDisconnected;
    case WifiRequestTypeBackendInfo:
        return linked ? WifiStatusOk : WifiStatusError;
    }
    kivo_crash("Unknown Wifi request");
}

// The encoded frame stays in wifi->request until wifi_finish zeroes it. The answer timer starts
// before the transmit, so a send that fails or blocks up to the same limit still ends in a
// timeout.
void wifi_send(Wifi* wifi) {
    WifiRequest request = {};
    request.type = wifi->api_message.request_type;
    if (request.type == WifiRequestTypeConnect) {
        request.credentials = wifi->api_message.connect.credentials;
    }
    wifi_request_encode(&request, wifi->request);
    explicit_bzero(&request, sizeof(request));
    wifi->in_progress = true;
    const uint32_t limit = kivo_ms_to_ticks(WIFI_RESPONSE_TIMEOUT_MS);
    kivo_event_loop_timer_start(wifi->response_timer, limit);
    if (intercom_tx(wifi->intercom, IntercomChannelWifi, wifi->request, sizeof(wifi->request), limit) !=
        sizeof(wifi->request)) {
        kivo_log_print_format(KivoLogLevelError, kTag, "Request type: %d not sent", request.type);
        // The answer timer finishes the request and puts the state right.
    }
}

// Init is sent only after WIFI_INIT_DELAY_MS; this callback fires when that delay ends.
void wifi_init_timer_callback(void* context) {
    wifi_send(static_cast<Wifi*>(context));
}

// Runs on the loop thread when wifi_call or wifi_schedule raises the request event. A request the
// state refuses ends at once with that status and the radio is never asked. Connect and Disconnect
// publish their in-between state before the frame goes out. Init waits for its timer, and the
// other requests are sent straight away.
void wifi_request_event(uint32_t events, void* context) {
    auto* wifi = static_cast<Wifi*>(context);
    kivo_check(events == WifiEventRequest, "Multiple Wifi events");
    WifiMessage* message = &wifi->api_message;
    const WifiStatus status = wifi_state_check_request_type(wifi_current_state(wifi), message->request_type);
    if (status != WifiStatusOk) {
        kivo_log_print_format(KivoLogLevelError, kTag, "Request type: %d failed with status: %d",
                              message->request_type, status);
        wifi_finish(wifi, status);
        return;
    }
    switch (message->request_type) {
    case WifiRequestTypeInit:
        kivo_event_loop_timer_start(wifi->init_timer, kivo_ms_to_ticks(WIFI_INIT_DELAY_MS));
        return;
    case WifiRequestTypeConnect:
        wifi_set_state(wifi, WifiStateConnecting);
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Connecting to \"%s\"",
                              message->connect.credentials.ssid);
        break;
    case WifiRequestTypeDisconnect:
        wifi_set_state(wifi, WifiStateDisconnecting);
        break;
    default:
        break;
    }
    wifi_send(wifi);
}

// ---- Addressing --------------------------------------------------------------------------------------

void wifi_log_connected(const WifiInfo* info) {
    const uint8_t* a = info->ip_config.ip4.address.bytes;
    kivo_log_print_format(KivoLogLevelInfo, kTag,
                          "Connection success\r\n\tSSID:\t\t%s\r\n\tIPv4 address:\t%hhu.%hhu.%hhu.%hhu",
                          info->ssid, a[0], a[1], a[2], a[3]);
}

// Reads the state back after storing it, so the log shows the SSID as stored, already cut to the
// info field's size.
void wifi_connected(Wifi* wifi, const WifiIpConfig* ip_config, const WifiMessage* connected) {
    wifi_set_state(wifi, WifiStateConnected, connected, ip_config);
    WifiInfo info = {};
    kivo_state_get(wifi->state, &info);
    wifi_log_connected(&info);
}

// Static addressing is in place at once; a dynamic address comes from the network stack's DHCP client,
// which is not attached to this interface yet, so the wait ends at its limit.
bool wifi_net_up(Wifi* wifi, const WifiIpConfig* ip_config, WifiAddressWait wait) {
    if (ip_config->mgmt == WifiIpManagementStatic) {
        return true;
    }
    kivo_log_print_format(KivoLogLevelInfo, kTag, "Waiting for IP configuration");
    wifi->address_wait = wait;
    kivo_event_loop_timer_start(wifi->address_timer, kivo_ms_to_ticks(WIFI_DHCP_TIMEOUT_MS));
    return false;
}

// A Connect wait leaves the state at Connecting; it goes to Disconnected and the request ends with
// a timeout. A Reconnect wait leaves the state at Reconnecting, which the gate counts as linked,
// so the scheduled Disconnect is accepted unless another request holds the semaphore.
void wifi_address_timer_callback(void* context) {
    auto* wifi = static_cast<Wifi*>(context);
    kivo_log_print_format(KivoLogLevelError, kTag, "Failed to receive IP configuration");
    const WifiAddressWait wait = wifi->address_wait;
    wifi->address_wait = WifiAddressWaitNone;
    if (wait == WifiAddressWaitConnect) {
        // The stored network stays: the network may simply be slow today.
        wifi_set_state(wifi, WifiStateDisconnected);
        wifi_finish(wifi, WifiStatusTimeout);
    } else if (wait == WifiAddressWaitReconnect) {
        WifiMessage message = {};
        message.request_type = WifiRequestTypeDisconnect;
        wifi_schedule(wifi, &message);
    }
}

// ---- Answers -----------------------------------------------------------------------------------------

void wifi_load_settings(void* context) {
    auto* wifi = static_cast<Wifi*>(context);
    WifiSettings settings;
    switch (wifi_settings_load(wifi->storage, &settings)) {
    case WifiSettingsLoadOk:
        break;
    case WifiSettingsLoadClearPassphrase:
        (void)wifi_settings_save(wifi->storage, &settings); // seals it now
        break;
    default:
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Failed to load settings, using defaults");
        wifi_save_defaults(wifi);
        break;
    }
    if (settings.credentials.ssid[0] == '\0') {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "No SSID specified");
        return;
    }
    WifiMessage message = {};
    message.request_type = WifiRequestTypeConnect;
    message.connect.credentials = settings.credentials;
    message.connect.ip_config = settings.ip_config;
    explicit_bzero(&settings, sizeof(settings));
    wifi_schedule(wifi, &message);
    explicit_bzero(&message, sizeof(message));
}

// Only requests made through wifi_call carry a lock, so a non-null lock marks a user request. A
// failed Connect or Disconnect both end at Disconnected, while other failed requests leave the
// state unchanged.
void wifi_handle_failure(Wifi* wifi, const WifiResponse* response) {
    const WifiMessage* message = &wifi->api_message;
    kivo_log_print_format(KivoLogLevelError, kTag, "Request type: %d failed with status: %d", response->type,
                          response->status);
    if (response->type == WifiRequestTypeConnect) {
        wifi_set_state(wifi, WifiStateDisconnected);
        // Only a network the user just asked for and the access point refused replaces the stored one: a
        // start-up join that failed (access point off, out of range) keeps it for the next start.
        if (message->lock != nullptr && response->status == WifiStatusAuthenticationFailed) {
            wifi_save_defaults(wifi);
        }
    } else if (response->type == WifiRequestTypeDisconnect) {
        wifi_set_state(wifi, WifiStateDisconnected);
    }
    wifi_finish(wifi, response->status);
}

// An answer is dropped when no request is running, when its type differs from the current request,
// or when an address wait is pending, because in that case the current request's answer has
// already been handled.
void wifi_handle_response(Wifi* wifi, const WifiResponse* response) {
    WifiMessage* message = &wifi->api_message;
    if (!wifi->in_progress || response->type != message->request_type ||
        wifi->address_wait != WifiAddressWaitNone) {
        // Answers come late only after their request ended at its time limit.
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Late response of type %d dropped", response->type);
        return;
    }
    kivo_event_loop_timer_stop(wifi->response_timer);
    if (response->status != WifiStatusOk) {
        wifi_handle_failure(wifi, response);
        return;
    }
    switch (response->type) {
    case WifiRequestTypeInit:
        std::memcpy(wifi->hw_address, response->hw_address, sizeof(wifi->hw_address));
        wifi_set_state(wifi, WifiStateDisconnected);
        // Deferred to the loop so it runs after wifi_finish below releases the semaphore. Called
        // directly, wifi_schedule's zero-wait acquire would find Init still holding the semaphore
        // and drop the connect.
        kivo_event_loop_pend_callback(wifi->event_loop, wifi_load_settings, wifi);
        break;
    case WifiRequestTypeScan: {
        // The count is clamped to the caller's room. For example, 12 results with max_count 10
        // copy 10 entries and report a count of 10.
        const size_t count =
            response->count < message->scan.max_count ? response->count : message->scan.max_count;
        std::memcpy(message->scan.data, response->results, count * sizeof(WifiScanResult));
        *message->scan.count = count;
        break;
    }
    case WifiRequestTypeConnect: {
        if (!wifi_net_up(wifi, &message->connect.ip_config, WifiAddressWaitConnect)) {
            return; // finished when the address arrives or its wait ends
        }
        wifi_connected(wifi, &message->connect.ip_config, message);
        // Stored only after the link and address are up, so the next start rejoins this network
        // with the same addressing.
        WifiSettings settings = {message->connect.credentials, message->connect.ip_config};
        (void)wifi_settings_save(wifi->storage, &settings);
        explicit_bzero(&settings, sizeof(settings));
        break;
    }
    case WifiRequestTypeDisconnect:
        wifi_set_state(wifi, WifiStateDisconnected);
        // A user disconnect forgets the network, so the next start does not rejoin it.
        wifi_save_defaults(wifi);
        break;
    default:
        break;
    }
    wifi_finish(wifi, WifiStatusOk);
}

// Unrequested link reports from the radio. A report first moves the state: Connected to
// Reconnecting, Reconnecting back to Connected once the address is in place, or Reconnecting to
// Disconnected. It then stores the BSSID, channel and RSSI while the state is neither Disconnected
// nor Unknown, which includes Connecting.
void wifi_handle_backend(Wifi* wifi, const WifiBackendInfo* backend) {
    WifiInfo info = {};
    kivo_state_get(wifi->state, &info);
    if (info.state == WifiStateConnected && backend->state == WifiBackendStateReconnecting) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Disconnected from \"%s\", trying to reconnect",
                              info.ssid);
        wifi_set_state(wifi, WifiStateReconnecting);
    } else if (info.state == WifiStateReconnecting && backend->state == WifiBackendStateConnected) {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Reconnected to \"%s\"", info.ssid);
        if (wifi_net_up(wifi, &info.ip_config, WifiAddressWaitReconnect)) {
            wifi_connected(wifi, &info.ip_config, nullptr);
        }
    } else if (info.state == WifiStateReconnecting && backend->state == WifiBackendStateDisconnected) {
        wifi_set_state(wifi, WifiStateDisconnected);
    }
    auto* current = static_cast<WifiInfo*>(kivo_state_acquire(wifi->state));
    // A network left is reported by the reset values, not the last access point's.
    if (current->state != WifiStateDisconnected && current->state != WifiStateUnknown) {
        std::memcpy(current->bssid, backend->bssid, sizeof(current->bssid));
        current->channel = backend->channel;
        current->rssi = backend->rssi;
    }
    kivo_state_release(wifi->state);
}

// Drains every queued frame with zero wait on each event. A frame that fails to decode crashes
// with its error text. Backend reports bypass request matching, while all other frames go through
// it.
void wifi_response_callback(void* object, void* context) {
    (void)object;
    auto* wifi = static_cast<Wifi*>(context);
    uint8_t frame[WIFI_RESPONSE_SIZE];
    while (kivo_message_queue_get(wifi->response_queue, frame, 0) == KivoStatusOk) {
        WifiResponse response;
        const WifiFrameError error = wifi_response_decode(frame, sizeof(frame), &response);
        kivo_check(error == WifiFrameOk, wifi_frame_error_text(error));
        if (response.type == WifiRequestTypeBackendInfo) {
            wifi_handle_backend(wifi, &response.backend);
        } else {
            wifi_handle_response(wifi, &response);
        }
    }
}

// Only the in-between states Connecting and Disconnecting fall back to Disconnected; a Connected
// state survives a lost scan answer. A timed-out Init is retried after wifi_finish, because the
// retry needs the semaphore that wifi_finish releases, and the state is still Unknown, so the gate
// accepts Init again.
void wifi_response_timer_callback(void* context) {
    auto* wifi = static_cast<Wifi*>(context);
    const WifiRequestType type = wifi->api_message.request_type;
    kivo_log_print_format(KivoLogLevelError, kTag, "Request type: %d got no answer", type);
    const WifiState state = wifi_current_state(wifi);
    if (state == WifiStateConnecting || state == WifiStateDisconnecting) {
        wifi_set_state(wifi, WifiStateDisconnected);
    }
    wifi_finish(wifi, WifiStatusTimeout);
    if (type == WifiRequestTypeInit) {
        WifiMessage message = {};
        message.request_type = WifiRequestTypeInit;
        wifi_schedule(wifi, &message);
    }
}

// Runs on the intercom's receive thread: checks the link contract and hands the frame to the service.
void wifi_intercom_rx_callback(const void* data, size_t data_size, void* context) {
    auto* wifi = static_cast<Wifi*>(context);
    kivo_check(data_size == WIFI_RESPONSE_SIZE, "Wifi response of wrong size");
    kivo_check(kivo_message_queue_put(wifi->response_queue, data, KivoWaitForever) == KivoStatusOk);
}

} // namespace

// The count is zeroed before the call, so a scan that is refused or times out reports zero
// results.
WifiStatus wifi_scan(Wifi* wifi, WifiScanResult* results, size_t* count, size_t max_count) {
    kivo_check(results != nullptr && count != nullptr);
    *count = 0;
    WifiMessage message = {};
    message.request_type = WifiRequestTypeScan;
    message.scan.data = results;
    message.scan.count = count;
    message.scan.max_count = max_count;
    return wifi_call(wifi, &message);
}

WifiStatus wifi_connect(Wifi* wifi, const WifiCredentials* credentials, const WifiIpConfig* ip_config) {
    kivo_check(credentials != nullptr && ip_config != nullptr);
    WifiMessage message = {};
    message.request_type = WifiRequestTypeConnect;
    // The caller's fields may lack their terminating zero: the copies never do.
    wifi_copy_text(message.connect.credentials.ssid, sizeof(message.connect.credentials.ssid),
                   credentials->ssid);
    wifi_copy_text(message.connect.credentials.passphrase, sizeof(message.connect.credentials.passphrase),
                   credentials->passphrase);
    message.connect.credentials.security_mode = credentials->security_mode;
    message.connect.ip_config = *ip_config;
    return wifi_call(wifi, &message);
}

WifiStatus wifi_disconnect(Wifi* wifi) {
    WifiMessage message = {};
    message.request_type = WifiRequestTypeDisconnect;
    return wifi_call(wifi, &message);
}

WifiStatus wifi_get_info(Wifi* wifi, WifiInfo* info) {
    kivo_check(wifi != nullptr && info != nullptr);
    kivo_state_get(wifi->state, info);
    return WifiStatusOk;
}

KivoState* wifi_get_state(Wifi* wifi) {
    kivo_check(wifi != nullptr);
    return wifi->state;
}

// The public state is reset before anything can read it. Timers and loop callbacks are registered
// before the intercom receive callback, which only queues frames. Init is scheduled while the
// semaphore is still free, so it is never dropped; it is handled once the loop runs. The record is
// created last, so callers that open it find a service already set up, and the loop then runs on
// this thread.
int32_t wifi_srv(void* context) {
    (void)context;
    auto* wifi = static_cast<Wifi*>(kivo_malloc(sizeof(Wifi)));
    wifi->event_loop = kivo_event_loop_alloc();
    wifi->response_queue = kivo_message_queue_alloc(WIFI_RESPONSE_QUEUE_LENGTH, WIFI_RESPONSE_SIZE);
    // Admits one request at a time: wifi_call and wifi_schedule take it, and only wifi_finish
    // gives it back.
    wifi->api_semaphore = kivo_semaphore_alloc(1, 1);
    wifi->state = kivo_state_alloc(sizeof(WifiInfo));
    auto* info = static_cast<WifiInfo*>(kivo_state_acquire(wifi->state));
    info_reset(info);
    kivo_state_release(wifi->state);
    wifi->init_timer = kivo_event_loop_timer_alloc(wifi->event_loop, wifi_init_timer_callback,
                                                   KivoEventLoopTimerTypeOnce, wifi);
    wifi->response_timer = kivo_event_loop_timer_alloc(wifi->event_loop, wifi_response_timer_callback,
                                                       KivoEventLoopTimerTypeOnce, wifi);
    wifi->address_timer = kivo_event_loop_timer_alloc(wifi->event_loop, wifi_address_timer_callback,
                                                      KivoEventLoopTimerTypeOnce, wifi);
    kivo_event_loop_set_custom_event_callback(wifi->event_loop, wifi_request_event, wifi);
    kivo_event_loop_subscribe_message_queue(wifi->event_loop, wifi->response_queue, KivoEventLoopEventIn,
                                            wifi_response_callback, wifi);
    wifi->intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
    wifi->storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    intercom_set_rx_callback(wifi->intercom, IntercomChannelWifi, wifi_intercom_rx_callback, wifi);

    WifiMessage init = {};
    init.request_type = WifiRequestTypeInit;
    wifi_schedule(wifi, &init);

    kivo_record_create(RECORD_WIFI, wifi);
    kivo_event_loop_run(wifi->event_loop);
    return 0;
}
