#!/usr/bin/env bash
# Wall time of `tidewharf container list` (daemon already running) beside
# `docker ps -a --format json`, both against the same private engine holding
# 100 containers; prints both means and their ratio.
# Usage: bench/cli_list.sh [RUNS]   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-50}"
bench_build tidewharf tidewharf-daemon
bench_start_engine /tmp/twe-clib
# The daemon the command line starts reaches the engine through its saved settings.
bench_cli_home
have=$(docker ps -aq | wc -l)
for i in $(seq "$have" 99); do docker create --name "bench-$i" tidewharf-test:latest sleep 1 >/dev/null; done

tw="$bench_build_dir/bin/tidewharf"
"$tw" container list >/dev/null  # starts the daemon: from here on it is warm
ours=$(bench_mean_us "$runs" "$tw" container list)
theirs=$(bench_mean_us "$runs" docker ps -a --format json)
echo "tidewharf container list:       ${ours} us per run (daemon warm, 100 containers)"
echo "docker ps -a --format json:     ${theirs} us per run"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (tidewharf / docker):     %.2f\n", a / b }'
