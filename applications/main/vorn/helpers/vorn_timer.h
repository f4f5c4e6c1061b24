// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status timer engine: runs one work phase, or a sequence of work and rest phases, in a thread of its
// own ("VornTimer"). It counts the remaining and elapsed seconds of the current phase, counts the work phases
// done and decides which phase comes next.
//
// Every operation is synchronous: it travels as a message to the engine thread, and when it returns the
// engine has handled it completely, including the callbacks it caused. Operations may be called from any
// thread except the engine's own (so never from the event callback, which runs in the engine thread). A null
// engine or a null result pointer is fatal.

#include <stddef.h>
#include <stdint.h>

enum VornTimerMode : uint8_t {
    VornTimerModeInfinite = 0, // a work phase with no end and no countdown; shown as "Off"
    VornTimerModeSimple = 1,   // one counted-down work phase
    VornTimerModeInterval = 2, // cycle_count work phases, each but the last followed by a rest phase
    VornTimerModeMax = 3,
};

enum VornTimerState : uint8_t {
    VornTimerStateIdle = 0,
    VornTimerStateWork = 1,
    VornTimerStateRest = 2,
    VornTimerStateMax = 3,
};

enum VornTimerEventType : uint8_t {
    VornTimerEventTypeTick = 0,
    VornTimerEventTypeModeChanged = 1,
    VornTimerEventTypeStateChanged = 2,
    VornTimerEventTypeIntervalEnded = 3,
    VornTimerEventTypeMax = 4,
};

// The settings of a sequence, copied whole in and out of the engine. Lengths are read when a phase begins,
// so a change applies from the next phase (demo mode from the next tick).
struct VornTimerConfig {
    VornTimerMode mode;    // mode that the next start uses
    uint32_t time_mn;      // work phase in Simple and Infinite mode, minutes
    uint32_t work_time_mn; // each work phase in Interval mode, minutes
    uint32_t rest_time_mn; // each rest phase, minutes
    uint32_t cycle_count;  // work phases of an Interval sequence (0 counts as 1)
    bool enable_intervals; // carried along; `mode` alone decides
    bool enable_autostart; // a phase that ends on its own starts the next one at once
    bool enable_demo_mode; // count down in large steps
};

struct VornTimerTime {
    uint32_t elapsed_s; // seconds counted in the current phase
    uint32_t remain_s;  // seconds left in the current phase
};

struct VornTimerCycles {
    uint32_t done_count;  // work phases finished in the current Interval sequence
    uint32_t total_count; // the configured cycle_count
};

// Valid only during the callback. The union is zero-filled before the member that `type` selects is written.
struct VornTimerEvent {
    VornTimerEventType type;
    union {
        VornTimerTime time;   // Tick
        VornTimerMode mode;   // ModeChanged: the running mode
        VornTimerState state; // StateChanged: the new current state
        bool is_force_ended;  // IntervalEnded: the phase was ended by a skip rather than by time
    };
};

// Runs in the engine thread; it must hand work over to its own thread and must not call the engine.
typedef void (*VornTimerCallback)(const VornTimerEvent* event, void* context);

struct VornTimer;

// The engine's own defaults: Interval, 20 / 20 / 5 minutes, 3 cycles, intervals on, autostart and demo off.
extern const VornTimerConfig vorn_timer_config_default;

// Creates the engine and starts its thread. The engine accepts operations as soon as this returns.
VornTimer* vorn_timer_alloc(void);
// Stops the engine thread, waits for it to end and frees everything.
void vorn_timer_free(VornTimer* instance);

// Starts a new sequence from Idle, or resumes the phase the engine holds (the tick restarts). The running
// mode is taken from the configuration each time.
void vorn_timer_start(VornTimer* instance);
// Stops counting and goes Idle; sends no event. The next start begins a new sequence.
void vorn_timer_stop(VornTimer* instance);
void vorn_timer_get_config(VornTimer* instance, VornTimerConfig* config);
// Replaces the configuration; nothing else changes. A mode out of range is fatal.
void vorn_timer_set_config(VornTimer* instance, const VornTimerConfig* config);
VornTimerState vorn_timer_get_state(VornTimer* instance);
void vorn_timer_get_time(VornTimer* instance, VornTimerTime* time);
void vorn_timer_get_cycles(VornTimer* instance, VornTimerCycles* cycles);
// A null callback unregisters.
void vorn_timer_set_callback(VornTimer* instance, VornTimerCallback callback, void* context);
// Lengthens (positive) or shortens (negative) the current phase, snapping to the grid of the step and
// keeping it within 5 minutes and 24 hours; in Infinite mode a positive amount turns the sequence into a
// 5-minute Simple phase. Ignored while not counting, and when it would shorten a phase under 5 minutes.
void vorn_timer_add_time(VornTimer* instance, int32_t time_mn);
// Pauses a counting phase or resumes a paused one; the state stays. Ignored while Idle and while a phase
// that ended on its own waits for vorn_timer_start.
void vorn_timer_toggle(VornTimer* instance);
// Ends the current phase now and goes to the next one; ignored while not counting.
void vorn_timer_skip(VornTimer* instance);

// Display names: modes "Off", "Simple", "Interval"; states "Idle", "Work", "Rest". A value above 2 is fatal.
const char* vorn_timer_get_mode_name(VornTimerMode mode);
const char* vorn_timer_get_state_name(VornTimerState state);
// The three mode names, indexed by VornTimerMode.
const char* const* vorn_timer_get_mode_names(void);
