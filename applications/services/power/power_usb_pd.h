// SPDX-License-Identifier: Apache-2.0
#pragma once

// The USB Type-C and Power Delivery sink on the UCPD interface. It lives in the power service's thread:
// the interface's interrupt and the sink's two timers only post PdMessages into the sink's queue, whose
// loop callback hands them to power_usb_pd_process. Every contract goes back to the service as
// power_on_usb_pd_update.

#include "power.h"

#include "core/message_queue.h"

#include <stddef.h>
#include <stdint.h>

struct PowerUsbPd;

struct PowerUsbPdCapability {
    uint32_t passive_mode_current; // mA
    size_t cap_number;
    uint8_t cc_line;
    uint8_t cap_id_current; // the accepted object position, 0 for none
    PowerPdCapabilityInfo cap[POWER_PD_CAPABILITIES_MAX];
};

enum PdEventId : uint8_t {
    PdEventIdCCState = 0,
    PdEventIdRxDone = 1,
    PdEventIdRxError = 2,
    PdEventIdHrst = 3,
    PdEventIdCCPoll = 4,
    PdEventIdStart = 5,
    PdEventIdRequest = 6,
    PdEventIdPpsKeepAlive = 7,
};

enum PdCClineLevel : uint8_t {
    PdCClineLevelNC = 0,
    PdCClineLevelUsb500ma = 1,
    PdCClineLevel1500ma = 2,
    PdCClineLevel3000ma = 3,
};

#define POWER_USB_PD_RX_SIZE 32

struct PdMessage {
    PdEventId event;
    union {
        struct {
            uint8_t cc1;
            uint8_t cc2;
        } cc_state;
        struct {
            uint8_t ord_set_type;
            uint8_t data[POWER_USB_PD_RX_SIZE];
        } rx_done;
        struct {
            uint32_t voltage_mv;
            uint32_t current_ma;
        } request_power;
    };
};

// Creates the sink, its 16-message queue (returned through pd_queue for the service's loop) and its
// timers. Contracts are reported to `power`. Service thread.
PowerUsbPd* power_usb_pd_alloc(Power* power, KivoMessageQueue** pd_queue);
// Posts the start; a second start is fatal (when it is handled).
void power_usb_pd_start(PowerUsbPd* pd);
// Copies what the source offers. Any thread.
void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps);
// Posts a request for that voltage; current 0 means the most the chosen capability offers.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma);
// Takes one message from the sink's queue and handles it. Service thread (the queue's loop callback).
void power_usb_pd_process(PowerUsbPd* pd);

// The sink's current of a Type-C level (500 mA for none).
uint32_t power_usb_pd_level_current(uint8_t level);
