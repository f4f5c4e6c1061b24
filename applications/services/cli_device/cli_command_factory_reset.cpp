// SPDX-License-Identifier: Apache-2.0
// "factory_reset" (debug only): wipes /ext, forgets the Bluetooth pairings and installs the recovery
// firmware kept on /bkp.
//
// Every step must be able to run before the first one changes anything: a reset that stops half way leaves
// the device wiped and not reset. The Bluetooth service and the update installer are not built yet, so the
// command refuses up front, before it asks or touches anything, and logs why.

#include "cli_device_i.h"

#include "core/log.h"
#include "core/thread.h"

namespace {

constexpr const char* kTag = "FactoryReset";
// The steps that cannot run on this firmware.
constexpr const char* kMissingSteps = "Bluetooth pairing reset and firmware installation";

} // namespace

void cli_command_factory_reset(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    (void)context;
    kivo_log_print_format(KivoLogLevelWarn, kTag, "Refused: %s not built yet", kMissingSteps);
    kivo_printf("Factory reset is not possible: %s are not built yet. Nothing was changed.\r\n",
                kMissingSteps);
}
