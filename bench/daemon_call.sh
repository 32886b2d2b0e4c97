#!/usr/bin/env bash
# Starts the daemon (optimised build) over a private engine holding 100
# containers, then prints:
#  - the daemon's resident memory after start-up and after 100 calls;
#  - the mean time of list_container through the daemon against the same
#    listing asked of the engine directly over its socket (one curl process
#    per round of calls, so curl's own start-up is hardly counted), and their
#    ratio.
# Usage: bench/daemon_call.sh   (needs root for the private engine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
engine_dir=/tmp/twe-dbench
data_dir="$(mktemp -d /tmp/tw-dbench-data.XXXXXX)"
"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
  -DTIDEWHARF_BENCH=ON >/dev/null
cmake --build "$build" --target tidewharf-daemon -- -j"$("$root/scripts/jobs")" >/dev/null
daemon_pid=""
cleanup() {
  if [ -n "$daemon_pid" ]; then kill -INT "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$data_dir"
}
trap cleanup EXIT
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
sock="$engine_dir/docker.sock"
have=$(docker -H "unix://$sock" ps -aq | wc -l)
for i in $(seq "$have" 99); do
  docker -H "unix://$sock" create --name "dbench-$i" tidewharf-test:latest sleep 1 >/dev/null
done

printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
TIDEWHARF_APP_DATA_DIR="$data_dir" TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000 "$build/bin/tidewharf-daemon" &
# (Set MALLOC_ARENA_MAX in the environment to see the allocator's share of
# the resident memory.)
daemon_pid=$!
for _ in $(seq 200); do [ -s "$data_dir/daemon-ipc.json" ] && break; sleep 0.05; done
port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$data_dir/daemon-ipc.json")
token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' "$data_dir/daemon-ipc.json")
rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/$daemon_pid/status"; }
curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:$port/_ipc/ping" >/dev/null
echo "daemon resident memory after start-up: $(rss)"

body='{"params":{"all":true},"confirm":false}'
call_urls() {
  for _ in $(seq "$1"); do
    echo "url = \"http://127.0.0.1:$port/v1/call/list_container\""
    echo 'output = "/dev/null"'
  done
}
daemon_calls() {
  call_urls "$1" | curl -s -K - -H "Authorization: Bearer $token" -H "Content-Type: application/json" -d "$body"
}
daemon_calls 100
echo "daemon resident memory after 100 list_container calls: $(rss)"

version=$(curl -s --unix-socket "$sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
engine_calls() {
  for _ in $(seq "$1"); do
    echo "url = \"http://docker/v$version/containers/json?all=true\""
    echo 'output = "/dev/null"'
  done | curl -s -K - --unix-socket "$sock"
}
# Interleaved rounds, so that a drift of the engine's own speed (it varies
# by a tenth from minute to minute here) weighs on both sides alike.
rounds=20 per_round=15
engine_calls 20
daemon_calls 20
direct_ns=0 through_ns=0
for _ in $(seq $rounds); do
  start=$(date +%s%N); engine_calls $per_round; end=$(date +%s%N)
  direct_ns=$(( direct_ns + end - start ))
  start=$(date +%s%N); daemon_calls $per_round; end=$(date +%s%N)
  through_ns=$(( through_ns + end - start ))
done
runs=$(( rounds * per_round ))
direct=$(( direct_ns / runs / 1000 ))
through=$(( through_ns / runs / 1000 ))
echo "engine directly over its socket: $direct us per listing of 100 containers"
echo "list_container through the daemon: $through us per listing of 100 containers"
awk -v a="$through" -v b="$direct" 'BEGIN { printf "ratio: %.2fx (target at most 1.2x)\n", a / b }'
echo "daemon resident memory at the end: $(rss)"
