#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The simulator's screen as a person meets it: screenshots, and the panels drawn on a real terminal (a
# pseudo-terminal made by script(1)) that is given back on every way out.
#   sim_screen_test.sh PATH_TO_VORN_SIM PATH_TO_PNG_INFO CASE
set -euo pipefail
sim="$1"
png_info="$2"
case_name="$3"
state="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$state"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- console ---" >&2
    cat -v "$state/out" >&2 || true
    echo "--- stderr ---" >&2
    cat "$state/err" >&2 || true
    exit 1
}

# Waits up to 10 s for a file to exist, or for a text (grep -F) in a file.
wait_for_file() {
    for _ in $(seq 200); do
        [[ -e "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}
wait_for_text() {
    for _ in $(seq 200); do
        grep -qaF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# check_png FILE WIDTH HEIGHT CHANNELS [lit]: the file decodes to that size (and shows something).
check_png() {
    local info
    info="$("$png_info" "$1")" || fail "$1 does not decode"
    [[ "$info" == "$2 $3 $4 "* ]] || fail "$1 is '$info', expected $2x$3 with $4 channels"
    [[ -z "${5:-}" || "$info" == *" $5" ]] || fail "$1 is blank"
}

# Columns of a back-panel shot left of the status bar's 12-pixel strip (4 shot pixels a panel pixel).
back_columns=$(((160 - 12) * 4))

# Takes screenshots by SIGUSR1 (numbered on from $n) until both panels' shots are $1 ("lit" or "dark");
# at most 40 tries. $n is left at the last shot.
shoot_until() {
    for _ in $(seq 40); do
        n=$((n + 1))
        kill -USR1 "$pid"
        wait_for_text "$state/err" "screenshot $shots/front-$n.png $shots/back-$n.png" || fail "no shot $n"
        # The back panel's right strip is the status bar's, lit whatever the layers below show.
        if [[ "$("$png_info" "$shots/front-$n.png")" == *"$1" &&
              "$("$png_info" "$shots/back-$n.png" "$back_columns")" == *"$1" ]]; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

u16() { # little-endian
    printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8))
}

# white_bin FILE FORMAT W H BYTES_PER_PIXEL: a ".bin" image of one white colour (format 0x0F RGB888, 0x06 L8).
white_bin() {
    mkdir -p "$(dirname "$1")"
    printf "\x19\x$2\x00\x00$(u16 "$3")$(u16 "$4")$(u16 $(($3 * $5)))\x00\x00" >"$1"
    head -c $(($3 * $4 * $5)) /dev/zero | tr '\0' '\377' >>"$1"
}

# Byte offset of the last occurrence of a text in the console, or -1.
last_offset() {
    local line
    line="$(grep -boaF -- "$1" "$state/out" | tail -1)" || true
    echo "${line:--1:}" | cut -d: -f1
}

# Runs the simulator on a pseudo-terminal of 200 x 60 cells; its console goes to $state/out.
on_terminal() {
    local command
    command="stty cols 200 rows 60; echo \$\$ >'$state/pid.new' && mv '$state/pid.new' '$state/pid'; exec $(printf '%q ' "$sim" --state "$state" "$@")"
    script -qec "$command" /dev/null >"$state/out" 2>"$state/err" </dev/null
}

hide=$'\e[?25l'
show=$'\e[?25h'
frame=$'\e7'
# 200 x 60: the front without gaps above the back pixel for pixel, the log from row 52.
region=$'\e[52;60r'

# The pictures were set up, drawn, and given back after the last frame.
check_restored() {
    grep -qaF -- "$hide" "$state/out" || fail "cursor never hidden: no screen"
    grep -qaF -- "$region" "$state/out" || fail "no log region"
    grep -qaF -- "$frame" "$state/out" || fail "no picture drawn"
    local restored
    restored="$(last_offset "$show")"
    ((restored > $(last_offset "$hide"))) || fail "terminal not restored at the end"
    ((restored > $(last_offset "$frame"))) || fail "a picture drawn after the terminal was restored"
}

case "$case_name" in
screenshot_by_sigusr1_and_key)
    white_bin "$state/card/ext/shot/front.bin" 0f 24 8 3
    white_bin "$state/card/ext/shot/back.bin" 06 60 30 1
    # Not the first power-on: no welcome on the panels.
    mkdir -p "$state/card/ext/apps_data/power_on" && : >"$state/card/ext/apps_data/power_on/done.txt"
    shell_port="$(free_port)"
    mkfifo "$state/keys"
    # The switch at Apps: the applications menu draws nothing yet, so the panels are dark but for what the
    # test shows (the status timer at Vorn would keep the front lit).
    "$sim" --state "$state" --switch apps --shell-port "$shell_port" --http-port "$(free_port)" <"$state/keys" \
        >"$state/out" 2>"$state/err" &
    pid=$!
    exec 3>"$state/keys"
    wait_for_text "$state/out" 'Startup complete' || fail "no start-up"
    shots="$state/screens"

    # No application draws at start yet, so the first shots are checked for their size only; once the
    # device shows a picture after its start, the first shot's checks end in "lit" (check_png's fifth
    # argument).
    kill -USR1 "$pid"
    wait_for_text "$state/err" "screenshot $shots/front-1.png $shots/back-1.png" || fail "no screenshot line"
    check_png "$shots/front-1.png" 720 160 3
    check_png "$shots/back-1.png" 640 320 1

    printf p >&3
    wait_for_text "$state/err" "screenshot $shots/front-2.png $shots/back-2.png" || fail "key p took no shot"
    check_png "$shots/front-2.png" 720 160 3
    check_png "$shots/back-2.png" 640 320 1
    [[ -e "$shots/front-1.png" && -e "$shots/back-1.png" ]] || fail "the first shot was replaced"
    [[ $(find "$shots" -type f | wc -l) -eq 4 ]] || fail "other files in $shots: $(ls "$shots")"
    ! grep -qaF -- "$hide" "$state/out" || fail "pictures drawn into a file"

    # A white image on each panel, shown from the command line (each "display ... show" runs in a shell of
    # its own until Ctrl+C): the shots show them, and the panels go dark again after Ctrl+C.
    exec 4<>"/dev/tcp/127.0.0.1/$shell_port" 5<>"/dev/tcp/127.0.0.1/$shell_port"
    printf 'display front show /ext/shot/front.bin\r' >&4
    printf 'display back show /ext/shot/back.bin\r' >&5
    n=2
    shoot_until lit || fail "the panels stay blank while images are shown"
    check_png "$shots/front-$n.png" 720 160 3 lit
    check_png "$shots/back-$n.png" 640 320 1 lit
    printf '\003' >&4
    printf '\003' >&5
    shoot_until dark || fail "the images stay after Ctrl+C"
    exec 4>&- 5>&-

    kill -INT "$pid"
    wait "$pid" || fail "exit status after Ctrl+C: $?"
    pid=""
    ;;
ansi_screen_on_a_terminal_is_restored_on_every_way_out)
    # --run-for in real time (the control thread) and in virtual time (a kernel alarm).
    on_terminal --run-for 3 || fail "exit status $? (real time)"
    check_restored
    grep -qaF 'Startup complete' "$state/out" || fail "no log below the pictures"
    on_terminal --run-for 2 --virtual-time || fail "exit status $? (virtual time)"
    check_restored

    # A device reset re-executes the process: restored before, set up again after.
    printf '\x05\x00\x0b\xb0\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00' >"$state/backup_registers.bin"
    head -c 112 /dev/zero >>"$state/backup_registers.bin"
    on_terminal --run-for 2 --virtual-time || fail "exit status $? (reset)"
    check_restored
    reset_at="$(last_offset 'vorn_sim: device reset')"
    ((reset_at > 0)) || fail "no device reset"
    [[ $(grep -caF -- "$region" "$state/out") -ge 2 ]] || fail "the screen was not set up again after the reset"
    show_before_reset="$(head -c "$reset_at" "$state/out" | grep -caF -- "$show" || true)"
    ((show_before_reset >= 1)) || fail "terminal not restored before the reset"

    # A crash halt (a fault signal becomes the device's fault handler) ends with status 86.
    rm -f "$state/pid"
    on_terminal &
    runner=$!
    wait_for_file "$state/pid" || fail "the simulator did not start"
    pid="$(cat "$state/pid")"
    wait_for_text "$state/out" 'Startup complete' || fail "no start-up"

    # The terminal grows narrower: the screen follows it (the kernel tells the process by SIGWINCH).
    stty -F "$(readlink "/proc/$pid/fd/1")" cols 80 rows 36
    wait_for_text "$state/out" $'\e[32;36r' || fail "no new layout after the resize"

    kill -SEGV "$pid"
    status=0
    wait "$runner" || status=$?
    pid=""
    ((status == 86)) || fail "exit status $status after a crash, expected 86"
    grep -qaF 'MemManage' "$state/out" || fail "no crash report"
    check_restored

    # --screen none on a terminal: the log alone.
    on_terminal --run-for 1 --virtual-time --screen none || fail "exit status $? (--screen none)"
    ! grep -qaF -- "$hide" "$state/out" || fail "pictures drawn with --screen none"
    grep -qaF 'Startup complete' "$state/out" || fail "no log with --screen none"
    if "$sim" --screen colour >"$state/out" 2>&1; then fail "bad --screen value accepted"; fi
    grep -qF "bad --screen value 'colour'" "$state/out" || fail "no message for a bad --screen value"
    ;;
focus_session_played_by_a_script)
    # A first power-on with the status timer set to a 5-minute Simple phase in demo mode (it passes in
    # seconds), played on the virtual clock: the welcome, the start menu, the session, Off and back.
    mkdir -p "$state/card/ext/apps_data/vorn"
    cat >"$state/card/ext/apps_data/vorn/settings.json" <<'JSON'
{"version": 0, "timer": {"mode": "simple", "time": 5, "work_time": 25, "rest_time": 5, "cycle_count": 4,
 "enable_autostart": false, "enable_demo_mode": true}}
