// SPDX-License-Identifier: Apache-2.0
#include "device_key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace host {

namespace {

DeviceKeyStore::Key random_key() {
    std::random_device device; // the host's entropy source (getrandom)
    DeviceKeyStore::Key key{};
    // Each 32-bit word fills four key bytes, low byte first. The inner bound stops at the key's
    // end when the size is not a multiple of 4.
    for (size_t i = 0; i < key.size(); i += 4) {
        const uint32_t word = device();
        for (size_t j = 0; j < 4 && i + j < key.size(); ++j) {
            key[i + j] = static_cast<uint8_t>(word >> (8 * j));
        }
    }
    return key;
}

} // namespace

void DeviceKeyStore::attach(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_key.reset();
}

std::optional<DeviceKeyStore::Key> DeviceKeyStore::read() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once a key is held in memory, the file is not read again until attach() clears it.
    if (m_key.has_value()) {
        return m_key;
    }
    if (!m_path.empty()) {
        std::ifstream in(m_path, std::ios::binary);
        Key key{};
        // A file is accepted only when exactly kSize bytes are present. A shorter file fails
        // read() and a longer one fails the end-of-file peek, and either case falls through to a
        // fresh key.
        if (in && in.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size())) &&
            in.peek() == std::char_traits<char>::eof()) {
            m_key = key;
            return m_key;
        }
    }
    const Key key = random_key();
    // If storing fails, nothing is cached. The next read tries again with a different random key.
    if (!store(key)) {
        return std::nullopt;
    }
    m_key = key;
    return m_key;
}

void DeviceKeyStore::set_for_test(const Key& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_key = key;
    (void)store(key);
}

bool DeviceKeyStore::store(const Key& key) const {
    // With no path attached the key lives only in memory, and storing trivially succeeds.
    if (m_path.empty()) {
        return true;
    }
    // Write aside with owner-only rights, then replace: a simulator killed mid-write keeps the old key.
    const std::string temp = m_path + ".tmp";
    // O_TRUNC overwrites a temporary file left by an earlier interrupted write. The owner-only
    // mode applies only when the file is created here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    const ssize_t written = ::write(fd, key.data(), key.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (written != static_cast<ssize_t>(key.size()) || !synced) {
        (void)std::remove(temp.c_str());
        return false;
    }
    // On POSIX, rename() replaces the target in one step, so readers see either the old key file
    // or the new one.
    return std::rename(temp.c_str(), m_path.c_str()) == 0;
}

DeviceKeyStore& device_key_store() {
    static DeviceKeyStore store;
    return store;
}

} // namespace host
