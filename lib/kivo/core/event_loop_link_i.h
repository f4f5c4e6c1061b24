// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the waitable objects and the event loop meet: each object carries a link with the loop subscriptions
// of both directions, and a contract that gives the loop the link and the object's level.

#include "core/event_loop.h"

typedef struct KivoEventLoopItem KivoEventLoopItem;

typedef struct {
    KivoEventLoopItem* item_in;  // subscription for In, null when none
    KivoEventLoopItem* item_out; // subscription for Out, null when none
} KivoEventLoopLink;

typedef struct {
    KivoEventLoopLink* (*get_link)(void* object);
    bool (*get_level)(void* object, KivoEventLoopEvent event);
} KivoEventLoopContract;

// From any context: the object became more readable (In) or more writable (Out).
void kivo_event_loop_link_notify(KivoEventLoopLink* link, KivoEventLoopEvent event);

extern const KivoEventLoopContract kivo_message_queue_contract;
extern const KivoEventLoopContract kivo_stream_buffer_contract;
extern const KivoEventLoopContract kivo_semaphore_contract;
extern const KivoEventLoopContract kivo_event_flag_contract;

// Freeing an object that a loop still subscribes is a crash.
#define KIVO_EVENT_LOOP_LINK_CHECK_UNSUBSCRIBED(link)                                                        \
    kivo_check((link).item_in == NULL && (link).item_out == NULL, "object still subscribed by an event "     \
                                                                  "loop")
