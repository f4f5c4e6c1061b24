// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs the status timer application (or another status application) on virtual time beside live storage,
// power, display, GUI, intercom, audio, status-lights and Matter services, over the panel, charger and sound
// models and the co-processor model's status lights and Matter node. The test plays the input service (key
// events on "input_events") and sees only what the models saw: the decoded panels, the lights' commands, the
// Matter switch and the sound samples played.
//
//   vorn_app_test::run_with_app([](vorn_app_test::Rig& rig) { ... });

#include "input.h"

#include <gui_service_test_fixture.h>
#include <matter_service.h>
#include <status_lights_service.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn_app_test {

struct Rig {
    gui_service_test::Rig& gui;
    coproc::StatusLightsService& lights;
    coproc::MatterService& matter;

    // A whole press as the input service reports it: Press, Short, Release.
    void click(InputKey key);
    // Advances virtual time.
    void wait_ms(uint32_t ms);
    // Polls once per tick for up to `timeout` ticks.
    bool wait_until(const std::function<bool()>& done, uint32_t timeout = 3000);
    // Samples other than silence played since the start of the run (the sounds are short test tones).
    size_t played_samples();
};

struct Options {
    // /data/settings.json of the application before boot (none: no file).
    std::optional<std::string> settings;
    // The application to run: the status timer by default; the custom status application uses the same rig.
    int32_t (*entry)(void*) = nullptr;
    const char* appid = "vorn";
    // Records the application holds but never uses in these tests, made to stand for their services.
    std::vector<const char*> stand_in_records;
};

// Starts the application after the services and stops it (as the loader does, with the exit signal) after
// the body.
void run_with_app(const std::function<void(Rig& rig)>& body, const Options& options = {});

// The settings file after the last run (empty when missing).
std::string stored_settings();

} // namespace vorn_app_test
