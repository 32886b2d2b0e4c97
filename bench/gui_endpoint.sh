#!/usr/bin/env bash
# The desktop program's local endpoint (gui_endpoint_bench, optimised build)
# beside the daemon, over one private engine:
#  - list_container of 100 containers through the endpoint against the same
#    call through the daemon (target: at most 1.1x);
#  - a log stream of 100,000 lines of an exited container through the
#    endpoint's follow_logs against `docker logs --follow` (target: at
#    least 0.95x the throughput), and against `docker logs --follow
#    --timestamps`, which asks the engine what follow_logs asks it (lines
#    with their timestamps, the default of follow_logs): the engine's own
#    cost of the timestamps, apart from ours; and follow_logs without
#    timestamps against `docker logs --follow`, the same request of both.
# Usage: bench/gui_endpoint.sh [RUNS]   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
lines="${TIDEWHARF_BENCH_LINES:-100000}"
bench_build tidewharf-daemon gui_endpoint_bench
bench_start_engine /tmp/twe-gbench
export DOCKER_HOST="unix://$bench_sock"
have=$(docker ps -aq | wc -l)
for i in $(seq "$have" 99); do
  docker create --name "gbench-$i" tidewharf-test:latest sleep 1 >/dev/null
done
bench_data_dir gbench
bench_start_daemon
bench_start_gui_endpoint
bench_rpc_pairs list_container '{"params":{"all":true},"confirm":false}' "listing of 100 containers"

name="gbench-logs-$$"
docker rm -f "$name" >/dev/null 2>&1 || true
docker run -d --name "$name" tidewharf-test:latest \
  sh -c "i=0; while [ \$i -lt $lines ]; do echo \"log line \$i of the follow benchmark\"; i=\$((i+1)); done" >/dev/null
docker wait "$name" >/dev/null
# Optional: more parameters, as JSON members after the container's id.
stream_logs() {
  curl -s -N -H "Authorization: Bearer $bench_gui_token" -H "Content-Type: application/json" \
    -H "X-Tidewharf-Host: LOCALHOST" -d "{\"params\":{\"containerId\":\"$name\"${1:-}},\"confirm\":false}" \
    "http://127.0.0.1:$bench_gui_port/v1/container/logs:stream"
}
frames="$bench_gui_data/frames.ndjson"
stream_logs >"$frames"
read -r received dropped < <(bench_frame_counts "$frames")
ours=$(bench_mean_ms "$runs" stream_logs)
# Without timestamps: the engine is asked what plain `docker logs` asks it.
plain=$(bench_mean_ms "$runs" stream_logs ',"timestamps":false')
theirs=$(bench_mean_ms "$runs" docker logs --follow "$name")
stamped=$(bench_mean_ms "$runs" docker logs --follow --timestamps "$name")
docker rm -f "$name" >/dev/null
awk -v a="$ours" -v b="$theirs" -v t="$stamped" -v p="$plain" -v n="$lines" -v d="$dropped" -v r="$received" 'BEGIN {
  printf "follow_logs through the desktop endpoint: %d ms, %.0f lines/s (of the lines that came)\n", a, r * 1000 / a
  printf "the same without timestamps:              %d ms, %.0f lines/s\n", p, n * 1000 / p
  printf "docker logs --follow:                     %d ms, %.0f lines/s\n", b, n * 1000 / b
  printf "docker logs --follow --timestamps:        %d ms, %.0f lines/s\n", t, n * 1000 / t
  printf "throughput ratio (endpoint / docker): %.2f (target >= 0.95)\n", (r * 1000 / a) / (n * 1000 / b)
  printf "throughput ratio (endpoint / docker with timestamps): %.2f\n", (r * 1000 / a) / (n * 1000 / t)
  printf "throughput ratio without timestamps on both sides: %.2f\n", b / p
  printf "lines received: %d of %d; dropped: %d\n", r, n, d
}'
