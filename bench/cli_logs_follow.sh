#!/usr/bin/env bash
# Throughput of `tidewharf container logs --follow` (through the daemon)
# beside `docker logs --follow`, on one container of a private engine that
# wrote 100,000 lines and exited, so both follow the whole log to its end.
# Prints lines per second of each, their ratio (target: at least 0.7) and
# the frames the daemon dropped (the counts of "dropped" frames of a --json
# run).
# Usage: bench/cli_logs_follow.sh [RUNS]   (needs root for the private engine;
# TIDEWHARF_BENCH_BUILD names an existing build to use instead of the
# optimised build-bench/, TIDEWHARF_BENCH_LINES another line count)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
lines="${TIDEWHARF_BENCH_LINES:-100000}"
bench_build tidewharf tidewharf-daemon
bench_start_engine /tmp/twe-clif
bench_cli_home

name="bench-follow-$$"
docker rm -f "$name" >/dev/null 2>&1 || true
docker run -d --name "$name" tidewharf-test:latest \
  sh -c "i=0; while [ \$i -lt $lines ]; do echo \"log line \$i of the follow benchmark\"; i=\$((i+1)); done" >/dev/null
docker wait "$name" >/dev/null

tw="$bench_build_dir/bin/tidewharf"
"$tw" container list >/dev/null  # starts the daemon: from here on it is warm

ours=$(bench_mean_ms "$runs" "$tw" container logs "$name" --follow)
theirs=$(bench_mean_ms "$runs" docker logs --follow "$name")
# One --json run: the data frames that came and the counts of the dropped ones.
frames="$bench_home/frames.ndjson"
"$tw" container logs "$name" --follow --json >"$frames"
read -r received dropped < <(bench_frame_counts "$frames")
docker rm -f "$name" >/dev/null
awk -v a="$ours" -v b="$theirs" -v n="$lines" -v d="$dropped" -v r="$received" 'BEGIN {
  printf "tidewharf container logs --follow: %d ms, %.0f lines/s (of the lines that came)\n", a, r * 1000 / a
  printf "docker logs --follow:              %d ms, %.0f lines/s\n", b, n * 1000 / b
  printf "throughput ratio (tidewharf / docker): %.2f (target >= 0.70)\n", (r * 1000 / a) / (n * 1000 / b)
  printf "lines received: %d of %d; dropped (per the daemon'"'"'s dropped frames): %d\n", r, n, d
}'
