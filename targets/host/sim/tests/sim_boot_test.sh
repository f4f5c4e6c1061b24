#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Boots the simulator as a person would and checks what its console shows.
#   sim_boot_test.sh PATH_TO_VORN_SIM CASE
set -euo pipefail
sim="$1"
case_name="$2"
state="$(mktemp -d)"
trap 'rm -rf "$state"' EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- console ---" >&2
    cat "$state/out" >&2 || true
    exit 1
}

# The console without colours and carriage returns. `grep -q` stops reading at its first match, which may
# leave sed writing into a closed pipe: that is not a failure of the pipeline (pipefail is on).
strip() { sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r//g' "$state/out" || true; }

case "$case_name" in
boot_prints_version_and_starts_every_service)
    "$sim" --state "$state" --run-for 3 >"$state/out" || fail "exit status $?"
    strip | grep -q 'Firmware version:' || fail "no version block"
    strip | grep -q 'Git Commit:' || fail "no git commit line"
    strip | grep -q '\[I\]\[SvcStartup\] Starting 24 services' || fail "no service count"
    strip | grep -q '\[I\]\[Korvel\] Startup complete' || fail "no end of start-up"
    [[ $(strip | grep -c 'Starting service ') -eq 0 ]] || fail "per-service lines at level Info"
    [[ -d "$state/card/ext" && -d "$state/card/bkp" && -f "$state/backup_registers.bin" ]] || fail "state folder"
    ;;
debug_flag_shows_each_service_start_in_table_order)
    "$sim" --state "$state" --run-for 3 --virtual-time --debug-flag on >"$state/out" || fail "exit status $?"
    [[ $(strip | grep -c 'Starting service ') -eq 24 ]] || fail "expected 24 'Starting service' lines"
    # Each service runs its start-up before Init starts the next row: the lines alternate.
    strip | grep -E 'Starting service |not built yet' | sed -E 's/^[0-9]+ \[[A-Z]\]//' >"$state/order"
    # (built services log nothing at start on a good card; the first placeholder is USBSrv)
    head -5 "$state/order" | tr '\n' '|' | grep -q '^\[SvcStartup\] Starting service CliIntercomSrv|\[SvcStartup\] Starting service StorageSrv|\[SvcStartup\] Starting service USBSrv|\[USBSrv\] not built yet|\[SvcStartup\] Starting service IntercomSrv|$' \
        || fail "start-up order: $(head -5 "$state/order" | tr '\n' '|')"
    # The flag survives a restart: the next boot shows the lines again.
    "$sim" --state "$state" --run-for 1 --virtual-time >"$state/out" || fail "exit status $?"
    [[ $(strip | grep -c 'Starting service ') -eq 24 ]] || fail "debug flag not kept across a restart"
    ;;
update_boot_mode_resets_into_a_normal_boot)
    # A record in Update mode (magic 0xB00B0005, version 1, no flags, boot mode 1).
    printf '\x05\x00\x0b\xb0\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00' >"$state/backup_registers.bin"
    head -c 112 /dev/zero >>"$state/backup_registers.bin"
    "$sim" --state "$state" --run-for 2 --virtual-time >"$state/out" 2>"$state/err" || fail "exit status $?"
    grep -q 'device reset' "$state/err" || fail "no reset after the update path"
    strip | grep -q '\[I\]\[Korvel\] Boot mode 0' || fail "the boot after the update path is not normal"
    [[ $(strip | grep -c 'Startup complete') -eq 1 ]] || fail "expected exactly one boot to complete"
    ;;
bad_backup_record_is_reset)
    head -c 128 /dev/urandom >"$state/backup_registers.bin"
    "$sim" --state "$state" --run-for 1 --virtual-time >"$state/out" || fail "exit status $?"
    strip | grep -q 'Boot mode 0' || fail "boot mode not reset"
    od -An -tx4 -w20 -N20 "$state/backup_registers.bin" | tr -s ' ' | grep -q '^ b00b0005 00000001 00000000 00000000 00000000$' \
        || fail "record not reset: $(od -An -tx4 -w20 -N20 "$state/backup_registers.bin")"
    ;;
log_level_option_and_bad_options)
    "$sim" --state "$state" --run-for 1 --virtual-time --log-level error >"$state/out" || fail "exit status $?"
    ! strip | grep -q 'Startup complete' || fail "info line printed at level error"
    if "$sim" --state "$state" --log-level loud >"$state/out" 2>&1; then fail "bad level accepted"; fi
    grep -q "unknown log level 'loud'" "$state/out" || fail "no message for a bad level"
    if "$sim" --run-for -1 >"$state/out" 2>&1; then fail "negative --run-for accepted"; fi
    ;;
