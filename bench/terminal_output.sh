#!/usr/bin/env bash
# 50 MB of terminal output: through the daemon's terminal route (a
# WebSocket, base64 in JSON messages) beside `docker exec -t` on the same
# private engine, each writing the same command's output away; prints both
# times and their throughput ratio (the target: at least 0.5).
# Usage: bench/terminal_output.sh   (needs root for the private engine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TIDEWHARF_BENCH_BUILD:-$root/build-bench}"
engine_dir=/tmp/twe-term
data_dir="$(mktemp -d /tmp/tw-term-data.XXXXXX)"
bytes=$((50 * 1000 * 1000))
"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
  -DTIDEWHARF_BENCH=ON >/dev/null
cmake --build "$build" --target tidewharf-daemon terminal_output_bench -- -j"$("$root/scripts/jobs")" >/dev/null
daemon_pid=""
cleanup() {
  if [ -n "$daemon_pid" ]; then kill -INT "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
  docker -H "unix://$engine_dir/docker.sock" rm -f bench-term >/dev/null 2>&1 || true
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$data_dir"
}
trap cleanup EXIT
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
sock="$engine_dir/docker.sock"
docker -H "unix://$sock" rm -f bench-term >/dev/null 2>&1 || true
docker -H "unix://$sock" run -d --name bench-term --network none tidewharf-test:latest sleep 3600 >/dev/null

printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
TIDEWHARF_APP_DATA_DIR="$data_dir" TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000 "$build/bin/tidewharf-daemon" &
daemon_pid=$!
for _ in $(seq 200); do [ -s "$data_dir/daemon-ipc.json" ] && break; sleep 0.05; done
port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$data_dir/daemon-ipc.json")
token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' "$data_dir/daemon-ipc.json")

start=$(date +%s%N)
docker -H "unix://$sock" exec -t bench-term sh -c "head -c $bytes /dev/zero | tr '\\0' x" >/dev/null
end=$(date +%s%N)
docker_ms=$(( (end - start) / 1000000 ))
echo "docker exec -t: $bytes bytes in $docker_ms ms"
out=$("$build/bin/terminal_output_bench" "$port" "$token" bench-term "$bytes")
echo "$out"
daemon_s=$(echo "$out" | sed -n 's/.* \([0-9.]*\) s,.*/\1/p')
awk -v d="$docker_ms" -v t="$daemon_s" 'BEGIN { printf "throughput ratio (daemon / docker): %.2f\n", (d / 1000) / t }'
