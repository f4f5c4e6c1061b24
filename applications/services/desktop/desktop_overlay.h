// SPDX-License-Identifier: Apache-2.0
#pragma once

// The transition that covers a change of the foreground application on the front display, on the GUI's
// System layer: a black cover fades in while the old application ends, and a mask animation uncovers the
// new one. Desktop thread only; each call takes the GUI lock itself.

#include <stdint.h>

typedef struct Gui Gui;
typedef struct DesktopOverlay DesktopOverlay;

enum DesktopOverlayTransitionType : uint8_t {
    DesktopOverlayTransitionTypeUp = 0,
    DesktopOverlayTransitionTypeDown = 1,
    DesktopOverlayTransitionTypeNone = 2,
};

#define DESKTOP_OVERLAY_MASK_PATH "/ext/apps_assets/desktop/animations/hosizontal_mask_transition_72x16.anim"
#define DESKTOP_OVERLAY_FADE_MS 100

DesktopOverlay* desktop_overlay_alloc(Gui* gui);
void desktop_overlay_free(DesktopOverlay* overlay);

// Up or Down: fades the cover in over DESKTOP_OVERLAY_FADE_MS. None: only notes the request.
void desktop_overlay_show(DesktopOverlay* overlay, DesktopOverlayTransitionType transition);
// Hides the cover; Up or Down then play their range of the mask once, None plays nothing.
void desktop_overlay_hide(DesktopOverlay* overlay, DesktopOverlayTransitionType transition);
// A show is pending (shown and not hidden since).
bool desktop_overlay_is_show_requested(DesktopOverlay* overlay);
// The mask animation is on screen (playing its range). Any thread.
bool desktop_overlay_is_mask_visible(DesktopOverlay* overlay);
