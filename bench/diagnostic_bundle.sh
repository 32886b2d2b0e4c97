#!/usr/bin/env bash
# The desktop program's diagnostics bundle on a private engine: a stack of
# four containers with 10,000 log lines each, bundled through the command,
# beside the engine's own client reading the same (`docker inspect`,
# `docker logs --timestamps --tail 10000`, one `docker stats --no-stream` of
# the four) and `zip -6 -r` of what it wrote (target: at most 1.5x its wall
# time); and the bundle packer on 512 MiB of text beside `zip -6` of the
# same files (target: at least 0.9x its throughput).
# Usage: bench/diagnostic_bundle.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build diagnostic_bundle_bench
bench_start_engine /tmp/twe-diag
export DOCKER_HOST="unix://$bench_sock"
bench="$bench_build_dir/bin/diagnostic_bundle_bench"
project=benchdiag
names=()
for i in 1 2 3 4; do names+=("$project-$i"); done
bench_at_exit 'docker rm -f "${names[@]}" >/dev/null 2>&1'
for name in "${names[@]}"; do
  docker rm -f "$name" >/dev/null 2>&1 || true
  docker run -d --name "$name" --network none -e API_TOKEN=bench-secret \
    --label com.docker.compose.project=$project --label com.docker.compose.service="$name" \
    --label com.docker.compose.project.working_dir=/bench tidewharf-test:latest \
    sh -c 'seq 1 10000 | sed "s/^/a log line of the benchmark, number /"; exec sleep 3600' >/dev/null
done
for name in "${names[@]}"; do
  until [ "$(docker logs "$name" 2>&1 | wc -l)" -ge 10000 ]; do sleep 0.2; done
done
out="$(mktemp -d)"
bench_at_exit 'rm -rf "$out"'
log="$out/commands.log"
bench_at_exit '[ -e "$log.failed" ] && cat "$log"'

peer() {
  rm -rf "$out/peer" "$out/peer.zip" && mkdir -p "$out/peer"
  for name in "${names[@]}"; do
    mkdir -p "$out/peer/$name"
    docker inspect "$name" >"$out/peer/$name/inspect.json"
    docker logs --timestamps --tail 10000 "$name" >"$out/peer/$name/logs.txt" 2>&1
  done
  docker stats --no-stream "${names[@]}" >"$out/peer/stats.txt"
  (cd "$out/peer" && zip -q -6 -r "$out/peer.zip" .)
}
runs=3
peer_ms=$(bench_mean_ms "$runs" peer)
read -r _ ours_ms < <("$bench" bundle "$bench_sock" "$project" "$out/bundle.zip" "$runs" 2>>"$log" || echo 1 >"$log.failed")
[ -s "$out/bundle.zip" ] || { echo "no bundle was written"; touch "$log.failed"; exit 1; }
awk -v o="$ours_ms" -v d="$peer_ms" 'BEGIN {
  printf "bundle of 4 containers x 10,000 log lines: create_diagnostic_bundle %.0f ms, docker inspect+logs+stats and zip -6 %d ms, ratio %.2f (target: at most 1.5)\n",
    o, d, o / d }'

# 512 MiB of text in eight files.
mkdir -p "$out/text"
for i in 1 2 3 4 5 6 7 8; do
  seq -f "%.0f 2026-12-28T00:00:00Z a line of text the packer compresses, part $i" 1 1000000 >"$out/text/part-$i.txt"
  truncate -s 67108864 "$out/text/part-$i.txt"
done
runs=3
zip_ms=$(bench_mean_ms "$runs" sh -c "rm -f '$out/text.zip' && cd '$out/text' && zip -q -6 '$out/text.zip' part-*.txt")
read -r _ pack_ms bytes < <("$bench" pack "$out/text" "$out/packed.zip" "$runs" 2>>"$log" || echo 1 >"$log.failed")
[ "${bytes:-0}" -eq $((512 * 1048576)) ] || { echo "packed ${bytes:-no} bytes, not 512 MiB"; touch "$log.failed"; exit 1; }
awk -v o="$pack_ms" -v d="$zip_ms" 'BEGIN {
  printf "packer on 512 MiB of text: pack_bundle %.0f ms (%.1f MiB/s), zip -6 %d ms (%.1f MiB/s), throughput ratio %.2f (target: at least 0.9)\n",
    o, 512000 / o, d, 512000 / d, d / o }'
