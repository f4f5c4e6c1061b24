// SPDX-License-Identifier: Apache-2.0
#pragma once

// Publish/subscribe hub. A publish calls every subscriber, newest first, in the publisher's thread while
// holding the hub's (non-recursive) mutex: a callback must be short and must not use the same hub.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoPubSub KivoPubSub;
typedef struct KivoPubSubSubscription KivoPubSubSubscription;
typedef void (*KivoPubSubCallback)(const void* message, void* context);

// Hubs live for the whole run.
KivoPubSub* kivo_pubsub_alloc(void);
KivoPubSubSubscription* kivo_pubsub_subscribe(KivoPubSub* pubsub, KivoPubSubCallback callback, void* context);
// A subscription that is not in the hub is a crash.
void kivo_pubsub_unsubscribe(KivoPubSub* pubsub, KivoPubSubSubscription* subscription);
// The message only has to live for the duration of the call.
void kivo_pubsub_publish(KivoPubSub* pubsub, void* message);

#ifdef __cplusplus
}
#endif
