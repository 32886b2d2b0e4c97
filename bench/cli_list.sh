#!/usr/bin/env bash
# Wall time of `tidewharf container list` (daemon already running) beside
# `docker ps -a --format json`, both against the same private engine holding
# 100 containers; prints both means and their ratio.
# Usage: bench/cli_list.sh [RUNS]   (needs root for the private engine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-50}"
engine_dir=/tmp/twe-clib
# shellcheck source=bench/cli_bench_env.sh
. "$root/bench/cli_bench_env.sh"
have=$(docker ps -aq | wc -l)
for i in $(seq "$have" 99); do docker create --name "bench-$i" tidewharf-test:latest sleep 1 >/dev/null; done

"$tw" container list >/dev/null  # starts the daemon: from here on it is warm
# shellcheck source=bench/mean_us.sh
. "$root/bench/mean_us.sh"
ours=$(mean_us "$tw" container list)
theirs=$(mean_us docker ps -a --format json)
echo "tidewharf container list:       ${ours} us per run (daemon warm, 100 containers)"
echo "docker ps -a --format json:     ${theirs} us per run"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (tidewharf / docker):     %.2f\n", a / b }'
