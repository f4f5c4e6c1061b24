// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Matter service "MatterSrv": the device is one on/off switch of a smart-home network. The Matter stack,
// its commissioning and its fabrics live on the network co-processor; this service mirrors the switch
// state, forwards commands, obtains pairing codes and publishes MatterEvent values on its event channel.
// Every call is answered on the service thread; threads only, not the service's own.

#include "cli_command.h"

#include "core/kivo_string.h"
#include "core/pubsub.h"

#include <stddef.h>
#include <stdint.h>

#define RECORD_MATTER "matter"

// How long a commissioning window stays open, in seconds.
#define MATTER_COMMISSIONING_WINDOW_S 900

typedef enum : uint8_t {
    MatterSwitchStartupModeOff = 0,
    MatterSwitchStartupModeOn = 1,
    MatterSwitchStartupModeToggle = 2,
    MatterSwitchStartupModeLast = 3,
} MatterSwitchStartupMode;

typedef enum : uint8_t {
    MatterCommissioningStatusStarted = 0,
    MatterCommissioningStatusComplete = 1,
    MatterCommissioningStatusFailed = 2,
} MatterCommissioningStatus;

typedef enum : uint8_t {
    MatterEventTypeSwitchState = 0,   // a controller of the network switched the device
    MatterEventTypeCommissioning = 1, // the co-processor reported a commissioning status
} MatterEventType;

typedef struct {
    MatterEventType type;
    uint8_t value; // the switch state (0 or 1) or a MatterCommissioningStatus
} MatterEvent;

typedef struct MatterSrv MatterSrv;

#ifdef __cplusplus
extern "C" {
#endif

bool matter_get_switch_state(MatterSrv* matter);
// Stores the state and tells the co-processor.
void matter_set_switch_state(MatterSrv* matter, bool state);
// A mode above MatterSwitchStartupModeLast is fatal.
void matter_set_switch_startup_mode(MatterSrv* matter, MatterSwitchStartupMode mode);
// Asks the co-processor to forget its fabrics and settings.
void matter_factory_reset(MatterSrv* matter);
// Opens the commissioning window: returns its length in seconds (MATTER_COMMISSIONING_WINDOW_S) with both
// texts set to the pairing codes, or 0 with both texts empty when the co-processor gave no codes within
// one second.
size_t matter_enable_commissioning(MatterSrv* matter, KivoString* qr_code, KivoString* manual_code);
// True when the device belongs to at least one fabric.
bool matter_is_commissioned(MatterSrv* matter);
// The event channel of MatterEvent values; lives as long as the service (for ever).
KivoPubSub* matter_get_pubsub(MatterSrv* matter);

// The command "matter": an interactive sub-shell over the service.
void matter_cli_command(PipeSide* pipe, KivoString* args, void* context);

#ifdef __cplusplus
}
#endif
