#!/usr/bin/env bash
# Fills one container's log with 100,000 lines on a private engine, reads it
# with `docker logs` and through the log snapshot, and prints both mean times.
# Usage: bench/container_logs.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
lines=100000
bench_build container_logs_bench
bench_start_engine /tmp/twe-logs
export DOCKER_HOST="unix://$bench_sock"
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
TIDEWHARF_BENCH_ENGINE_SOCKET="$bench_sock" TIDEWHARF_BENCH_LOG_CONTAINER=bench-logs \
  "$bench_build_dir/bin/container_logs_bench"
