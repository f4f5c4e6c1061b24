// SPDX-License-Identifier: Apache-2.0
#include "wifi_service.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <system_error>

namespace coproc {

namespace {

constexpr size_t kSsidField = 34;
constexpr size_t kPassphraseField = 64;
constexpr size_t kBodyOffset = 4;
constexpr size_t kCountOffset = 1008;

constexpr const char* kSecurityWords[] = {"open",           "wpa",  "wpa2",           "wep",
                                          "wpa_wpa2_mixed", "wpa3", "wpa3_transition"};

constexpr const char* kDefaultAccessPoints = "# ssid\tsecurity\tpassphrase\trssi (dBm)\tchannel\n"
                                             "Studio\twpa2\tquiet-hours-42\t-48\t6\n"
                                             "Guest\topen\t\t-67\t11\n"
                                             "Workshop\twpa3\tsolder and coffee\t-74\t1\n"
                                             "Attic\twpa2\tfar-away\t-93\t13\n";

// Copies at most `size` bytes and stops at the first zero byte. A field with no zero byte gives
// all `size` bytes: a 34-byte SSID comes back 34 characters long, and so never equals a loaded
// SSID, which is at most 33.
std::string text_field(const uint8_t* wire, size_t size) {
    size_t length = 0;
    while (length < size && wire[length] != 0) {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(wire), length);
}

// Takes exactly five tab-separated fields. An empty passphrase between two tabs, as in the Guest
// line, still counts as a field.
std::optional<WifiService::AccessPoint> parse_line(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    // An SSID of 1 to 33 characters and a passphrase of at most 63 leave room for a terminating
    // zero in their wire fields.
    if (fields.size() != 5 || fields[0].empty() || fields[0].size() >= kSsidField ||
        fields[2].size() >= kPassphraseField) {
        return std::nullopt;
    }
    WifiService::AccessPoint point;
    point.ssid = fields[0];
    point.passphrase = fields[2];
    // The match ignores case, and the word's position in kSecurityWords becomes the security code:
    // "WPA3" gives 5.
    const auto word = std::find_if(std::begin(kSecurityWords), std::end(kSecurityWords),
                                   [&](const char* w) { return strcasecmp(w, fields[1].c_str()) == 0; });
    if (word == std::end(kSecurityWords)) {
        return std::nullopt;
    }
    point.security = static_cast<uint8_t>(word - std::begin(kSecurityWords));
    // std::stoi throws on text with no leading number or out of int range. Both throws turn into a
    // skipped line.
    try {
        point.rssi = std::stoi(fields[3]);
        const int channel = std::stoi(fields[4]);
        // The line is kept only if the RSSI is within -127..0 dBm and the channel within 1..196.
        if (point.rssi > 0 || point.rssi < -127 || channel < 1 || channel > 196) {
            return std::nullopt;
        }
        point.channel = static_cast<uint16_t>(channel);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return point;
}

} // namespace

WifiService::WifiService(std::filesystem::path folder, LogFn log)
    : m_folder(std::move(folder)), m_log(std::move(log)) {
    load();
}

// When the file is missing, creates the folder and writes the default set. Errors there are not
// checked: an unreadable or empty file gives empty text, and the built-in defaults are used
// without being written.
void WifiService::load() {
    const auto path = m_folder / kAccessPointsFile;
    if (!std::filesystem::exists(path)) {
        std::error_code error;
        std::filesystem::create_directories(m_folder, error);
        std::ofstream(path) << kDefaultAccessPoints;
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        text = kDefaultAccessPoints;
    }
    std::stringstream lines(text);
    std::string line;
    // Counts every line, including comments and blanks, so the log names the line as it stands in
    // the file.
    size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (auto point = parse_line(line)) {
            m_points.push_back(*point);
        } else if (m_log) {
            m_log("wifi: " + path.string() + ":" + std::to_string(number) + ": line skipped");
        }
    }
}

// Forgets the joined network and the backend state without sending a report.
void WifiService::on_sync() {
    std::lock_guard lock(m_mutex);
    m_joined.reset();
    m_backend = Backend::Disconnected;
}

void WifiService::on_frame(const uint8_t* data, size_t size) {
    // A frame of the wrong size or type is counted only in m_rejected, never in m_requests.
    if (size != kRequestSize) {
        reject("a " + std::to_string(size) + "-byte frame");
        return;
    }
    const uint8_t type = data[0];
    if (type > 4) {
        reject("a request of type " + std::to_string(type));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_requests[type];
        // When silent, the request is counted but nothing else happens. A connect or disconnect
        // then leaves the joined state as it was.
        if (m_silent) {
            return;
        }
    }
    switch (type) {
    case 0:
        (void)answer(type, Status::Ok, kMacAddress.data(), kMacAddress.size());
        break;
    case 1: {
        // Copies the switched-on points under the lock and sorts the copy after releasing it.
        // stable_sort keeps file order among equal RSSIs.
        std::vector<AccessPoint> visible;
        {
            std::lock_guard lock(m_mutex);
            std::copy_if(m_points.begin(), m_points.end(), std::back_inserter(visible),
                         [](const AccessPoint& p) { return p.on; });
        }
        std::stable_sort(visible.begin(), visible.end(),
                         [](const AccessPoint& a, const AccessPoint& b) { return a.rssi > b.rssi; });
        std::array<uint8_t, kResponseSize - kBodyOffset> body{};
        const size_t count = std::min(visible.size(), kMaxResults);
        for (size_t i = 0; i < count; ++i) {
            // Each entry takes 36 bytes: 34 for the SSID, then security, then RSSI. The SSID is at
            // most 33 bytes and the body starts zeroed, so it stays terminated.
            uint8_t* entry = body.data() + i * 36;
            std::memcpy(entry, visible[i].ssid.data(), visible[i].ssid.size());
            entry[34] = visible[i].security;
            // With a reading of -48 dBm, the byte sent is 208.
            entry[35] = static_cast<uint8_t>(visible[i].rssi); // the radio's unsigned reading
        }
        // 28 entries × 36 bytes end at byte 1008, where the count goes.
        body[kCountOffset] = static_cast<uint8_t>(count);
        (void)answer(type, Status::Ok, body.data(), body.size());
        break;
    }
    case 2:
        connect(data);
        break;
    case 3: {
        bool was_joined = false;
        {
            std::lock_guard lock(m_mutex);
            was_joined = m_joined.has_value();
            m_joined.reset();
            m_backend = Backend::Disconnected;
        }
        (void)answer(type, was_joined ? Status::Ok : Status::AlreadyDisconnected);
        break;
    }
    default:
        // A type-4 frame has already been counted in m_requests above, and reject() counts it
        // again as rejected.
        reject("a backend information request"); // the station reports it on its own
        break;
    }
}

// The request holds the type at byte 0, the SSID at 1..34, the passphrase at 35..98 and the
// security code at byte 99.
void WifiService::connect(const uint8_t* request) {
    const std::string ssid = text_field(request + 1, kSsidField);
    const std::string passphrase = text_field(request + 1 + kSsidField, kPassphraseField);
    const uint8_t security = request[kRequestSize - 1];
    Status status = Status::Ok;
    {
        std::lock_guard lock(m_mutex);
        // Only switched-on points match. With duplicate SSIDs, the first one in file order wins.
        const auto point = std::find_if(m_points.begin(), m_points.end(),
                                        [&](const AccessPoint& p) { return p.on && p.ssid == ssid; });
        // The order of checks picks the status. A second connect gets AlreadyConnected even for an
        // unknown SSID. The default Attic point at -93 dBm gets Timeout before its passphrase is
        // looked at.
        if (m_joined) {
            status = Status::AlreadyConnected;
        } else if (point == m_points.end()) {
            status = Status::NotFound;
        } else if (point->rssi < kWeakestJoinable) {
            status = Status::Timeout;
        } else if (security != point->security || (point->security != 0 && passphrase != point->passphrase)) {
            status = Status::AuthenticationFailed;
        } else {
            m_joined = static_cast<size_t>(point - m_points.begin());
            m_backend = Backend::Connected;
        }
    }
    if (m_log && status != Status::Ok) {
        m_log("wifi: joining \"" + ssid + "\" failed with status " +
              std::to_string(static_cast<int>(status)));
    }
    // The "connected" report follows only when the answer itself went out.
    if (answer(2, status) && status == Status::Ok) {
        (void)report(Backend::Connected);
    }
}

// The frame starts zeroed, so bytes 2 and 3 and any body tail stay 0. A body longer than 1012
// bytes is cut off.
bool WifiService::answer(uint8_t type, Status status, const uint8_t* body, size_t size) {
    std::array<uint8_t, kResponseSize> frame{};
    frame[0] = type;
    frame[1] = static_cast<uint8_t>(status);
    if (body != nullptr) {
        std::memcpy(frame.data() + kBodyOffset, body, std::min(size, kResponseSize - kBodyOffset));
    }
    return send(frame.data(), frame.size());
}

// Lays out the body as the state in byte 0, the BSSID in bytes 1..6, byte 7 zero, the RSSI as a
// little-endian 32-bit value in bytes 8..11 and the channel in bytes 12..13. Without a joined
// network, only the state is filled in.
bool WifiService::report(Backend state) {
    std::array<uint8_t, 14> body{};
    body[0] = static_cast<uint8_t>(state);
    {
        std::lock_guard lock(m_mutex);
        if (m_joined) {
            const AccessPoint& point = m_points[*m_joined];
            const auto bssid = bssid_of(point.ssid);
            std::memcpy(&body[1], bssid.data(), bssid.size());
            // -48 dBm becomes 0xFFFFFFD0 and is sent as D0 FF FF FF.
            const auto rssi = static_cast<uint32_t>(static_cast<int32_t>(point.rssi));
            for (size_t i = 0; i < 4; ++i) {
                body[8 + i] = static_cast<uint8_t>(rssi >> (8 * i));
            }
            body[12] = static_cast<uint8_t>(point.channel);
            body[13] = static_cast<uint8_t>(point.channel >> 8);
        }
    }
    return answer(4, Status::Ok, body.data(), body.size());
}

bool WifiService::lose_link() {
    {
        std::lock_guard lock(m_mutex);
        // Only a Connected link can be lost, so a second call while Reconnecting returns false.
        if (!m_joined || m_backend != Backend::Connected) {
            return false;
        }
        m_backend = Backend::Reconnecting;
    }
    return report(Backend::Reconnecting);
}

bool WifiService::restore_link() {
    {
        std::lock_guard lock(m_mutex);
        // The link comes back only while the joined point is switched on; otherwise it stays
        // Reconnecting.
        if (!m_joined || m_backend != Backend::Reconnecting || !m_points[*m_joined].on) {
            return false;
        }
        m_backend = Backend::Connected;
    }
    return report(Backend::Connected);
}

// Works from Connected or Reconnecting. The report is sent while m_joined is still set, so it
// carries the BSSID, RSSI and channel, and m_joined is cleared only afterwards.
bool WifiService::end_link() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_joined) {
            return false;
        }
        m_backend = Backend::Disconnected;
    }
    const bool sent = report(Backend::Disconnected);
    std::lock_guard lock(m_mutex);
    m_joined.reset();
    return sent;
}

