// SPDX-License-Identifier: Apache-2.0
// Update packages are not built yet: there is never a valid updater stage to start, so the path returns and
// the device resets into a normal boot.

#include "update_boot.h"

void platform_boot_to_update(void) {}
