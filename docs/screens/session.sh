#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Remakes the README's pictures of a focus session: boots a new simulated device on the virtual clock with
# the status timer in Interval mode (demo steps), plays session.script and copies the shots here.
#   docs/screens/session.sh [PATH_TO_VORN_SIM]    (default: the debug build's)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sim="${1:-$here/../../build/debug/targets/host/sim/vorn_sim}"
state="$(mktemp -d)"
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/card/ext/apps_data/vorn"
cat >"$state/card/ext/apps_data/vorn/settings.json" <<'JSON'
{"version": 0, "timer": {"mode": "interval", "time": 25, "work_time": 5, "rest_time": 5, "cycle_count": 2,
 "enable_autostart": false, "enable_demo_mode": true}}
JSON
"$sim" --state "$state" --virtual-time --run-for 33 --lay-assets --screen none --script "$here/session.script" \
    >"$state/log" 2>&1 || { cat "$state/log" >&2; exit 1; }
# Shot number, then the names its front and back pictures keep here ("-": not kept).
while read -r n front back; do
    [[ "$front" == - ]] || cp "$state/screens/front-$n.png" "$here/$front"
    [[ "$back" == - ]] || cp "$state/screens/back-$n.png" "$here/$back"
done <<'SHOTS'
1 session_start_front.png session_start_back.png
2 session_timer_front.png session_timer_back.png
3 session_pause_front.png -
4 session_progress_front.png -
5 session_next_front.png -
SHOTS
grep '^heap:' "$state/log"
