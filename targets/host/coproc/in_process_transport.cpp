// SPDX-License-Identifier: Apache-2.0
// The co-processor model's transport over the simulated board's wires, in the simulator's process. The
// model's thread is a host thread: it counts as busy for the virtual clock only between a wake-up and its
// next wait (host::ModelWaker), and its timed wake-ups are kernel alarms, so virtual time stops while it
// has work and moves on to its deadlines like any other.

#include "transport.h"

#include "intercom_wires.h"
#include "model_waker.h"

#include <kern/kern.h>

#include <map>
#include <mutex>
#include <set>

namespace coproc {

namespace {

constexpr uint32_t kAlarmIrq = 0;

// Alarms carry a key, not a pointer: one may fire after its transport is gone.
std::mutex g_alarm_mutex;
std::map<uintptr_t, std::weak_ptr<host::ModelWaker>> g_alarm_wakers;
uintptr_t g_next_alarm_key = 1;

void alarm_fired(void* arg) {
    std::shared_ptr<host::ModelWaker> waker;
    {
        std::lock_guard lock(g_alarm_mutex);
        const auto it = g_alarm_wakers.find(reinterpret_cast<uintptr_t>(arg));
        if (it == g_alarm_wakers.end()) {
            return;
        }
        waker = it->second.lock();
        g_alarm_wakers.erase(it);
    }
    if (waker) {
        waker->notify();
    }
}

class InProcessTransport final : public Transport {
  public:
    InProcessTransport() : m_wires(host::intercom_wires()), m_waker(std::make_shared<host::ModelWaker>()) {
        m_wires.usart1.peer_reset();
        m_wires.usart1.peer_attach(m_waker);
        m_wires.sync_line.peer_attach(m_waker);
        m_wires.reset.peer_attach(m_waker);
    }

    ~InProcessTransport() override {
        m_wires.usart1.peer_detach();
        m_wires.sync_line.peer_detach();
        m_wires.reset.peer_detach();
        {
            std::lock_guard lock(g_alarm_mutex);
            for (const uintptr_t key : m_alarm_keys) {
                g_alarm_wakers.erase(key);
            }
        }
        m_waker->close();
        m_waker->release();
    }

    size_t receive(uint8_t* data, size_t size) override { return m_wires.usart1.peer_receive(data, size); }
    size_t send(const uint8_t* data, size_t size) override { return m_wires.usart1.peer_send(data, size); }
    void set_sync_line(bool pull_low) override { m_wires.sync_line.peer_pull(pull_low); }

    Signals take_signals() override {
        Signals signals;
        signals.device_sync_requests = m_wires.sync_line.peer_take_device_falls();
        const host::ResetLine::Pulses pulses = m_wires.reset.peer_take();
        signals.resets = pulses.count;
        signals.boot_loader = pulses.boot_loader;
        return signals;
    }

    uint64_t now() override { return kern::tick_count64(); }

    void wake_at(uint64_t tick) override {
        // One alarm per tick is enough; ticks already past are forgotten.
        const uint64_t now_tick = now();
        m_scheduled.erase(m_scheduled.begin(), m_scheduled.lower_bound(now_tick));
        if (!m_scheduled.insert(tick).second) {
            return;
        }
        uintptr_t key = 0;
        {
            std::lock_guard lock(g_alarm_mutex);
            key = g_next_alarm_key++;
            g_alarm_wakers.emplace(key, m_waker);
            // Keys of fired alarms are gone from the registry already; erasing them again is harmless.
            m_alarm_keys.insert(key);
        }
        kern::alarm_at(tick, kAlarmIrq, "CoprocTimer", alarm_fired, reinterpret_cast<void*>(key));
    }

    bool wait() override { return m_waker->wait(); }
    void wake() override { m_waker->notify(); }
    void close() override { m_waker->close(); }

  private:
    host::IntercomWires& m_wires;
    std::shared_ptr<host::ModelWaker> m_waker;
    std::set<uint64_t> m_scheduled;   // model thread only
    std::set<uintptr_t> m_alarm_keys; // model thread only (and the destructor)
};

} // namespace

std::unique_ptr<Transport> make_in_process_transport() {
    return std::make_unique<InProcessTransport>();
}

} // namespace coproc
