#!/usr/bin/env bash
# The daemon's NDJSON streams on a private engine:
#  - throughput: a container that wrote 200,000 lines and exited, followed
#    to its end through "/v1/container/logs:stream" (curl -N) beside
#    `docker logs --follow`; prints lines per second of each, their ratio
#    (target: at least 0.8) and the lines delivered and dropped (the counts
#    of the "dropped" frames);
#  - memory: 100 quiet log streams of a running container held open at
#    once; prints the daemon's resident memory before and with them, and
#    the cost of one stream (target: at most 150 KB).
# Usage: bench/daemon_streams.sh [RUNS]   (needs root for the private engine;
# TIDEWHARF_BENCH_LINES another line count, TIDEWHARF_BENCH_STREAMS another
# number of idle streams)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
lines="${TIDEWHARF_BENCH_LINES:-200000}"
streams="${TIDEWHARF_BENCH_STREAMS:-100}"
bench_build tidewharf-daemon
bench_start_engine /tmp/twe-dstr
export DOCKER_HOST="unix://$bench_sock"
bench_data_dir dstr
bench_start_daemon
url="http://127.0.0.1:$bench_port/v1/container/logs:stream"

logs="bench-stream-logs-$$"
quiet="bench-stream-quiet-$$"
bench_at_exit "docker rm -f $logs $quiet >/dev/null 2>&1"
docker run --name "$logs" --network none tidewharf-test:latest \
  sh -c "seq 1 $lines | sed 's/\$/ of the stream benchmark/;s/^/log line /'" >/dev/null
docker run -d --name "$quiet" --network none tidewharf-test:latest sleep 3600 >/dev/null

follow_stream() {  # container, output file
  curl -sN -H "Authorization: Bearer $bench_token" -H 'Content-Type: application/json' \
    -H 'X-Tidewharf-Host: LOCALHOST' -d "{\"containerId\":\"$1\"}" "$url" >"$2"
}
frames="$bench_data/frames.ndjson"
ours=$(bench_mean_ms "$runs" follow_stream "$logs" "$frames")
theirs=$(bench_mean_ms "$runs" docker logs --follow "$logs")
# The last run's frames: the lines that came and the counts of the dropped ones.
read -r received dropped < <(bench_frame_counts "$frames")
last=$(tail -n 1 "$frames" | sed -n 's/.*"type":"\([a-z]*\)".*/\1/p')
awk -v a="$ours" -v b="$theirs" -v n="$lines" -v d="$dropped" -v r="$received" -v last="$last" 'BEGIN {
  printf "logs:stream through the daemon (curl -N): %d ms, %.0f lines/s (of the lines that came)\n", a, r * 1000 / a
  printf "docker logs --follow:                     %d ms, %.0f lines/s\n", b, n * 1000 / b
  printf "throughput ratio (daemon / docker): %.2f (target >= 0.80)\n", (r * 1000 / a) / (n * 1000 / b)
  printf "lines delivered: %d of %d; dropped (per the dropped frames): %d; last frame: %s\n", r, n, d, last
}'

# Idle streams: each is open once the daemon has sent its first heartbeat
# (15 s into a quiet stream).
before=$(bench_daemon_rss_kb)
idle_dir="$bench_data/idle"
mkdir -p "$idle_dir"
idle_pids=()
for i in $(seq "$streams"); do
  curl -sN -H "Authorization: Bearer $bench_token" -H 'Content-Type: application/json' \
    -H 'X-Tidewharf-Host: LOCALHOST' -d "{\"containerId\":\"$quiet\",\"tail\":\"0\"}" "$url" >"$idle_dir/$i" &
  idle_pids+=("$!")
done
bench_at_exit 'kill "${idle_pids[@]}" 2>/dev/null'
for _ in $(seq 300); do
  beating=$(cat "$idle_dir"/* | grep -c '"type":"heartbeat"' || true)
  [ "$beating" -ge "$streams" ] && break
  sleep 0.1
done
with=$(bench_daemon_rss_kb)
kill "${idle_pids[@]}" 2>/dev/null || true
wait "${idle_pids[@]}" 2>/dev/null || true
awk -v b="$before" -v w="$with" -v s="$streams" -v h="$beating" 'BEGIN {
  printf "daemon resident memory: %d kB before, %d kB with %d idle streams open (%d had their heartbeat)\n", b, w, s, h
  printf "per idle stream: %.1f KB (target <= 150 KB)\n", (w - b) / s
}'
