// SPDX-License-Identifier: Apache-2.0
// Failed access-key attempts per peer. Ticks are compared by difference, so the count's wrap does not
// matter for any span up to half of it.

#include "http_api_throttle.h"
#include "http_api.h"

#include "core/log.h"

#include <stdio.h>
#include <string.h>

namespace {

// Scans all kAccessPeers records and matches only records marked used, so a record cleared by
// memset is never found, even for ip 0.
AccessThrottlePeer* find(AccessThrottle* throttle, uint32_t ip) {
    for (AccessThrottlePeer& peer : throttle->peers) {
        if (peer.used && peer.ip == ip) {
            return &peer;
        }
    }
    return nullptr;
}

// The const overload reuses the mutable search, which only reads, so one loop serves both.
const AccessThrottlePeer* find(const AccessThrottle* throttle, uint32_t ip) {
    return find(const_cast<AccessThrottle*>(throttle), ip);
}

// A free record, or the one whose last failure is oldest.
AccessThrottlePeer* make_room(AccessThrottle* throttle, uint32_t now) {
    AccessThrottlePeer* oldest = &throttle->peers[0];
    for (AccessThrottlePeer& peer : throttle->peers) {
        if (!peer.used) {
            return &peer;
        }
        // Ages are taken as now minus the tick, so a failure just before the tick counter wrapped
        // still counts as recent. For example, with now 5 and last_failure 0xFFFFFFFE, the age is
        // 7.
        if (now - peer.last_failure > now - oldest->last_failure) {
            oldest = &peer;
        }
    }
    return oldest;
}

} // namespace

uint32_t access_throttle_wait(const AccessThrottle* throttle, uint32_t ip, uint32_t now) {
    const AccessThrottlePeer* peer = find(throttle, ip);
    if (peer == nullptr) {
        return 0;
    }
    // For example, with delay_ms 4000 and 1500 ms passed, 2500 ms remain; once 4000 or more have
    // passed, the result is 0.
    const uint32_t passed = now - peer->last_failure;
    return passed < peer->delay_ms ? peer->delay_ms - passed : 0;
}

uint32_t access_throttle_failed(AccessThrottle* throttle, uint32_t ip, uint32_t now) {
    AccessThrottlePeer* peer = find(throttle, ip);
    // A known peer quiet for kAccessForgetMs or longer keeps its record but restarts its count, so
    // the failure counted below becomes its first again.
    if (peer != nullptr && now - peer->last_failure >= kAccessForgetMs) {
        peer->failures = 0;
    }
    if (peer == nullptr) {
        peer = make_room(throttle, now);
        // A reused record is cleared entirely, so an evicted peer's count and delay never pass to
        // the new address.
        memset(peer, 0, sizeof(*peer));
        peer->used = true;
        peer->ip = ip;
    }
    ++peer->failures;
    peer->last_failure = now;
    // Reset on every failure, so the free failures return 0 and a stale wait never lingers.
    peer->delay_ms = 0;
    if (peer->failures > kAccessFreeFailures) {
        // With 3 free failures, failure 4 gives 0 doublings (1000 ms), failure 5 gives 2000,
        // failure 12 gives 256000, and failure 13 would give 512000, which is clamped to 300000.
        const uint32_t doublings = peer->failures - kAccessFreeFailures - 1;
        // From 20 doublings on, the limit is taken directly instead of shifting further.
        peer->delay_ms = doublings >= 20 ? kAccessMaxDelayMs : kAccessFirstDelayMs << doublings;
        if (peer->delay_ms > kAccessMaxDelayMs) {
            peer->delay_ms = kAccessMaxDelayMs;
        }
    }
    char address[16];
    snprintf(address, sizeof(address), "%u.%u.%u.%u", static_cast<unsigned>(ip >> 24),
             static_cast<unsigned>((ip >> 16) & 0xFF), static_cast<unsigned>((ip >> 8) & 0xFF),
             static_cast<unsigned>(ip & 0xFF));
    if (peer->delay_ms == 0) {
        kivo_log_print_format(KivoLogLevelInfo, TAG_HTTP_API, "Wrong access key from %s (%lu failures)",
                              address, static_cast<unsigned long>(peer->failures));
    } else {
        kivo_log_print_format(KivoLogLevelWarn, TAG_HTTP_API,
                              "Wrong access key from %s (%lu failures): its next key is looked at in %lu ms",
                              address, static_cast<unsigned long>(peer->failures),
                              static_cast<unsigned long>(peer->delay_ms));
    }
    return peer->delay_ms;
}

void access_throttle_passed(AccessThrottle* throttle, uint32_t ip) {
    AccessThrottlePeer* peer = find(throttle, ip);
    if (peer != nullptr) {
        // Clearing also clears used, so make_room can hand the record to another peer at once.
        memset(peer, 0, sizeof(*peer));
    }
}
