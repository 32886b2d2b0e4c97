#!/usr/bin/env bash
# One time-series sampler pass over a private engine with 20 running
# containers (the catalogue read, the listing, a one-shot statistics read
# per container, the raw insert) beside the same listing and one-shot
# statistics requests asked of the engine with curl, the statistics at once.
# Prints both medians and their ratio (target at most 1.2x).
# Usage: bench/sampler_pass.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
rounds="${TIDEWHARF_BENCH_ROUNDS:-9}"
bench_build sampler_pass_bench
bench_start_engine /tmp/twe-sbench
sock="$bench_sock"
bench_run_sleepers 20 sbench
bench_data_dir sbench

bench_engine_api_and_ids
engine="$bench_engine_api" ids="$bench_ids"
engine_pass() {
  local t0 t1
  t0=$(date +%s%N)
  curl -sf --unix-socket "$sock" "$engine/containers/json" >/dev/null
  # At once, as the sampler asks them: the engine answers each at its next
  # one-second collection tick.
  for id in $ids; do
    curl -sf --unix-socket "$sock" "$engine/containers/$id/stats?stream=false&one-shot=true" >/dev/null &
  done
  wait
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
engine_pass >/dev/null
e=$(for _ in $(seq "$rounds"); do engine_pass; done | bench_median)
s=$("$bench_build_dir/bin/sampler_pass_bench" "$sock" "$bench_data" "$rounds")
echo "listing and one-shot statistics requests with curl: median $e us"
echo "one sampler pass over LOCALHOST: median $s us"
awk -v s="$s" -v e="$e" 'BEGIN { printf "ratio: %.2fx (target at most 1.2x)\n", s / e }'
