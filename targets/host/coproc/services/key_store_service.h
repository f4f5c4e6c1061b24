// SPDX-License-Identifier: Apache-2.0
#pragma once

// Channel 7: the co-processor's key store for the device's cloud TLS identity. It holds one P-256 private
// key and two certificates: slot 1, the device's certificate for that key (first in the chain), and slot 0,
// the small CA that issued it. Requests and answers share one little-endian layout:
//
//   bytes 0..3   type: 0 sign request, 1 sign response, 2 certificate request, 3 certificate response,
//                0xFFFFFFFF error
//   bytes 4..7   data_size (at most 800)
//   byte 8       key_slot
//   bytes 9..11  unused (zero)
//   bytes 12..   data_size bytes of data
//
// A sign request for slot 1 is answered with the DER ECDSA signature over SHA-256 of its data; a
// certificate request (no data) for slot 0 or 1 with that certificate in DER. Anything else - a request of
// the wrong size, another type, slot or data size, or a store that could not be opened - gets an error
// answer: type 0xFFFFFFFF, no data, the request's slot.
//
// The key and certificates are made on first use in the given folder ("slot1_key.pem", "slot1_cert.pem",
// "slot0_cert.pem"; the key file readable by its owner only) and reused after. A set that does not load or
// does not fit together is replaced by a new one. The key itself is never logged.

#include "coproc_channel.h"
#include "service_log.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace coproc {

class KeyStoreService final : public ChannelService {
  public:
    static constexpr uint8_t kChannel = 7;
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kMaxData = 800;
    static constexpr uint8_t kDeviceSlot = 1; // the slot whose key signs
    static constexpr uint8_t kCaSlot = 0;
    static constexpr const char* kKeyFile = "slot1_key.pem";
    static constexpr const char* kDeviceCertFile = "slot1_cert.pem";
    static constexpr const char* kCaCertFile =
        "slot0_cert.pem"; // what a broker trusts for client certificates

    enum class Type : uint32_t {
        SignRequest = 0,
        SignResponse = 1,
        CertRequest = 2,
        CertResponse = 3,
        Error = 0xFFFFFFFF,
    };

    // common_name: the subject of the device certificate.
    explicit KeyStoreService(std::filesystem::path folder, std::string common_name = "vornbar-simulator",
                             LogFn log = log_to_stderr);
    ~KeyStoreService() override;
    KeyStoreService(const KeyStoreService&) = delete;
    KeyStoreService& operator=(const KeyStoreService&) = delete;

    // Loads the key and certificates from the folder, or makes and stores new ones. Call before the link
    // runs; false (with a log line) when the folder cannot be used, and every request then gets an error.
    bool open();

    uint8_t channel() const override { return kChannel; }
    void on_frame(const uint8_t* data, size_t size) override;

  private:
    struct Keys;

    bool load();
    bool create();
    std::vector<uint8_t> answer(const uint8_t* data, size_t size);
    std::vector<uint8_t> refuse(uint8_t slot, const std::string& why);

    std::filesystem::path m_folder;
    std::string m_common_name;
    LogFn m_log;
    std::mutex m_mutex;
    std::unique_ptr<Keys> m_keys; // OpenSSL objects stay out of this header; none until open() succeeds
};

} // namespace coproc