bool WifiService::set_access_point_on(const std::string& ssid, bool on) {
    bool joined_lost = false;
    {
        std::lock_guard lock(m_mutex);
        const auto point = std::find_if(m_points.begin(), m_points.end(),
                                        [&](const AccessPoint& p) { return p.ssid == ssid; });
        if (point == m_points.end()) {
            return false;
        }
        point->on = on;
        // Comparing the optional with an index is false when nothing is joined. Switching a point
        // back on does not restore the link; that takes restore_link().
        joined_lost = !on && m_joined == static_cast<size_t>(point - m_points.begin());
    }
    // lose_link() takes m_mutex itself, so it is called only after the lock above has been
    // released.
    if (joined_lost) {
        (void)lose_link();
    }
    return true;
}

void WifiService::set_silent(bool silent) {
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

std::vector<WifiService::AccessPoint> WifiService::access_points() const {
    std::lock_guard lock(m_mutex);
    return m_points;
}

std::optional<std::string> WifiService::joined() const {
    std::lock_guard lock(m_mutex);
    if (!m_joined) {
        return std::nullopt;
    }
    return m_points[*m_joined].ssid;
}

size_t WifiService::request_count(uint8_t type) const {
    std::lock_guard lock(m_mutex);
    // Types 5 and above were never counted, so they read as 0.
    return type < m_requests.size() ? m_requests[type] : 0;
}

size_t WifiService::rejected_count() const {
    std::lock_guard lock(m_mutex);
    return m_rejected;
}

std::array<uint8_t, 6> WifiService::bssid_of(const std::string& ssid) {
    // Locally administered, stable per SSID.
    uint32_t hash = 2166136261U;
    for (const char c : ssid) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
    }
    return {0x06,
            0x00,
            static_cast<uint8_t>(hash >> 24),
            static_cast<uint8_t>(hash >> 16),
            static_cast<uint8_t>(hash >> 8),
            static_cast<uint8_t>(hash)};
}

void WifiService::reject(const std::string& why) {
    {
        std::lock_guard lock(m_mutex);
        // The counter is updated under the lock, but the log call runs outside it.
        ++m_rejected;
    }
    if (m_log) {
        m_log("wifi: dropped " + why + " from the device");
    }
}

} // namespace coproc
