#!/usr/bin/env bash
# The desktop program's state on the private engine: 64 MiB of `cat` through
# open_terminal to a counting channel beside `docker exec <c> cat` (target:
# at least 0.3 of its throughput), and a cached engine hand-out beside one
# direct "/version" request (target: at most 1.2 times its time).
# Usage: bench/gui_state.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bytes=$((64 * 1024 * 1024))
bench_build gui_state_bench
bench_start_engine /tmp/twe-gstate
sock="$bench_sock"
docker -H "unix://$sock" rm -f bench-gstate >/dev/null 2>&1 || true
bench_at_exit 'docker -H "unix://$bench_sock" rm -f bench-gstate >/dev/null 2>&1'
docker -H "unix://$sock" run -d --name bench-gstate --network none tidewharf-test:latest sleep 3600 >/dev/null
docker -H "unix://$sock" exec bench-gstate sh -c "head -c $bytes /dev/zero | tr '\\0' x > /tmp/big"

start=$(date +%s%N)
docker -H "unix://$sock" exec bench-gstate cat /tmp/big >/dev/null
end=$(date +%s%N)
docker_ms=$(( (end - start) / 1000000 ))
echo "docker exec cat: $bytes bytes in $docker_ms ms"
# The same through a terminal, as open_terminal's exec has one: the
# engine's own terminal path, for reference.
start=$(date +%s%N)
docker -H "unix://$sock" exec -t bench-gstate cat /tmp/big >/dev/null
end=$(date +%s%N)
echo "docker exec -t cat: $bytes bytes in $(( (end - start) / 1000000 )) ms"
out=$("$bench_build_dir/bin/gui_state_bench" "$sock" bench-gstate /tmp/big 500)
echo "$out"
echo "$out" | awk -v d="$docker_ms" '
  $1 == "terminal" { printf "open_terminal: %d bytes in %.0f ms, throughput ratio (open_terminal / docker exec): %.2f\n", $2, $3 * 1000, (d / 1000) / $3 }
  $1 == "handout" { printf "cached hand-out %.1f us, direct /version %.1f us, ratio %.2f\n", $2, $4, $2 / $4 }'
