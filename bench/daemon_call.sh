#!/usr/bin/env bash
# Starts the daemon (optimised build) over a private engine holding 100
# containers, then prints:
#  - the daemon's resident memory after start-up and after 100 calls;
#  - the time of list_container through the daemon against the same listing
#    asked of the engine directly over its socket, as curl times each call,
#    and their ratio.
# Usage: bench/daemon_call.sh   (needs root for the private engine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
engine_dir=/tmp/twe-dbench
data_dir="$(mktemp -d /tmp/tw-dbench-data.XXXXXX)"
. "$root/bench/daemon_bench_setup.sh"
bench_build_daemon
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
# Pairs of calls, the engine's own listing and then the daemon's, one after
# the other in one curl process that keeps both connections open and times
# each call. The engine's own time varies by half from call to call here;
# taken in pairs, both sides meet it alike.
quoted_body=$(printf '%s' "$body" | sed 's/"/\\"/g')
pair_config() {
  for i in $(seq "$1"); do
    if [ "$i" -gt 1 ]; then echo next; fi
    cat <<EOF
url = "http://docker/v$version/containers/json?all=true"
unix-socket = "$sock"
output = "/dev/null"
write-out = "engine %{time_total}\\n"
next
url = "http://127.0.0.1:$port/v1/call/list_container"
header = "Authorization: Bearer $token"
header = "Content-Type: application/json"
data = "$quoted_body"
output = "/dev/null"
write-out = "daemon %{time_total}\\n"
EOF
  done
}
pair_config 20 | curl -s -K - >/dev/null
pairs=300
pair_config "$pairs" | curl -s -K - | sort -k1,1 -k2,2g | awk -v pairs="$pairs" '
  { t[$1] += $2; v[$1, ++n[$1]] = $2 }
  function median(side,   m) { m = n[side]; return (m % 2) ? v[side, (m + 1) / 2] : (v[side, m / 2] + v[side, m / 2 + 1]) / 2 }
  END {
    if (n["engine"] != pairs || n["daemon"] != pairs) { print "some calls failed"; exit 1 }
    printf "engine directly over its socket: mean %d us, median %d us per listing of 100 containers\n", t["engine"] / pairs * 1e6, median("engine") * 1e6
    printf "list_container through the daemon: mean %d us, median %d us per listing of 100 containers\n", t["daemon"] / pairs * 1e6, median("daemon") * 1e6
    printf "ratio: %.2fx of the means, %.2fx of the medians (target at most 1.3x)\n", t["daemon"] / t["engine"], median("daemon") / median("engine")
  }'
echo "daemon resident memory at the end: $(rss)"
