#!/usr/bin/env bash
# One time-series sampler pass over a private engine with 20 running
# containers (the catalogue read, the listing, a one-shot statistics read
# per container, the raw insert) beside the same listing and one-shot
# statistics requests asked of the engine with curl one after another.
# Prints both medians and their ratio (target at most 1.2x).
# Usage: bench/sampler_pass.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
rounds="${TIDEWHARF_BENCH_ROUNDS:-9}"
bench_build sampler_pass_bench
bench_start_engine /tmp/twe-sbench
sock="$bench_sock"
for i in $(seq 1 20); do
  docker -H "unix://$sock" run -d --name "sbench-$i" tidewharf-test:latest sleep 3600 >/dev/null
done
bench_data_dir sbench

version=$(curl -s --unix-socket "$sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
engine="http://docker/v$version"
ids=$(docker -H "unix://$sock" ps -q --no-trunc)
engine_pass() {
  local t0 t1
  t0=$(date +%s%N)
  curl -sf --unix-socket "$sock" "$engine/containers/json" >/dev/null
  for id in $ids; do
    curl -sf --unix-socket "$sock" "$engine/containers/$id/stats?stream=false&one-shot=true" >/dev/null
  done
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
engine_pass >/dev/null
e=$(for _ in $(seq "$rounds"); do engine_pass; done | median)
s=$("$bench_build_dir/bin/sampler_pass_bench" "$sock" "$bench_data" "$rounds")
echo "listing and one-shot statistics requests with curl, one after another: median $e us"
echo "one sampler pass over LOCALHOST: median $s us"
awk -v s="$s" -v e="$e" 'BEGIN { printf "ratio: %.2fx (target at most 1.2x)\n", s / e }'