out_of_range_options_are_refused_with_a_message)
    # Each would otherwise boot (and stop at once with --run-for 0); refused, it names the option and value.
    while read -r option value; do
        if "$sim" --state "$state" --virtual-time --run-for 0 "$option" "$value" >"$state/out" 2>&1; then
            fail "$option $value accepted"
        fi
        grep -q "bad $option value '$value'" "$state/out" || fail "no message for $option $value"
    done <<'LIST'
--lux 100000
--lux 64001
--lux -1
--lux nan
--lux bright
--run-for nan
--run-for inf
--run-for -1
--battery 9000
--pd-source 20v
--shell-port 70000
--switch middle
LIST
    "$sim" --state "$state" --virtual-time --run-for 0 --lux 64000 >"$state/out" 2>&1 || fail "--lux 64000 refused"
    ;;
switch_option_chooses_the_application_after_power_on)
    # Not the first power-on: the power-on application returns once the co-processor link is up.
    # Ten virtual seconds: the co-processor model answers in real time, so a busy machine may take longer
    # on the device's clock to bring the link up.
    mkdir -p "$state/card/ext/apps_data/power_on" && : >"$state/card/ext/apps_data/power_on/done.txt"
    for position in settings off; do
        "$sim" --state "$state" --run-for 10 --virtual-time --log-level debug --switch "$position" >"$state/out" \
            || fail "exit status $?"
        app=$([[ $position == settings ]] && echo settings_menu || echo soft_off)
        strip | grep -E "\[Desktop\] Starting application '(power_on|$app)'" | sed -E "s/.*'(.*)'.*/\1/" | tr '\n' ' ' \
            | grep -qx "power_on $app " || fail "--switch $position: not power_on, then $app"
    done
    strip | grep -q "\[Desktop\] Starting application 'vorn'" && fail "the default position started"
    "$sim" --state "$state" --run-for 10 --virtual-time --log-level debug >"$state/out" || fail "exit status $?"
    strip | grep -q "\[Desktop\] Starting application 'vorn'" || fail "vorn is not the default position"
    ;;
card_options_reach_the_storage_service)
    "$sim" --state "$state" --run-for 1 --virtual-time >"$state/out" || fail "exit status $?"
    ! strip | grep -q '\[E\]\[Storage\]' || fail "storage error on a good card"
    "$sim" --state "$state" --run-for 1 --virtual-time --no-card >"$state/out" || fail "exit status $?"
    strip | grep -q '\[E\]\[Storage\] Storage bsp init failed' || fail "no card not reported"
    "$sim" --state "$state" --run-for 1 --virtual-time --bkp-mount-fails >"$state/out" || fail "exit status $?"
    strip | grep -q 'Backup mount failed: file/dir not exist' || fail "backup fault not reported"
    "$sim" --state "$state" --run-for 1 --virtual-time --ext-mount-fails >"$state/out" || fail "exit status $?"
    strip | grep -q 'External mount failed: file/dir not exist' || fail "external fault not reported"
    ! strip | grep -q 'Backup mount failed' || fail "backup reported with only the external fault"
    ;;
first_boot_lays_the_asset_pack_and_keeps_the_owners_files)
    tick="$state/card/ext/apps_assets/vorn/sounds/countdown_tick.snd"
    anim="$state/card/ext/apps_assets/power_on/animations/front_power_on_72x16.anim"
    "$sim" --state "$state" --run-for 1 --virtual-time >"$state/out" || fail "exit status $?"
    [[ -s "$tick" && -s "$anim" ]] || fail "a new card lacks the asset pack"
    echo mine >"$tick"
    rm "$anim"
    "$sim" --state "$state" --run-for 1 --virtual-time >"$state/out" || fail "exit status $?"
    [[ ! -e "$anim" ]] || fail "a card that is not new got the pack again"
    "$sim" --state "$state" --run-for 1 --virtual-time --lay-assets >"$state/out" || fail "exit status $?"
    [[ -s "$anim" ]] || fail "--lay-assets did not restore a missing file"
    [[ "$(cat "$tick")" == mine ]] || fail "the owner's file was overwritten"
    ;;
ctrl_c_exits_cleanly)
    "$sim" --state "$state" >"$state/out" &
    pid=$!
    for _ in $(seq 100); do
        grep -q 'Startup complete' "$state/out" 2>/dev/null && break
        sleep 0.05
    done
    kill -INT "$pid"
    wait "$pid" || fail "exit status after Ctrl+C: $?"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
