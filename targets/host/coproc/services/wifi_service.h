// SPDX-License-Identifier: Apache-2.0
#pragma once

// Channel 1: the co-processor's Wi-Fi station among simulated access points. Requests from the device are
// 100 bytes (type, ssid[34], passphrase[64], security); answers and events are 1016 bytes (type, status,
// two unused bytes, a 1012-byte body).
//
//   0 init         answered with the station's MAC address
//   1 scan         answered with up to 28 access points, strongest first, and their count at body 1008
//   2 connect      answered with 0 ok, 3 already connected, 6 not found, 7 authentication failed (wrong
//                  security or passphrase) or 2 timeout (a signal below -90 dBm never completes the
//                  handshake); on success a backend report "connected" follows
//   3 disconnect   answered with 0 ok or 4 already disconnected
//   4 backend info sent by the station: state (0 disconnected, 1 connected, 2 reconnecting), bssid, rssi,
//                  channel
//
// The access points are read from the file "wifi_access_points" in the given folder, written with a
// default set when missing: one line each, fields separated by tabs (ssid, security word as in the device's
// settings file, passphrase, rssi in dBm, channel); lines starting with '#' are comments. The simulator
// plays the air around the station: lose_link() and restore_link() report a reconnection, end_link() gives
// up; set_access_point_on() switches one access point off and on. Frames of another size or type are logged
// and dropped; with set_silent(true) the station takes requests but never answers.

#include "coproc_channel.h"
#include "service_log.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace coproc {

class WifiService final : public ChannelService {
  public:
    static constexpr uint8_t kChannel = 1;
    static constexpr size_t kRequestSize = 100;
    static constexpr size_t kResponseSize = 1016;
    static constexpr size_t kMaxResults = 28;
    static constexpr int kWeakestJoinable = -90; // dBm
    static constexpr const char* kAccessPointsFile = "wifi_access_points";
    static constexpr std::array<uint8_t, 6> kMacAddress = {0x02, 0x56, 0x4f, 0x52, 0x4e, 0x01};

    enum class Status : uint8_t {
        Ok = 0,
        Timeout = 2,
        AlreadyConnected = 3,
        AlreadyDisconnected = 4,
        NotFound = 6,
        AuthenticationFailed = 7,
    };
    enum class Backend : uint8_t { Disconnected = 0, Connected = 1, Reconnecting = 2 };

    struct AccessPoint {
        std::string ssid;
        uint8_t security; // 0 open .. 6 wpa3 transition
        std::string passphrase;
        int rssi; // dBm
        uint16_t channel;
        bool on = true;
    };

    explicit WifiService(std::filesystem::path folder, LogFn log = log_to_stderr);

    uint8_t channel() const override { return kChannel; }
    void on_frame(const uint8_t* data, size_t size) override;
    void on_sync() override;

    std::vector<AccessPoint> access_points() const;
    // False when no access point has that SSID. Switching off the joined one reports a reconnection.
    bool set_access_point_on(const std::string& ssid, bool on);
    void set_silent(bool silent);
    // The joined network's signal comes and goes: a report "reconnecting", then "connected". False when
    // no network is joined (or the report could not be sent).
    bool lose_link();
    bool restore_link();
    // The station gives up the network it lost: a report "disconnected".
    bool end_link();

    std::optional<std::string> joined() const; // the SSID, while connected or reconnecting
    size_t request_count(uint8_t type) const;
    size_t rejected_count() const;

    // The 6-byte BSSID the model gives an access point.
    static std::array<uint8_t, 6> bssid_of(const std::string& ssid);

  private:
    void load();
    void reject(const std::string& why);
    bool answer(uint8_t type, Status status, const uint8_t* body = nullptr, size_t size = 0);
    bool report(Backend state); // with the lock not held
    void connect(const uint8_t* request);

    std::filesystem::path m_folder;
    LogFn m_log;
    mutable std::mutex m_mutex;
    std::vector<AccessPoint> m_points;
    std::optional<size_t> m_joined; // index into m_points
    Backend m_backend = Backend::Disconnected;
    bool m_silent = false;
    std::array<size_t, 5> m_requests{};
    size_t m_rejected = 0;
};

} // namespace coproc
