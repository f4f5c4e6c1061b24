// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "matter.h"

#include "intercom.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/message_queue.h"

#include <stdint.h>

#define MATTER_FRAME_QUEUE_LENGTH 4
#define MATTER_COMMISSIONING_TIMEOUT_MS 1000
#define MATTER_QR_CODE_SIZE 256
#define MATTER_MANUAL_CODE_SIZE 27

typedef enum : uint8_t {
    MatterIntercomFrameTypeSwitchState = 0,       // both ways
    MatterIntercomFrameTypeSwitchStartupMode = 1, // to the co-processor
    MatterIntercomFrameTypeReset = 2,             // to the co-processor
    MatterIntercomFrameTypeCommission = 3,        // to the co-processor
    MatterIntercomFrameTypePairingCodes = 4,      // from the co-processor
    MatterIntercomFrameTypeCommissionStatus = 5,  // from the co-processor
    MatterIntercomFrameTypeFabricCountUpdate = 6, // from the co-processor
} MatterIntercomFrameType;

// The frame of IntercomChannelMatter, both ways: a type and a body whose unused bytes are zero.
typedef struct {
    MatterIntercomFrameType type;
    union {
        uint8_t body[283];
        uint8_t value; // SwitchState: 0 or 1
        MatterSwitchStartupMode mode;
        struct {
            char qr_code[MATTER_QR_CODE_SIZE];         // text, zero-padded
            char manual_code[MATTER_MANUAL_CODE_SIZE]; // text, zero-padded
        } pairing_codes;
        MatterCommissioningStatus status;
        uint8_t fabric_count;
    };
} MatterIntercomFrame;

static_assert(sizeof(MatterIntercomFrame) == 284, "the co-processor expects 284 bytes");

typedef enum : uint8_t {
    MatterApiRequestTypeGetSwitchState = 0,
    MatterApiRequestTypeSetSwitchState = 1,
    MatterApiRequestTypeSetSwitchStartupMode = 2,
    MatterApiRequestTypeFactoryReset = 3,
    MatterApiRequestTypeEnableCommissioning = 4,
    MatterApiRequestTypeIsCommissioned = 5,
} MatterApiRequestType;

typedef struct {
    KivoApiLock lock;
    MatterApiRequestType type;
    union {
        bool* get_switch_state;
        bool set_switch_state;
        MatterSwitchStartupMode startup_mode;
        struct {
            KivoString* qr_code;
            KivoString* manual_code;
            size_t* window_s;
        } commissioning;
        bool* is_commissioned;
    };
} MatterApiRequest;

struct MatterSrv {
    KivoEventLoop* event_loop;
    KivoMessageQueue* frame_queue;   // MatterIntercomFrame, MATTER_FRAME_QUEUE_LENGTH
    KivoMessageQueue* request_queue; // MatterApiRequest*, one
    KivoPubSub* pubsub;              // MatterEvent
    Intercom* intercom;
    bool switch_state;
    uint8_t commissioned_fabrics;
};
