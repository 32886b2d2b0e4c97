#!/usr/bin/env bash
# The desktop program's container file commands on a private engine:
# download_folder_from_container of a 50 MB folder beside `docker cp` of
# the same folder (target: at least 0.7x its throughput), and
# list_container_files of a 10,000-entry folder beside `docker exec ... ls
# -la` of it (target: at most 1.5x its time).
# Usage: bench/gui_files.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build gui_files_bench
bench_start_engine /tmp/twe-gui-files
export DOCKER_HOST="unix://$bench_sock"
bench="$bench_build_dir/bin/gui_files_bench"
container=bench-gui-files
bench_at_exit 'docker rm -f bench-gui-files >/dev/null 2>&1'
docker rm -f "$container" >/dev/null 2>&1 || true
docker run -d --name "$container" --network none tidewharf-test:latest sleep 3600 >/dev/null
# 50 files of 1 MiB of random bytes (nothing to gain from compression), and
# a folder of 10,000 empty files.
docker exec "$container" sh -c '
  mkdir -p /bench/big /bench/many
  for i in $(seq 1 50); do head -c 1048576 /dev/urandom > /bench/big/part-$i; done
  cd /bench/many && seq 1 10000 | sed "s/^/entry-/" | xargs touch'
out="$(mktemp -d)"
bench_at_exit 'rm -rf "$out"'
# The commands' own log lines go to a file, shown when a run fails.
log="$out/commands.log"
bench_at_exit '[ -e "$log.failed" ] && cat "$log"'
runs=10
mb=50
docker_ms=$(bench_mean_ms "$runs" sh -c "rm -rf '$out/docker' && docker cp $container:/bench/big '$out/docker'")
read -r _ ours_ms < <("$bench" download "$bench_sock" "$container" /bench/big "$out/ours" "$runs" 2>>"$log" || echo 1 >"$log.failed")
[ "$(du -sb "$out/ours" 2>/dev/null | cut -f1)" -ge $((mb * 1048576)) ] || { echo "the download is incomplete"; touch "$log.failed"; exit 1; }
awk -v o="$ours_ms" -v d="$docker_ms" -v mb="$mb" 'BEGIN {
  printf "download of %d MiB: download_folder_from_container %.0f ms (%.1f MiB/s), docker cp %d ms (%.1f MiB/s), throughput ratio %.2f (target: at least 0.7)\n",
    mb, o, mb * 1000 / o, d, mb * 1000 / d, d / o }'
runs=20
docker_ms=$(bench_mean_ms "$runs" docker exec "$container" ls -la -- /bench/many)
read -r _ ours_ms listed < <("$bench" list "$bench_sock" "$container" /bench/many 10000 "$runs" 2>>"$log" || echo 1 >"$log.failed")
[ "${listed:-0}" -eq 10000 ] || { echo "listed ${listed:-no} entries, not 10000"; touch "$log.failed"; exit 1; }
awk -v o="$ours_ms" -v d="$docker_ms" 'BEGIN {
  printf "listing of 10,000 entries: list_container_files %.1f ms, docker exec ls -la %d ms, ratio %.2f (target: at most 1.5)\n",
    o, d, o / d }'