JSON
    cat >"$state/session.script" <<'KEYS'
1     p     # 1: the welcome
2     s     # Start: past the welcome
4     p     # 2: the start menu
5     o     # START: the focus session begins
+2    p     # 3: the timer running
+2    p     # 4: two minutes later on the demo clock
25    p     # 5: the phase is over
26    3     # the switch to Off
+2.5  p     # 6: switched off
29    1     # the switch back to the status timer
31    p     # 7: the start menu again
KEYS
    # --lay-assets: the settings file made the card look used, and the pack is still wanted.
    "$sim" --state "$state" --virtual-time --run-for 33 --lay-assets --script "$state/session.script" \
        >"$state/out" 2>"$state/err" </dev/null || fail "exit status $?"
    shots="$state/screens"
    for n in 1 2 3 4 5 7; do
        check_png "$shots/front-$n.png" 720 160 3 lit
        check_png "$shots/back-$n.png" 640 320 1 lit
    done
    check_png "$shots/front-6.png" 720 160 3 dark
    # The time falls on both panels.
    (($("$png_info" --differ "$shots/front-3.png" "$shots/front-4.png") > 0)) || fail "the front did not change"
    (($("$png_info" --differ "$shots/back-3.png" "$shots/back-4.png") > 0)) || fail "the timer card did not change"
    grep -q 'Starting Software Power Off' "$state/out" || fail "the switch's Off did not reach the device"
    [[ $(grep -c 'Starting Vorn' "$state/out") -eq 2 ]] || fail "the status timer did not come back"

    # The work colour while the phase runs, then off; the smart-home switch with it.
    lights="$(grep -oE '^(status lights: (StaticColor #[0-9A-F]+|Off)|smart-home switch: (ON|OFF))' "$state/err" | uniq || true)"
    [[ "$(echo "$lights" | grep -A100 'StaticColor #960000' | grep -m1 -x 'status lights: Off')" ]] ||
        fail "no work colour then off: $lights"
    [[ "$(echo "$lights" | grep -A100 -x 'smart-home switch: ON' | grep -m1 -x 'smart-home switch: OFF')" ]] ||
        fail "the smart-home switch not on then off: $lights"

    # The phase's end sounded (the welcome and the start menu play nothing): 50 ms of sound at least.
    python3 - "$state/audio.wav" <<'PY' || fail "no sound in audio.wav"
import struct, sys, wave
with wave.open(sys.argv[1]) as wav:
    rate = wav.getframerate()
    samples = struct.unpack("<%dh" % wav.getnframes(), wav.readframes(wav.getnframes()))
sys.exit(0 if sum(1 for s in samples if abs(s) > 1000) >= rate // 20 else 1)
PY
    grep -qE '^heap: minimum free [0-9]+ bytes, largest free block [0-9]+ bytes$' "$state/err" ||
        fail "no heap line at the end"

    # A bad line is refused before the device boots, naming the line.
    printf '1 o\n\n2 x\n' >"$state/bad.script"
    if "$sim" --state "$state" --virtual-time --run-for 1 --script "$state/bad.script" >"$state/out" 2>&1; then
        fail "a bad script accepted"
    fi
    grep -qF "bad.script: line 3: unknown key 'x'" "$state/out" || fail "no message for a bad script line"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
