// SPDX-License-Identifier: Apache-2.0
#pragma once

// Failed access-key attempts, per peer address: after a few failures each further one makes the peer wait,
// twice as long each time up to a limit, before its next key is looked at. A peer that presents the right
// key loses its record; other peers are never held back. Web server thread only.

#include <stdint.h>

constexpr uint32_t kAccessFreeFailures = 3;    // failures answered at once before any delay
constexpr uint32_t kAccessFirstDelayMs = 1000; // after the first failure past those
constexpr uint32_t kAccessMaxDelayMs = 5 * 60 * 1000;
constexpr uint32_t kAccessForgetMs = 60 * 60 * 1000; // a peer without a failure for this long starts over
constexpr uint32_t kAccessPeers = 16;                // peers remembered; the oldest record makes room

struct AccessThrottlePeer {
    uint32_t ip; // host byte order
    uint32_t failures;
    uint32_t last_failure; // tick of the last failure
    uint32_t delay_ms;     // the wait that began at last_failure; 0 for none
    bool used;
};

struct AccessThrottle {
    AccessThrottlePeer peers[kAccessPeers];
};

// Milliseconds the peer still has to wait at tick `now` before a key of it is looked at; 0 when it may try.
uint32_t access_throttle_wait(const AccessThrottle* throttle, uint32_t ip, uint32_t now);
// A wrong key from the peer at tick `now`: counted (and logged). Returns the wait it starts, 0 for none.
uint32_t access_throttle_failed(AccessThrottle* throttle, uint32_t ip, uint32_t now);
// The right key from the peer: its failures are forgotten.
void access_throttle_passed(AccessThrottle* throttle, uint32_t ip);
