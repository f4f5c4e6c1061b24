#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Instructions per call of every measured function of bench_display (bench_measured_*), counted by callgrind
# on the release build: the program runs each with --frames=N and callgrind collects only inside them.
#
#   bench/bench_display_callgrind.sh [FRAMES]      (default 100; builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-100}"
cmake --preset release >/dev/null
cmake --build build/release --target bench_display >/dev/null
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" --toggle-collect='*bench_measured_*' \
    build/release/bench/bench_display --frames="$frames" >/dev/null 2>"$out/valgrind.log" || {
    cat "$out/valgrind.log" >&2
    exit 1
}
callgrind_annotate --inclusive=yes "$out/callgrind.out" 2>/dev/null |
    awk -v frames="$frames" '/bench_measured_/ {
        count = $1; gsub(",", "", count)
        name = $0; sub(/.*bench_measured_/, "", name); sub(/[(<].*/, "", name)
        printf "%-32s %10.0f instructions per call\n", name, count / frames
    }'
