// SPDX-License-Identifier: Apache-2.0
#include "wifi_frame.h"

#include "core/check.h"

#include <cstring>
#include <strings.h>

namespace {

// Request layout: type at byte 0, ssid at bytes 1 to 34, passphrase at bytes 35 to 98, and the
// security mode at byte 99, the last of the 100 bytes.
constexpr size_t kSsidOffset = 1;
constexpr size_t kPassphraseOffset = kSsidOffset + WIFI_SSID_SIZE;
constexpr size_t kSecurityOffset = kPassphraseOffset + WIFI_PASSPHRASE_SIZE;
// The asserts tie these offsets to the header sizes. 1 + 34 + 64 = 99 is the last request byte. 28
// results of 36 bytes fill exactly the 1008 body bytes before the count. Body offset 4 plus 1008
// plus the count byte is 1013, which fits in the 1016-byte response.
static_assert(kSecurityOffset == WIFI_REQUEST_SIZE - 1);
static_assert(WIFI_SCAN_RESULTS_MAX * WIFI_SCAN_RESULT_SIZE <= WIFI_SCAN_COUNT_OFFSET);
static_assert(WIFI_RESPONSE_BODY_OFFSET + WIFI_SCAN_COUNT_OFFSET + 1 <= WIFI_RESPONSE_SIZE);

// A text field of the wire: its bytes up to the first zero, cut so that the copy stays terminated.
void read_text(char* field, size_t size, const uint8_t* wire, size_t wire_size) {
    // Stops at the first zero, at the end of the wire field, or after size - 1 bytes, whichever
    // comes first. For example, a 34-byte ssid field with no zero yields 33 characters and a zero
    // in the last byte. The rest of the field is zeroed, so stale bytes never follow the text.
    size_t length = 0;
    while (length < wire_size && length + 1 < size && wire[length] != 0) {
        ++length;
    }
    std::memcpy(field, wire, length);
    std::memset(field + length, 0, size - length);
}

// Copies at most field_size bytes when the source field is smaller than the wire field, else
// wire_size - 1 bytes, stopping at the source's first zero. Nothing is terminated here; the
// callers zero the whole frame first. For the ssid both sizes are 34, so at most 33 bytes go out
// and the 34th stays zero.
void write_text(uint8_t* wire, size_t wire_size, const char* field, size_t field_size) {
    // The wire field keeps room for its terminating zero.
    const size_t limit = field_size < wire_size ? field_size : wire_size - 1;
    std::memcpy(wire, field, strnlen(field, limit));
}

// Little-endian, low byte first, matching the frame layout: 0x1234 goes out as 34 12.
void put_u16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Little-endian over four bytes: 0x11223344 goes out as 44 33 22 11.
void put_u32(uint8_t* out, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint16_t get_u16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

// The inverse of put_u32. With the int32 cast in decoding, an rssi of -60 written as C4 FF FF FF
// comes back as -60.
uint32_t get_u32(const uint8_t* in) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(in[i]) << (8 * i);
    }
    return value;
}

} // namespace

// Each enumerator has its own sentence; a value outside the enum falls through to the generic text
// after the switch.
const char* wifi_frame_error_text(WifiFrameError error) {
    switch (error) {
    case WifiFrameOk:
        return "Wifi frame valid";
    case WifiFrameErrorSize:
        return "Wifi frame of wrong size";
    case WifiFrameErrorType:
        return "Wifi frame of unknown type";
    case WifiFrameErrorStatus:
        return "Wifi frame of unknown status";
    case WifiFrameErrorCount:
        return "Wifi scan count above 28";
    case WifiFrameErrorState:
        return "Wifi backend state unknown";
    }
    return "Wifi frame invalid";
}

// The source is measured only up to size bytes, so a text with no zero in that span is not read
// further; read_text then cuts it to size - 1. With size 34 and a 40-character text, 33 characters
// are kept and the 34th byte is zero.
void wifi_copy_text(char* field, size_t size, const char* text) {
    kivo_check(field != nullptr && text != nullptr && size > 0);
    read_text(field, size, reinterpret_cast<const uint8_t*>(text), strnlen(text, size));
}

