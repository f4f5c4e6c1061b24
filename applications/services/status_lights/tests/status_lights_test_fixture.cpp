// SPDX-License-Identifier: Apache-2.0
#include "status_lights_test_fixture.h"

#include "applications_entries.h"
#include "light_sensor.h"
#include "storage_posix.h"

#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <coprocessor.h>
#include <host_card.h>
#include <intercom_test_fixture.h>
#include <storage_test_fixture.h>

#include <gtest/gtest.h>

namespace status_lights_test {

namespace {

constexpr uint32_t kStorageStack = 8192;
constexpr uint32_t kLightsStack = 1024;

std::string config_path() {
    return storage_test::volume_dir("ext") + "/apps_data/status_lights/config.json";
}

} // namespace

// The copy is stored under the lock, while the model is fed outside it, so the lock is not held
// during decoding.
void LightsChannel::on_frame(const uint8_t* data, size_t size) {
    {
        std::lock_guard lock(m_mutex);
        m_payloads.emplace_back(data, data + size);
    }
    model.on_frame(data, size);
}

// Returns a copy, so the caller can read it while frames keep arriving.
std::vector<std::vector<uint8_t>> LightsChannel::payloads() {
    std::lock_guard lock(m_mutex);
    return m_payloads;
}

size_t LightsChannel::count() {
    std::lock_guard lock(m_mutex);
    return m_payloads.size();
}

void Rig::publish_level(uint8_t level) {
    LightSensorEvent event = {};
    event.type = LightSensorEventTypeLightLevelChanged;
    event.light_level = level;
    kivo_pubsub_publish(light_events, &event);
}

// Counts every payload on the channel, not only brightness commands.
bool Rig::wait_for_commands(size_t count, uint32_t timeout) {
    return intercom_test::wait_until([&] { return coproc.count() >= count; }, timeout);
}

// Filters the model's decoded history, so preset commands are skipped.
std::vector<float> Rig::brightnesses() {
    std::vector<float> out;
    for (const coproc::LightCommand& command : coproc.model.history()) {
        if (command.id == coproc::LightCommand::Id::SetBrightness) {
            out.push_back(command.brightness);
        }
    }
    return out;
}

void run_with_lights(const std::function<void(Rig& rig)>& body, const LightsOptions& options) {
    host::CardSettings card;
    // A fresh state directory for each run keeps settings files from carrying over between runs.
    card.state_dir = storage_test::next_state_dir();
    host::card_configure(card);
    // The settings file is written before the services start, so the service reads it at boot.
    if (options.config.has_value()) {
        storage_test::write_host_file(config_path(), *options.config);
    }
    storage_posix_reset();

    LightsChannel channel;
    intercom_test::LinkOptions link_options;
    link_options.device = options.device;
    link_options.prepare = [&](coproc::Coprocessor& model) { model.add_service(&channel); };
    intercom_test::run_with_link(
        [&](intercom_test::Link& link) {
            // Services start only once the link is ready, because the boot brightness command goes
            // straight out on it.
            ASSERT_TRUE(intercom_test::wait_ready(link));
            host_test::start_service("StorageSrv", "storage", kStorageStack, storage_srv);
            // The pubsub record is created before StatusLightsSrv starts, because the service
            // opens it during start-up.
            KivoPubSub* light_events = kivo_pubsub_alloc();
            kivo_record_create(RECORD_LIGHT_SENSOR_EVENTS, light_events);
            host_test::start_service("StatusLightsSrv", "status_lights", kLightsStack, status_lights_srv);

            auto* lights = static_cast<StatusLights*>(kivo_record_open(RECORD_STATUS_LIGHTS));
            Rig rig{lights, light_events, channel};
            body(rig);
            // The record is closed only after the body returns, so the body can use rig.lights
            // throughout.
            kivo_record_close(RECORD_STATUS_LIGHTS);
        },
        link_options);
}

std::string stored_config() {
    return storage_test::read_host_file(config_path());
}

} // namespace status_lights_test
