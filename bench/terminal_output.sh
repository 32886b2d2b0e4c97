#!/usr/bin/env bash
# 50 MB of terminal output: through the daemon's terminal route (a
# WebSocket, base64 in JSON messages) beside `docker exec -t` on the same
# private engine, each writing the same command's output away; prints both
# times and their throughput ratio (the target: at least 0.5).
# Usage: bench/terminal_output.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bytes=$((50 * 1000 * 1000))
bench_build tidewharf-daemon terminal_output_bench
bench_start_engine /tmp/twe-term
sock="$bench_sock"
bench_data_dir term
docker -H "unix://$sock" rm -f bench-term >/dev/null 2>&1 || true
bench_at_exit 'docker -H "unix://$bench_sock" rm -f bench-term >/dev/null 2>&1'
docker -H "unix://$sock" run -d --name bench-term --network none tidewharf-test:latest sleep 3600 >/dev/null

bench_start_daemon
port="$bench_port" token="$bench_token"

start=$(date +%s%N)
docker -H "unix://$sock" exec -t bench-term sh -c "head -c $bytes /dev/zero | tr '\\0' x" >/dev/null
end=$(date +%s%N)
docker_ms=$(( (end - start) / 1000000 ))
echo "docker exec -t: $bytes bytes in $docker_ms ms"
out=$("$bench_build_dir/bin/terminal_output_bench" "$port" "$token" bench-term "$bytes")
echo "$out"
daemon_s=$(echo "$out" | sed -n 's/.* \([0-9.]*\) s,.*/\1/p')
awk -v d="$docker_ms" -v t="$daemon_s" 'BEGIN { printf "throughput ratio (daemon / docker): %.2f\n", (d / 1000) / t }'
