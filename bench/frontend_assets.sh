#!/usr/bin/env bash
# Getting the largest embedded front-end file (decompressing its stored
# Brotli stream) beside `brotli -d` of the same stored bytes to /dev/null,
# for the program's table and for a generated 4 MB file; prints both mean
# times and their ratio (brotli -d / get; the target: at least 0.9).
# Usage: bench/frontend_assets.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build frontend_assets_bench
work=$(mktemp -d)
bench_at_exit 'rm -rf "$work"'
runs=50
for which in program synthetic; do
  read -r path stored size get_us < <("$bench_build_dir/bin/frontend_assets_bench" "$which" "$work/$which.br" "$runs")
  brotli_us=$(bench_mean_us "$runs" brotli -d -c "$work/$which.br")
  echo "$which: $path ($stored bytes stored, $size bytes): get $get_us us, brotli -d $brotli_us us"
  awk -v g="$get_us" -v b="$brotli_us" -v w="$which" 'BEGIN { printf "%s ratio (brotli -d / get): %.2f\n", w, b / (g > 0 ? g : 1) }'
done
