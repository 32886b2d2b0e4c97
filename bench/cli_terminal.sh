#!/usr/bin/env bash
# Output throughput of `tidewharf container terminal` beside
# `docker exec -it`: each runs `cat` of a 16 MB text file in the same
# container of a private engine, under `script` (a pseudo-terminal for the
# console) with the output thrown away. Prints the mean time and throughput
# of each and their ratio (target: at least 0.5).
# Usage: bench/cli_terminal.sh [RUNS]   (needs root for the private engine;
# TIDEWHARF_BENCH_BUILD names an existing build to use instead of the
# optimised build-bench/)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
bytes=$((16 * 1024 * 1024))
name="bench-cli-term-$$"
bench_build tidewharf tidewharf-daemon
bench_start_engine /tmp/twe-cli-term
bench_cli_home
bench_at_exit 'docker rm -f "$name" >/dev/null 2>&1'
tw="$bench_build_dir/bin/tidewharf"

docker run -d --name "$name" --network none tidewharf-test:latest sleep 3600 >/dev/null
# The file, and a "shell" that prints it: both commands run the same
# program in the container, with nothing typed.
docker exec "$name" sh -c "yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c $bytes > /big.txt
printf '#!/bin/sh\ncat /big.txt\n' > /catbig && chmod +x /catbig"

"$tw" container list >/dev/null  # starts the daemon: from here on it is warm

on_pty() { script -qefc "$1" /dev/null </dev/null >/dev/null; }
mean_ms() {  # command line -> mean wall time per run in milliseconds
  local start end
  on_pty "$1"
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do on_pty "$1"; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000000 ))
}
ours=$(mean_ms "$tw container terminal $name --shell /catbig")
theirs=$(mean_ms "docker exec -it $name /catbig")
awk -v a="$ours" -v b="$theirs" -v n="$bytes" 'BEGIN {
  printf "tidewharf container terminal: %d ms, %.1f MB/s\n", a, n / 1048576 * 1000 / a
  printf "docker exec -it:              %d ms, %.1f MB/s\n", b, n / 1048576 * 1000 / b
  printf "throughput ratio (tidewharf / docker): %.2f (target >= 0.50)\n", b / a
}'
