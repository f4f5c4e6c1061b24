#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# HTTP throughput of the simulated device beside nginx on the same machine.
#
#   bench/bench_http.sh [--no-build] [--duration SECONDS] [--connections N]
#
# Builds the simulator (release preset), boots it on a fresh state folder with the USB network on a free
# loopback port, and runs nginx (without root, from a temporary prefix, one worker process as the device has
# one server thread; NGINX_WORKERS=auto gives it one per core) on loopback serving a static file of exactly
# the size of the /api/version reply body.
# wrk loads each in turn (2 threads, 50 connections, 10 s, latency statistics); the script prints requests
# per second, the 99th-percentile latency and the errors of each, and the ratio device / nginx. It exits
# non-zero when either run had errors.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build=1
duration=10
connections=50
while (($#)); do
    case "$1" in
    --no-build) build=0; shift ;;
    --duration) duration="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    *) echo "usage: bench/bench_http.sh [--no-build] [--duration SECONDS] [--connections N]" >&2; exit 2 ;;
    esac
done

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || [[ -x "/usr/sbin/$tool" ]] || {
        echo "bench_http: '$tool' is missing (./vorn setup installs it)" >&2
        exit 2
    }
done
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

if ((build)); then
    cmake --preset release >/dev/null
    cmake --build --preset release --target vorn_sim -j2 >/dev/null
fi
sim="build/release/targets/host/sim/vorn_sim"
[[ -x "$sim" ]] || { echo "bench_http: $sim is not built" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-http-XXXXXX")"
sim_pid=""
nginx_pid=""
cleanup() {
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_for() { # url
    for _ in $(seq 1 300); do
        curl -sf -o /dev/null "$1" && return 0
        sleep 0.1
    done
    echo "bench_http: $1 does not answer" >&2
    return 1
}

# ---- the device ----------------------------------------------------------------------------------------
http_port="$(free_port)"
shell_port="$(free_port)"
"$sim" --state "$work/state" --http-port "$http_port" --shell-port "$shell_port" --log-level warn \
    </dev/null >"$work/console.log" 2>&1 &
sim_pid=$!
device_url="http://127.0.0.1:$http_port/api/version"
wait_for "$device_url"
curl -sf -o "$work/version.json" "$device_url"
body_size="$(stat -c %s "$work/version.json")"

# ---- nginx with a file of the same size ----------------------------------------------------------------
nginx_port="$(free_port)"
mkdir -p "$work/nginx/html" "$work/nginx/logs" "$work/nginx/tmp"
head -c "$body_size" /dev/zero | tr '\0' 'x' >"$work/nginx/html/version.json"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
user $(id -un) $(id -gn);
worker_processes ${NGINX_WORKERS:-1};
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/tmp/body;
    proxy_temp_path $work/nginx/tmp/proxy;
    fastcgi_temp_path $work/nginx/tmp/fastcgi;
    uwsgi_temp_path $work/nginx/tmp/uwsgi;
    scgi_temp_path $work/nginx/tmp/scgi;
    default_type application/json;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/nginx/html;
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
nginx_url="http://127.0.0.1:$nginx_port/version.json"
wait_for "$nginx_url"

# ---- load ----------------------------------------------------------------------------------------------
run_wrk() { # name url
    wrk -t2 -c"$connections" -d"${duration}s" --latency "$2" >"$work/$1.wrk"
}

# "9.87ms" / "1.02s" / "850.00us" -> milliseconds
to_ms() {
    awk -v v="$1" 'BEGIN {
        if (v ~ /us$/) { sub(/us$/, "", v); printf "%.3f", v / 1000 }
        else if (v ~ /ms$/) { sub(/ms$/, "", v); printf "%.3f", v }
        else if (v ~ /m$/) { sub(/m$/, "", v); printf "%.3f", v * 60000 }
        else { sub(/s$/, "", v); printf "%.3f", v * 1000 } }'
}

report() { # name -> "rps p99_ms errors"
    local file="$work/$1.wrk"
    local rps p99 socket_errors non2xx
    rps="$(awk '/^Requests\/sec:/ { print $2 }' "$file")"
    p99="$(awk '$1 == "99%" { print $2 }' "$file")"
    socket_errors="$(awk '/Socket errors:/ { gsub(",", ""); print $4 + $6 + $8 + $10 }' "$file")"
    non2xx="$(awk '/Non-2xx or 3xx responses:/ { print $NF }' "$file")"
    echo "${rps:-0} $(to_ms "${p99:-0ms}") $(( ${socket_errors:-0} + ${non2xx:-0} ))"
}

run_wrk device "$device_url"
run_wrk nginx "$nginx_url"
if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "bench_http: the simulator ended during the run" >&2
    exit 1
fi

read -r device_rps device_p99 device_errors <<<"$(report device)"
read -r nginx_rps nginx_p99 nginx_errors <<<"$(report nginx)"
ratio="$(awk -v a="$device_rps" -v b="$nginx_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"

printf 'bench_http: GET /api/version, %s-byte body, wrk -t2 -c%s -d%ss\n' "$body_size" "$connections" "$duration"
printf '%-8s %12s %12s %8s\n' "server" "req/s" "p99 ms" "errors"
printf '%-8s %12s %12s %8s\n' "device" "$device_rps" "$device_p99" "$device_errors"
printf '%-8s %12s %12s %8s\n' "nginx" "$nginx_rps" "$nginx_p99" "$nginx_errors"
printf 'ratio device/nginx: %s (goal >= 0.5)\n' "$ratio"

((device_errors == 0 && nginx_errors == 0))
