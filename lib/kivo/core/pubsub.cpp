// SPDX-License-Identifier: Apache-2.0
#include "core/pubsub.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/mutex.h"

// Publish/subscribe hub kept as a singly linked list of heap-allocated subscriptions, guarded by
// one non-recursive mutex. Subscribe pushes onto the list head, so publish visits the newest
// subscriber first; unsubscribe unlinks and frees one entry. Publish holds the mutex across every
// callback, which is why a callback that used the same hub would try to take a mutex its own
// thread already holds.
struct KivoPubSubSubscription {
    KivoPubSubCallback callback;
    void* callback_context;
    KivoPubSubSubscription* next;
};

struct KivoPubSub {
    KivoPubSubSubscription* items; // newest first
    KivoMutex* mutex;              // normal: a callback must not use the same hub
};

KivoPubSub* kivo_pubsub_alloc(void) {
    // items is never set here and starts null only because the heap hands out zero-filled blocks.
    auto* pubsub = static_cast<KivoPubSub*>(kivo_malloc(sizeof(KivoPubSub)));
    pubsub->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    return pubsub;
}

KivoPubSubSubscription* kivo_pubsub_subscribe(KivoPubSub* pubsub, KivoPubSubCallback callback,
                                              void* context) {
    kivo_check(pubsub);
    kivo_check(callback);
    kivo_check(kivo_mutex_acquire(pubsub->mutex, KivoWaitForever) == KivoStatusOk);
    auto* item = static_cast<KivoPubSubSubscription*>(kivo_malloc(sizeof(KivoPubSubSubscription)));
    item->callback = callback;
    item->callback_context = context;
    item->next = pubsub->items;
    pubsub->items = item;
    kivo_check(kivo_mutex_release(pubsub->mutex) == KivoStatusOk);
    return item;
}

void kivo_pubsub_unsubscribe(KivoPubSub* pubsub, KivoPubSubSubscription* subscription) {
    kivo_check(pubsub);
    kivo_check(subscription);
    kivo_check(kivo_mutex_acquire(pubsub->mutex, KivoWaitForever) == KivoStatusOk);
    bool found = false;
    // Walking a pointer to each next field lets the head and inner entries be unlinked by the same
    // assignment.
    for (KivoPubSubSubscription** p = &pubsub->items; *p != nullptr; p = &(*p)->next) {
        if (*p == subscription) {
            *p = subscription->next;
            kivo_free(subscription);
            found = true;
            break;
        }
    }
    kivo_check(found);
    kivo_check(kivo_mutex_release(pubsub->mutex) == KivoStatusOk);
}

void kivo_pubsub_publish(KivoPubSub* pubsub, void* message) {
    kivo_check(pubsub);
    kivo_check(kivo_mutex_acquire(pubsub->mutex, KivoWaitForever) == KivoStatusOk);
    for (KivoPubSubSubscription* item = pubsub->items; item != nullptr; item = item->next) {
        item->callback(message, item->callback_context);
    }
    kivo_check(kivo_mutex_release(pubsub->mutex) == KivoStatusOk);
}
