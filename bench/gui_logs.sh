#!/usr/bin/env bash
# The desktop program's container logs on a private engine: 100,000 lines
# followed through handle_logs (tail "0") into a counting channel beside
# `docker logs --follow` of the same kind of container (target: at least
# 0.9x its throughput), and the export of the 10,000 newest lines beside
# `docker logs --tail 10000 > file` (target: at least 0.8x its speed,
# resident memory growth under 10 MB).
# Usage: bench/gui_logs.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
lines=100000
bench_build gui_logs_bench
bench_start_engine /tmp/twe-gui-logs
export DOCKER_HOST="unix://$bench_sock"
bench="$bench_build_dir/bin/gui_logs_bench"
writer="sleep 1; seq 1 $lines | sed 's/^/log line number /'; exec sleep 60"
fresh() {
  docker rm -f bench-gui-logs >/dev/null 2>&1 || true
  docker create --name bench-gui-logs --network none tidewharf-test:latest sh -c "$writer" >/dev/null
}
bench_at_exit 'docker rm -f bench-gui-logs >/dev/null 2>&1'
ours=0 theirs=0
for _ in 1 2 3; do
  fresh
  t=$("$bench" follow "$bench_sock" bench-gui-logs "$lines" | awk '{print $3}')
  ours=$(awk -v a="$ours" -v b="$t" 'BEGIN { print a + b }')
  fresh
  t=$("$bench" docker-follow bench-gui-logs "$lines" | awk '{print $3}')
  theirs=$(awk -v a="$theirs" -v b="$t" 'BEGIN { print a + b }')
done
awk -v o="$ours" -v t="$theirs" -v n="$lines" 'BEGIN {
  printf "follow: handle_logs %.0f lines/s, docker logs --follow --timestamps %.0f lines/s, ratio %.2f (target: at least 0.9)\n",
    3 * n / o, 3 * n / t, t / o }'
docker rm -f bench-gui-logs >/dev/null 2>&1 || true
docker run --name bench-gui-logs --network none tidewharf-test:latest \
  sh -c "seq 1 $lines | sed 's/^/log line number /'" >/dev/null
out="$(mktemp -d)"
bench_at_exit 'rm -rf "$out"'
runs=20
docker_ms=$(bench_mean_ms "$runs" sh -c "docker logs --tail 10000 --timestamps bench-gui-logs > '$out/docker.txt' 2>&1")
read -r _ ours_ms _ rss_kb < <("$bench" export "$bench_sock" bench-gui-logs "$out/ours.txt" "$runs")
awk -v o="$ours_ms" -v d="$docker_ms" -v r="$rss_kb" 'BEGIN {
  printf "export of 10,000 lines: handle_export_logs %.1f ms, docker logs --tail 10000 %d ms, ratio %.2f (target: at least 0.8); resident memory growth %d kB (target: under 10240)\n",
    o, d, d / o, r }'