void wifi_request_encode(const WifiRequest* request, uint8_t out[WIFI_REQUEST_SIZE]) {
    kivo_check(request != nullptr && out != nullptr);
    // Zeroing the whole frame first supplies the text terminators and the unused bytes. A request
    // other than Connect is just the type byte followed by 99 zeros.
    std::memset(out, 0, WIFI_REQUEST_SIZE);
    out[0] = request->type;
    if (request->type != WifiRequestTypeConnect) {
        return;
    }
    write_text(out + kSsidOffset, WIFI_SSID_SIZE, request->credentials.ssid,
               sizeof(request->credentials.ssid));
    write_text(out + kPassphraseOffset, WIFI_PASSPHRASE_SIZE, request->credentials.passphrase,
               sizeof(request->credentials.passphrase));
    // The mode is copied without a range check; decoding is the step that maps unknown values to
    // WifiSecurityModeUnsupported.
    out[kSecurityOffset] = request->credentials.security_mode;
}

WifiFrameError wifi_request_decode(const uint8_t* data, size_t size, WifiRequest* out) {
    kivo_check(out != nullptr);
    *out = {};
    // *out is zeroed before any check, so every error hands back an all-zero request, and the
    // credentials of requests other than Connect stay zero.
    if (data == nullptr || size != WIFI_REQUEST_SIZE) {
        return WifiFrameErrorSize;
    }
    // Types 0 to 4 are accepted; anything above WifiRequestTypeBackendInfo is rejected before
    // out->type is set.
    if (data[0] > WifiRequestTypeBackendInfo) {
        return WifiFrameErrorType;
    }
    out->type = static_cast<WifiRequestType>(data[0]);
    if (out->type == WifiRequestTypeConnect) {
        read_text(out->credentials.ssid, WIFI_SSID_SIZE, data + kSsidOffset, WIFI_SSID_SIZE);
        read_text(out->credentials.passphrase, WIFI_PASSPHRASE_SIZE, data + kPassphraseOffset,
                  WIFI_PASSPHRASE_SIZE);
        // An out-of-range mode byte, such as 9, is clamped to WifiSecurityModeUnsupported (7)
        // instead of rejecting the frame.
        out->credentials.security_mode = data[kSecurityOffset] > WifiSecurityModeUnsupported
                                             ? WifiSecurityModeUnsupported
                                             : static_cast<WifiSecurityMode>(data[kSecurityOffset]);
    }
    return WifiFrameOk;
}

void wifi_response_encode(const WifiResponse* response, uint8_t out[WIFI_RESPONSE_SIZE]) {
    kivo_check(response != nullptr && out != nullptr);
    // Zeroing first sends bytes 2 and 3, and every body byte the type does not use, as zero.
    std::memset(out, 0, WIFI_RESPONSE_SIZE);
    out[0] = response->type;
    out[1] = response->status;
    uint8_t* body = out + WIFI_RESPONSE_BODY_OFFSET;
    switch (response->type) {
    case WifiRequestTypeInit:
        std::memcpy(body, response->hw_address, sizeof(response->hw_address));
        break;
    case WifiRequestTypeScan: {
        // Clamped to 28, so a larger count overruns neither results nor the 1008 entry bytes. The
        // clamped value is the one written at body offset 1008.
        const size_t count =
            response->count < WIFI_SCAN_RESULTS_MAX ? response->count : WIFI_SCAN_RESULTS_MAX;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* entry = body + i * WIFI_SCAN_RESULT_SIZE;
            write_text(entry, WIFI_SSID_SIZE, response->results[i].ssid, sizeof(response->results[i].ssid));
            entry[WIFI_SSID_SIZE] = response->results[i].security_mode;
            entry[WIFI_SSID_SIZE + 1] = response->results[i].rssi;
        }
        body[WIFI_SCAN_COUNT_OFFSET] = static_cast<uint8_t>(count);
        break;
    }
    case WifiRequestTypeBackendInfo:
        body[0] = response->backend.state;
        std::memcpy(body + 1, response->backend.bssid, sizeof(response->backend.bssid));
        // Body layout: state at 0, bssid at 1 to 6, byte 7 unused, rssi as a little-endian
        // two's-complement int32 at 8 to 11, channel at 12 and 13.
        put_u32(body + 8, static_cast<uint32_t>(response->backend.rssi));
        put_u16(body + 12, response->backend.channel);
        break;
    // Connect and Disconnect responses carry only type and status.
    default:
        break;
    }
}

