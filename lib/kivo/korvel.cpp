// SPDX-License-Identifier: Apache-2.0
#include "korvel.h"

#include "applications.h"
#include "core/log.h"
#include "core/thread.h"

#include <kivo_hal_nvm.h>
#include <kivo_hal_version.h>

#define TAG "Korvel"

void korvel_print_version(const char* target, const Version* version) {
    // A null record gives one Info line naming the target and nothing else.
    if (version == nullptr) {
        kivo_log_print_format(KivoLogLevelInfo, TAG, "No build info for %s", target);
        return;
    }
    // The dirty flag appends " (dirty)" after the branch number in parentheses, giving for example
    // "(0) (dirty)" at the end of the commit line.
    kivo_log_print_format(
        KivoLogLevelInfo, TAG,
        "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit "
        "Branch:\t\t%s",
        target, version_get_version(version), version_get_builddate(version), version_get_githash(version),
        version_get_gitbranchnum(version), version_get_dirty_flag(version) ? " (dirty)" : "",
        version_get_gitbranch(version));
}

void korvel_init_services(void) {
    kivo_log_print_format(KivoLogLevelInfo, "SvcStartup", "Starting %d services",
                          static_cast<int>(KORVEL_SERVICES_COUNT));
    // Service threads are never joined or freed, so the handle is not kept past each iteration.
    for (size_t i = 0; i < KORVEL_SERVICES_COUNT; ++i) {
        const KorvelInternalApplication& row = KORVEL_SERVICES[i];
        kivo_log_print_format(KivoLogLevelDebug, "SvcStartup", "Starting service %s", row.name);
        KivoThread* thread =
            kivo_thread_alloc_service(row.name, static_cast<uint32_t>(row.stack_size), row.app, nullptr);
        // Setters need a Stopped thread, so the application id is set before the start.
        kivo_thread_set_appid(thread, row.appid);
        // Services run above Init: each runs its start-up until its first wait before the next row starts.
        kivo_thread_start(thread);
    }
}

void korvel_init(void) {
    korvel_print_version("Firmware", kivo_hal_version_get_firmware_version());
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Boot mode %d",
                          static_cast<int>(kivo_hal_nvm_get_boot_mode()));
    korvel_init_services();
    // Logged after the loop, so it follows every service's start line.
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Startup complete");
}
