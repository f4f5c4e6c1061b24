// SPDX-License-Identifier: Apache-2.0
#include "device_test.h"

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/memmgr_host.h"
#include "core/thread.h"
#include "kivo.h"
#include "kivo_hal_i2c.h"
#include "kivo_hal_spi.h"

#include <host/halt.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace host_test {

namespace {

// Device threads append through capture while the test thread reads device_log, so both go through
// this mutex.
std::mutex g_log_mutex;
std::string g_log;
bool g_echo = false;

// Installed as a log handler; bytes are kept as given and also echoed to stderr when VORN_TEST_LOG
// begins with 1.
void capture(const uint8_t* data, size_t size, void*) {
    std::lock_guard lock(g_log_mutex);
    g_log.append(reinterpret_cast<const char*>(data), size);
    if (g_echo) {
        std::fwrite(data, 1, size, stderr);
    }
}

// At a crash the whole device log goes to stderr, where death tests read it: the report and whatever the
// device printed before it (a fault handler's details, for instance).
void dump_log_at_halt() {
    const bool locked = g_log_mutex.try_lock(); // the crash may have come from inside the capture
    // When the lock was not obtained the log is written anyway, as waiting for it could hang the
    // halt.
    std::fwrite(g_log.data(), 1, g_log.size(), stderr);
    std::fflush(stderr);
    if (locked) {
        g_log_mutex.unlock();
    }
}

// Runs as the init-priority service thread; it only calls kivo_background.
int32_t reaper(void*) {
    kivo_background();
    return 0;
}

int32_t test_body(void* context) {
    (*static_cast<const std::function<void()>*>(context))();
    // Ending the scheduler after the body is what lets kivo_run return in run_device.
    kern::end_scheduler();
    return 0;
}

} // namespace

// Steps run in this order: log cleared, kernel set up, bus locks made, heap sized before
// memmgr_reset, kivo_init before the log handler is added, then both threads started; kivo_run
// blocks until the test thread ends the scheduler.
void run_device(const std::function<void()>& body, const DeviceOptions& options) {
    {
        std::lock_guard lock(g_log_mutex);
        g_log.clear();
    }
    const char* echo = std::getenv("VORN_TEST_LOG");
    g_echo = echo != nullptr && echo[0] == '1';

    // Crash reports are not written to stderr directly; the halt hook prints the captured log
    // instead.
    host::set_crash_report_to_stderr(false);
    host::add_halt_hook(dump_log_at_halt);

    kern::Config config;
    config.clock = options.clock;
    config.static_alloc = memmgr_alloc_from_pool;
    kern::init(config);
    kivo_hal_i2c_init(); // the bus locks of the early hardware bring-up
    kivo_hal_spi_init();
    host::heap_region_set_size(options.heap_size);
    memmgr_reset();

    kivo_init();
    kivo_log_add_handler({capture, nullptr});
    kivo_log_set_level(options.log_level);

    KivoThread* init = kivo_thread_alloc_service("Init", 4096, reaper, nullptr);
    kivo_thread_set_priority(init, KivoThreadPriorityInit);
    kivo_thread_start(init);

    KivoThread* test =
        kivo_thread_alloc_ex("test", 8192, test_body, const_cast<std::function<void()>*>(&body));
    kivo_thread_start(test);

    kivo_run();
}

std::string device_log() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

bool wait_until(const std::function<bool()>& done, uint32_t timeout) {
    const uint32_t start = kivo_get_tick();
    while (!done()) {
        // Unsigned tick subtraction keeps the elapsed count right across a counter wrap; done() is
        // asked once more at the deadline.
        if (kivo_get_tick() - start >= timeout) {
            return done();
        }
        kivo_delay_tick(1);
    }
    return true;
}

void start_service(const char* name, const char* appid, uint32_t stack, int32_t (*entry)(void*)) {
    KivoThread* thread = kivo_thread_alloc_service(name, stack, entry, nullptr);
    kivo_thread_set_appid(thread, appid);
    kivo_thread_start(thread);
}

std::string asset_pack_dir() {
    // VORN_ASSET_PACK_DIR comes from the build as a compile-time definition.
    return VORN_ASSET_PACK_DIR;
}

} // namespace host_test
