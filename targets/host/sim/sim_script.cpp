// SPDX-License-Identifier: Apache-2.0
#include "sim_script.h"

#include <kern/kern.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace sim {

namespace {

// Ten years of milliseconds: far beyond any run, as --run-for allows.
constexpr double kMaxSeconds = 10.0 * 365 * 24 * 3600;

std::string line_error(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// The player: one host thread that waits for the alarm of the next step, plays every step that is due and
// sets the alarm of the one after.
struct Player {
    std::vector<ScriptStep> steps;
    size_t next = 0;
    coproc::KeysService* keys = nullptr;
    coproc::KeyDecoder decoder;
    std::mutex lock;
    std::condition_variable wake;
    bool due = false;

    void arm() {
        if (next < steps.size()) {
            (void)kern::alarm_at(steps[next].at_ms, 0, "SimScript", on_alarm, this);
        }
    }

    // In the alarm's interrupt context: the player counts as busy from here until its keys are played, so
    // virtual time waits for them.
    static void on_alarm(void* arg) {
        auto* player = static_cast<Player*>(arg);
        kern::host_busy_begin();
        const std::lock_guard guard(player->lock);
        player->due = true;
        player->wake.notify_one();
    }

    void run() {
        for (;;) {
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [this] { return due; });
                due = false;
            }
            const uint64_t now = kern::tick_count64();
            while (next < steps.size() && steps[next].at_ms <= now) {
                for (const char key : steps[next].keys) {
                    for (const coproc::KeyAction& action : decoder.feed(static_cast<uint8_t>(key))) {
                        // A key played while the link is down is lost, as a typed one is.
                        (void)coproc::apply_key_action(*keys, action);
                    }
                }
                ++next;
            }
            const bool done = next >= steps.size();
            arm();
            kern::host_busy_end();
            if (done) {
                return;
            }
        }
    }
};

} // namespace

bool parse_script(std::istream& input, std::vector<ScriptStep>* steps, std::string* error) {
    steps->clear();
    std::vector<ScriptStep> parsed;
    uint64_t last_ms = 0;
    std::string text;
    int number = 0;
    while (std::getline(input, text)) {
        ++number;
        const size_t comment = text.find('#');
        if (comment != std::string::npos) {
            text.resize(comment);
        }
        const size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string::npos) {
            continue;
        }
        const size_t end = text.find_first_of(" \t\r", start);
        const std::string when =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool relative = when[0] == '+';
        const char* digits = when.c_str() + (relative ? 1 : 0);
        char* stop = nullptr;
        const double seconds = std::strtod(digits, &stop);
        // Only plain decimal numbers: strtod would also take "inf", "nan" and hexadecimal.
        const bool plain = std::strspn(digits, "0123456789.") == std::strlen(digits);
        if (*digits == '\0' || !plain || *stop != '\0' || !(seconds >= 0.0 && seconds <= kMaxSeconds)) {
            *error = line_error(number, "bad time '" + when + "' (seconds since power-on, or +seconds)");
            return false;
        }
        const auto ms = static_cast<uint64_t>(std::llround(seconds * 1000.0));
        const uint64_t at_ms = relative ? last_ms + ms : ms;
        if (at_ms < last_ms) {
            *error = line_error(number, "time '" + when + "' is before the line before");
            return false;
        }
        ScriptStep step{at_ms, {}, number};
        for (size_t i = end == std::string::npos ? text.size() : end; i < text.size(); ++i) {
            const char key = text[i];
            if (key == ' ' || key == '\t' || key == '\r') {
                continue;
            }
            if (std::strchr(kScriptKeys, key) == nullptr || key == '\0') {
                *error = line_error(number, std::string("unknown key '") + key + "'");
                return false;
            }
            step.keys.push_back(key);
        }
        if (step.keys.empty()) {
            *error = line_error(number, "no keys after the time");
            return false;
        }
        last_ms = at_ms;
        parsed.push_back(std::move(step));
    }
    *steps = std::move(parsed);
    return true;
}

void script_start(std::vector<ScriptStep> steps, coproc::KeysService& keys,
                  coproc::KeyDecoder::ExtraKeys extra) {
    if (steps.empty()) {
        return;
    }
    static Player player;
    player.steps = std::move(steps);
    player.keys = &keys;
    player.decoder.set_extra_keys(std::move(extra));
    std::thread(&Player::run, &player).detach();
    player.arm();
}

} // namespace sim
