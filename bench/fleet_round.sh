#!/usr/bin/env bash
# Starts the daemon over a private engine with 20 running containers and
# times one fleet round over LOCALHOST (POST /v1/fleet/round, read to its
# end) against the engine requests that round makes, asked of the engine
# directly with curl one after another: /version, every container, the
# running ones, one statistics sample per running container, /version,
# /info and /system/df. Prints both medians and their ratio (target at most
# 1.3x).
# Usage: bench/fleet_round.sh   (needs root for the private engine)
#   TIDEWHARF_BENCH_BUILD=<folder> uses a daemon built there instead of the
#   optimised build-bench/ (e.g. build-test/, whose sanitizers slow it down).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TIDEWHARF_BENCH_BUILD:-$root/build-bench}"
engine_dir=/tmp/twe-fbench
data_dir="$(mktemp -d /tmp/tw-fbench-data.XXXXXX)"
rounds="${TIDEWHARF_BENCH_ROUNDS:-7}"
. "$root/bench/daemon_bench_setup.sh"
if [ -z "${TIDEWHARF_BENCH_BUILD:-}" ]; then bench_build_daemon; fi
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
sock="$engine_dir/docker.sock"
for i in $(seq 1 20); do
  docker -H "unix://$sock" run -d --name "fbench-$i" tidewharf-test:latest sleep 3600 >/dev/null
done

printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
TIDEWHARF_APP_DATA_DIR="$data_dir" TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000 "$build/bin/tidewharf-daemon" 2>/dev/null &
daemon_pid=$!
for _ in $(seq 400); do [ -s "$data_dir/daemon-ipc.json" ] && break; sleep 0.05; done
port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$data_dir/daemon-ipc.json")
token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' "$data_dir/daemon-ipc.json")

version=$(curl -s --unix-socket "$sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
engine="http://docker/v$version"
ids=$(docker -H "unix://$sock" ps -q --no-trunc)
engine_round() {
  local t0 t1
  t0=$(date +%s%N)
  for path in /version "/containers/json?all=1" /containers/json; do
    curl -sf --unix-socket "$sock" "$engine$path" >/dev/null
  done
  for id in $ids; do curl -sf --unix-socket "$sock" "$engine/containers/$id/stats?stream=false" >/dev/null; done
  for path in /version /info /system/df; do curl -sf --unix-socket "$sock" "$engine$path" >/dev/null; done
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
daemon_round() {
  local t0 t1 out
  t0=$(date +%s%N)
  out=$(curl -sfN -X POST -H "Authorization: Bearer $token" -H "Content-Type: application/json" -d '{}' \
    "http://127.0.0.1:$port/v1/fleet/round")
  t1=$(date +%s%N)
  case "$out" in *'"kind":"ok"'*) ;; *) echo "round failed: $out" >&2; exit 1 ;; esac
  echo $(((t1 - t0) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
daemon_round >/dev/null
engine_round >/dev/null
e=$(for _ in $(seq "$rounds"); do engine_round; done | median)
d=$(for _ in $(seq "$rounds"); do daemon_round; done | median)
echo "engine requests of one round with curl, one after another: median $e us"
echo "fleet round over LOCALHOST through the daemon: median $d us"
awk -v d="$d" -v e="$e" 'BEGIN { printf "ratio: %.2fx (target at most 1.3x)\n", d / e }'
