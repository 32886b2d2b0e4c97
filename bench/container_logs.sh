#!/usr/bin/env bash
# Fills one container's log with 100,000 lines on a private engine, reads it
# with `docker logs` and through the log snapshot, and prints both mean times.
# Usage: bench/container_logs.sh   (needs root for the private engine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TIDEWHARF_BENCH_BUILD:-$root/build-bench}"
engine_dir=/tmp/twe-logs
lines=100000
"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
  -DTIDEWHARF_BENCH=ON >/dev/null
cmake --build "$build" --target container_logs_bench -- -j"$("$root/scripts/jobs")" >/dev/null
trap '"$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true' EXIT
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
export DOCKER_HOST="unix://$engine_dir/docker.sock"
docker rm -f bench-logs >/dev/null 2>&1 || true
docker run --name bench-logs --network none tidewharf-test:latest \
  sh -c "seq 1 $lines | sed 's/^/log line number /'; seq 1 1000 | sed 's/^/error line /' >&2" >/dev/null 2>&1
runs=20
docker logs bench-logs >/dev/null 2>&1  # warm up
start=$(date +%s%N)
for _ in $(seq $runs); do docker logs bench-logs >/dev/null 2>&1; done
end=$(date +%s%N)
echo "docker logs: $(( (end - start) / runs / 1000000 )) ms per read of $((lines + 1000)) lines"
start=$(date +%s%N)
for _ in $(seq $runs); do docker logs --timestamps bench-logs >/dev/null 2>&1; done
end=$(date +%s%N)
echo "docker logs --timestamps: $(( (end - start) / runs / 1000000 )) ms per read"
TIDEWHARF_BENCH_ENGINE_SOCKET="$engine_dir/docker.sock" TIDEWHARF_BENCH_LOG_CONTAINER=bench-logs \
  "$build/bin/container_logs_bench"
