// SPDX-License-Identifier: Apache-2.0
#pragma once

// The system's start: version printout, service start and the end of start-up.

#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

// Prints the version and boot mode, starts the services, prints "Startup complete".
void korvel_init(void);
// Starts every row of the service table, in table order, each as a service thread.
void korvel_init_services(void);
// One log line with the build information ("No build info for <target>" for a null record).
void korvel_print_version(const char* target, const Version* version);

#ifdef __cplusplus
}
#endif
