#!/usr/bin/env bash
# Lists 200 containers through the engine client and with curl --unix-socket
# against the same private engine, and prints both mean times.
# Usage: bench/engine_list.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build engine_list_bench
bench_start_engine /tmp/twe-bench
sock="$bench_sock"
have=$(docker -H "unix://$sock" ps -aq | wc -l)
for i in $(seq "$have" 199); do
  docker -H "unix://$sock" create --name "bench-$i" tidewharf-test:latest sleep 1 >/dev/null
done
version=$(curl -s --unix-socket "$sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
# One curl process for all runs, so its start-up cost is not counted.
runs=300
urls=()
for _ in $(seq $runs); do urls+=("http://docker/v$version/containers/json?all=true"); done
curl -s --unix-socket "$sock" "${urls[@]:0:20}" >/dev/null  # warm up
start=$(date +%s%N)
curl -s --unix-socket "$sock" "${urls[@]}" >/dev/null
end=$(date +%s%N)
echo "curl --unix-socket: $(( (end - start) / runs / 1000 )) us per listing of 200 containers"
TIDEWHARF_BENCH_ENGINE_SOCKET="$sock" "$bench_build_dir/bin/engine_list_bench"
