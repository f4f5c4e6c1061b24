// SPDX-License-Identifier: Apache-2.0
#include "cli_socket.h"

#include "core/thread.h"
#include "version.h"

namespace {

// "VORN" in bold cyan, "Bar" in white.
const char* const kBanner[] = {
    "\033[1;36m__     __  ___   ____   _   _ \033[0;37m  ____               \033[0m\r\n",
    "\033[1;36m\\ \\   / / / _ \\ |  _ \\ | \\ | |\033[0;37m | __ )   __ _  _ __ \033[0m\r\n",
    "\033[1;36m \\ \\ / / | | | || |_) ||  \\| |\033[0;37m |  _ \\  / _` || '__|\033[0m\r\n",
    "\033[1;36m  \\ V /  | |_| ||  _ < | |\\  |\033[0;37m | |_) || (_| || |   \033[0m\r\n",
    "\033[1;36m   \\_/    \\___/ |_| \\_\\|_| \\_|\033[0;37m |____/  \\__,_||_|   \033[0m\r\n",
};

} // namespace

// Prints the greeting of a network shell: a blank line, the five banner lines, another blank line,
// then one line with the firmware's branch, version, hash, a "-dirty" suffix when the dirty flag
// is set, and build date.
void cli_main_motd(void* context) {
    (void)context;
    kivo_printf("\r\n");
    // Each banner line carries its own colour codes, a closing reset and CRLF, so it goes out
    // verbatim through "%s" rather than as a format string.
    for (const char* line : kBanner) {
        kivo_printf("%s", line);
    }
    kivo_printf("\r\n");
    const Version* version = version_get();
    kivo_printf("Firmware version: %s %s (%s%s built on %s)\r\n", version_get_gitbranch(version),
                version_get_version(version), version_get_githash(version),
                version_get_dirty_flag(version) ? "-dirty" : "", version_get_builddate(version));
}
