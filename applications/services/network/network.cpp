// SPDX-License-Identifier: Apache-2.0
// Start of the network stack and the socket layer's per-thread semaphore.

#include "network.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <net/net_thread.h>

#define TAG "Network"

struct Network {
    bool up;
};

namespace {

constexpr uint32_t kStackPollMs = 10;

void network_ready(void* context) {
    static_cast<Network*>(context)->up = true;
}

} // namespace

void network_on_system_start(void) {
    // The stack's thread belongs to the board (the simulator starts it before the firmware); it is ready
    // once it runs a call handed to it.
    auto* network = static_cast<Network*>(kivo_malloc(sizeof(Network)));
    net_thread_init();
    bool waited = false;
    while (net_tcpip_call(network_ready, network) != NetErrOk) {
        if (!waited) {
            kivo_log_print_format(KivoLogLevelInfo, TAG, "Waiting for the network stack");
            waited = true;
        }
        kivo_delay_ms(kStackPollMs);
    }
    net_thread_deinit();
    kivo_check(network->up);
    kivo_record_create(RECORD_NETWORK, network);
    kivo_log_print_format(KivoLogLevelDebug, TAG, "Network stack ready");
}

void network_init_current_thread(void) {
    net_thread_init();
}

void network_deinit_current_thread(void) {
    net_thread_deinit();
}
