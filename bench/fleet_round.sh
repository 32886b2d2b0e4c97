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
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
rounds="${TIDEWHARF_BENCH_ROUNDS:-7}"
bench_build tidewharf-daemon
bench_start_engine /tmp/twe-fbench
sock="$bench_sock"
bench_run_sleepers 20 fbench
bench_data_dir fbench
bench_start_daemon
port="$bench_port" token="$bench_token"

bench_engine_api_and_ids
engine="$bench_engine_api" ids="$bench_ids"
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
daemon_round >/dev/null
engine_round >/dev/null
e=$(for _ in $(seq "$rounds"); do engine_round; done | bench_median)
d=$(for _ in $(seq "$rounds"); do daemon_round; done | bench_median)
echo "engine requests of one round with curl, one after another: median $e us"
echo "fleet round over LOCALHOST through the daemon: median $d us"
awk -v d="$d" -v e="$e" 'BEGIN { printf "ratio: %.2fx (target at most 1.3x)\n", d / e }'
