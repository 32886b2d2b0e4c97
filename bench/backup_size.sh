#!/usr/bin/env bash
# The desktop program's estimate_bind_mount_size of a folder of 100,000
# small files beside `docker run --rm -v P:/data:ro alpine:latest du -sb
# /data` (target: at most 1.2 times its time), taken in turns. Prints both
# means and their ratio.
# Usage: bench/backup_size.sh   (needs root for the private engine;
# TIDEWHARF_BENCH_FILES another number of files, TIDEWHARF_BENCH_RUNS runs)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
files="${TIDEWHARF_BENCH_FILES:-100000}"
runs="${TIDEWHARF_BENCH_RUNS:-5}"
bench_build backup_size_bench
bench_start_engine /tmp/twe-bsize
folder="$(mktemp -d /tmp/tw-bsize.XXXXXX)"
bench_at_exit 'rm -rf "$folder"'
mkdir -p "$folder/data"
# 100 folders of files of a few bytes each.
for d in $(seq 0 $(( (files - 1) / 1000 ))); do
  mkdir "$folder/data/$d"
  (cd "$folder/data/$d" && seq $(( d * 1000 + 1 )) $(( d * 1000 + 1000 < files ? d * 1000 + 1000 : files )) \
    | xargs -n 1000 sh -c 'for f; do echo "$f" > "$f"; done' sh)
done
docker -H "unix://$bench_sock" rm -f bench-bsize >/dev/null 2>&1 || true
bench_at_exit 'docker -H "unix://$bench_sock" rm -f bench-bsize >/dev/null 2>&1'
docker -H "unix://$bench_sock" create --name bench-bsize tidewharf-test:latest true >/dev/null

out=$("$bench_build_dir/bin/backup_size_bench" "$bench_sock" bench-bsize "$folder/data" "$runs" \
  docker -H "unix://$bench_sock" run --rm -v "$folder/data:/data:ro" alpine:latest du -sb /data)
echo "$out"
echo "$out" | awk '$1 == "estimate" { printf "estimate_bind_mount_size: %s bytes in %.0f ms; docker run du -sb: %.0f ms; ratio %.2f\n", $2, $3, $5, $3 / $5 }'
