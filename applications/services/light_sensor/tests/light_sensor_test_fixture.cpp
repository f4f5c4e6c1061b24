// SPDX-License-Identifier: Apache-2.0
#include "light_sensor_test_fixture.h"

#include "applications_entries.h"

#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

namespace light_sensor_test {

namespace {

// Stack size given to the service thread; on_event below also runs on it, since subscribers'
// callbacks run in the service's thread.
constexpr uint32_t kServiceStack = 1024;

// Runs in the service thread. The mutex guards received against Rig::events on the test thread,
// and each event gets its delivery tick so tests can check the one-second spacing.
void on_event(const void* message, void* context) {
    auto* rig = static_cast<Rig*>(context);
    const auto* event = static_cast<const LightSensorEvent*>(message);
    std::lock_guard lock(rig->mutex);
    rig->received.push_back({event->light_level, kivo_get_tick()});
}

} // namespace

// Returns a copy made under the lock, so the caller can iterate while new events keep arriving.
std::vector<ReceivedEvent> Rig::events() {
    std::lock_guard lock(mutex);
    return received;
}

std::vector<uint8_t> levels(const std::vector<ReceivedEvent>& events) {
    std::vector<uint8_t> out;
    for (const ReceivedEvent& event : events) {
        out.push_back(event.light_level);
    }
    return out;
}

void run_with_sensor(const std::function<void(Rig& rig)>& body, const SensorOptions& options) {
    host::Bh1730Sensor& sensor = host::light_sensor();
    sensor.reset();
    sensor.set_present(options.present);
    sensor.set_lux(options.lux);
    host::attach_light_sensor(true);
    host_test::run_device(
        [&] {
            // static, so the record's address stays valid for as long as "power" is registered.
            static int power_stand_in = 0;
            kivo_record_create("power", &power_stand_in);
            KivoThread* thread =
                kivo_thread_alloc_service("LightSensorSrv", kServiceStack, light_sensor_srv, nullptr);
            kivo_thread_set_appid(thread, "light_sensor");
            kivo_thread_start(thread);

            auto* hub = static_cast<KivoPubSub*>(kivo_record_open(RECORD_LIGHT_SENSOR_EVENTS));
            // start_tick is taken before subscribing; tests measure event times from it.
            Rig rig{sensor, kivo_get_tick(), {}, {}};
            KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(hub, on_event, &rig);
            // Let the service finish its start (the sensor's initialisation) before the body asks it
            // anything.
            kivo_delay_ms(10);
            body(rig);
            // Unsubscribes before rig, which lives on this stack, goes out of scope, because
            // on_event writes into it.
            kivo_pubsub_unsubscribe(hub, subscription);
            kivo_record_close(RECORD_LIGHT_SENSOR_EVENTS);
        },
        options.device);
    host::attach_light_sensor(false);
}

} // namespace light_sensor_test
