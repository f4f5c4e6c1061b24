// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a service hands to the link, kept for the test to read: one entry per send() call.

#include "coproc_channel.h"
#include "service_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace coproc_test {

struct Sent {
    uint8_t channel;
    std::vector<uint8_t> data;
};

class Capture {
  public:
    coproc::SendFn fn() {
        return [this](uint8_t channel, const uint8_t* data, size_t size) {
            std::lock_guard lock(m_mutex);
            if (!m_accept) {
                return false;
            }
            m_sent.push_back({channel, std::vector<uint8_t>(data, data + size)});
            m_changed.notify_all();
            return true;
        };
    }

    void refuse() {
        std::lock_guard lock(m_mutex);
        m_accept = false;
    }

    std::vector<Sent> sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

    std::vector<Sent> take() {
        std::lock_guard lock(m_mutex);
        std::vector<Sent> sent;
        sent.swap(m_sent);
        return sent;
    }

    // For services that send from a thread of their own; the limit only guards against a hung test.
    bool wait_for(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_sent.size() >= count; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Sent> m_sent;
    bool m_accept = true;
};

class LogCapture {
  public:
    coproc::LogFn fn() {
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string all() {
        std::string text;
        for (const std::string& line : lines()) {
            text += line + "\n";
        }
        return text;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace coproc_test