WifiFrameError wifi_response_decode(const uint8_t* data, size_t size, WifiResponse* out) {
    kivo_check(out != nullptr);
    *out = {};
    // *out is already zero here, so a size error returns an all-zero response.
    if (data == nullptr || size != WIFI_RESPONSE_SIZE) {
        return WifiFrameErrorSize;
    }
    if (data[0] > WifiRequestTypeBackendInfo) {
        return WifiFrameErrorType;
    }
    // Statuses 0 to 7 are known; this check comes before any body is read.
    if (data[1] > WifiStatusAuthenticationFailed) {
        return WifiFrameErrorStatus;
    }
    out->type = static_cast<WifiRequestType>(data[0]);
    out->status = static_cast<WifiStatus>(data[1]);
    const uint8_t* body = data + WIFI_RESPONSE_BODY_OFFSET;
    switch (out->type) {
    case WifiRequestTypeInit:
        // A failed Init leaves hw_address zero.
        if (out->status == WifiStatusOk) {
            std::memcpy(out->hw_address, body, sizeof(out->hw_address));
        }
        break;
    case WifiRequestTypeScan:
        if (out->status != WifiStatusOk) {
            break;
        }
        // The count is checked only for successful scans. Above 28 the whole response is wiped
        // again, so the caller never sees the type or status of a rejected frame.
        if (body[WIFI_SCAN_COUNT_OFFSET] > WIFI_SCAN_RESULTS_MAX) {
            *out = {};
            return WifiFrameErrorCount;
        }
        out->count = body[WIFI_SCAN_COUNT_OFFSET];
        for (size_t i = 0; i < out->count; ++i) {
            const uint8_t* entry = body + i * WIFI_SCAN_RESULT_SIZE;
            read_text(out->results[i].ssid, WIFI_SSID_SIZE, entry, WIFI_SSID_SIZE);
            // The same clamp as for request modes; the rssi byte is taken unchanged.
            out->results[i].security_mode = entry[WIFI_SSID_SIZE] > WifiSecurityModeUnsupported
                                                ? WifiSecurityModeUnsupported
                                                : static_cast<WifiSecurityMode>(entry[WIFI_SSID_SIZE]);
            out->results[i].rssi = entry[WIFI_SSID_SIZE + 1];
        }
        break;
    case WifiRequestTypeBackendInfo:
        // Backend information is decoded whatever its status. A state above 2 wipes the response
        // and reports WifiFrameErrorState.
        if (body[0] > WifiBackendStateReconnecting) {
            *out = {};
            return WifiFrameErrorState;
        }
        out->backend.state = static_cast<WifiBackendState>(body[0]);
        std::memcpy(out->backend.bssid, body + 1, sizeof(out->backend.bssid));
        out->backend.rssi = static_cast<int32_t>(get_u32(body + 8));
        out->backend.channel = get_u16(body + 12);
        break;
    default:
        break;
    }
    return WifiFrameOk;
}

namespace {
// Indexed by WifiSecurityMode value, so the seven words must stay in enum order. The array size is
// WifiSecurityModeUnsupported (7), the one mode without a word.
const char* const kSecurityWords[WifiSecurityModeUnsupported] = {
    "open", "wpa", "wpa2", "wep", "wpa_wpa2_mixed", "wpa3", "wpa3_transition",
};
} // namespace

const char* wifi_security_mode_word(WifiSecurityMode mode) {
    return mode < WifiSecurityModeUnsupported ? kSecurityWords[mode] : nullptr;
}

bool wifi_security_mode_from_word(const char* word, WifiSecurityMode* mode) {
    kivo_check(word != nullptr && mode != nullptr);
    // A linear search over the seven words that returns the first match; "WPA2" and "wpa2" both
    // give WifiSecurityModeWpa2.
    for (uint8_t i = 0; i < WifiSecurityModeUnsupported; ++i) {
        if (strcasecmp(word, kSecurityWords[i]) == 0) {
            *mode = static_cast<WifiSecurityMode>(i);
            return true;
        }
    }
    return false;
}
