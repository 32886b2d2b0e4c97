#!/usr/bin/env bash
# Wall time of `tidewharf container list` (daemon already running) beside
# `docker ps -a --format json`, both against the same private engine holding
# 100 containers; prints both means and their ratio.
# Usage: bench/cli_list.sh [RUNS]   (needs root for the private engine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-50}"
build="$root/build-bench"
engine_dir=/tmp/twe-clib
"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
  -DTIDEWHARF_BENCH=ON >/dev/null
cmake --build "$build" --target tidewharf tidewharf-daemon -- -j"$("$root/scripts/jobs")" >/dev/null
home="$(mktemp -d)"
cleanup() {
  local discovery="$home/.local/share/app.tidewharf/daemon-ipc.json"
  if [ -f "$discovery" ]; then
    kill "$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$discovery")" 2>/dev/null || true
  fi
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
sock="$engine_dir/docker.sock"
export DOCKER_HOST="unix://$sock" HOME="$home"
unset XDG_DATA_HOME TIDEWHARF_HOST TIDEWHARF_APP_DATA_DIR
have=$(docker ps -aq | wc -l)
for i in $(seq "$have" 99); do docker create --name "bench-$i" tidewharf-test:latest sleep 1 >/dev/null; done

tw="$build/bin/tidewharf"
# The daemon reaches the local engine through its saved settings.
data_dir="$home/.local/share/app.tidewharf"
mkdir -p "$data_dir"
printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
"$tw" container list >/dev/null  # starts the daemon: from here on it is warm
mean_us() {  # command... -> mean wall time per run in microseconds
  local start end
  for _ in 1 2 3; do "$@" >/dev/null; done
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000 ))
}
ours=$(mean_us "$tw" container list)
theirs=$(mean_us docker ps -a --format json)
echo "tidewharf container list:       ${ours} us per run (daemon warm, 100 containers)"
echo "docker ps -a --format json:     ${theirs} us per run"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (tidewharf / docker):     %.2f\n", a / b }'
