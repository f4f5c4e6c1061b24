// SPDX-License-Identifier: Apache-2.0
#pragma once

// The desktop service "DesktopSrv": decides which application is in front. It starts the power-on
// application at boot, then the application of the slide switch's position; it replaces the running
// application when the switch moves or when another part asks for a different one, covering the change
// with a short transition on the front display, and shows the "message" application when a start fails.

#include <stdbool.h>
#include <stdint.h>

#define RECORD_DESKTOP "desktop"

enum DesktopSwitchDirection : uint8_t {
    DesktopSwitchDirectionUp = 0,   // to a higher position value
    DesktopSwitchDirectionDown = 1, // to a lower or the same position value
};

typedef struct Desktop Desktop;

// Asks for `name` (an application name or id, as the loader looks it up) with `args` (null or empty for
// none) to become the foreground application. The replacement happens later on the desktop thread; its
// outcome shows only in the loader's events. false: three requests are waiting already, this one is
// dropped. Any thread; never waits. A null desktop or name is fatal.
bool desktop_replace_current_app(Desktop* desktop, const char* name, const char* args);

// While pinned, switch moves are ignored completely (neither remembered nor acted on). Any thread.
void desktop_pin_current_app(Desktop* desktop, bool pin);

// The direction of the last switch move. Any thread.
DesktopSwitchDirection desktop_get_switch_direction(Desktop* desktop);
