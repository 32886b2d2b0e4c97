#!/usr/bin/env bash
# Writes daemon/start_order.txt: the daemon's own functions that its
# start-up and 100 list_container calls over 100 containers run (the
# daemon_call.sh workload, all workers on), as callgrind sees them in the
# optimised build. The optimised daemon is linked with them laid out
# together, so a start maps in fewer pages of its code (their order among
# themselves matters little: sorted, the file changes only where the code
# did). Run it again when the start-up changes much; a name that no longer
# exists is only skipped.
# Usage: bench/daemon_start_order.sh   (needs root for the private engine, and valgrind)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build tidewharf-daemon
bench_start_engine /tmp/twe-dorder
have=$(docker -H "unix://$bench_sock" ps -aq | wc -l)
for i in $(seq "$have" 99); do
  docker -H "unix://$bench_sock" create --name "dbench-$i" tidewharf-test:latest sleep 1 >/dev/null
done
bench_data_dir dorder
profile="$(mktemp /tmp/tw-dorder-callgrind.XXXXXX)"
bench_at_exit 'rm -f "$profile"'
TIDEWHARF_APP_DATA_DIR="$bench_data" TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000 \
  valgrind -q --tool=callgrind --demangle=no --dump-instr=no --callgrind-out-file="$profile" \
  "$bench_build_dir/bin/tidewharf-daemon" &
profiled=$!
bench_at_exit 'kill -INT "$profiled" 2>/dev/null; wait "$profiled" 2>/dev/null'
# Under valgrind the start takes a while.
for _ in $(seq 600); do [ -s "$bench_data/daemon-ipc.json" ] && break; sleep 0.1; done
bench_read_discovery "$bench_data/daemon-ipc.json"
for _ in $(seq 100); do
  echo "url = \"http://127.0.0.1:$bench_found_port/v1/call/list_container\""
  echo 'output = "/dev/null"'
done | curl -s -K - -H "Authorization: Bearer $bench_found_token" -H "Content-Type: application/json" \
  -d '{"params":{"all":true},"confirm":false}'
sleep 5
kill -INT "$profiled"
wait "$profiled" || true
# Callgrind names each object and function once, by a number used after.
awk '
  match($0, /^c?ob=\([0-9]+\)/) {
    id = substr($0, RSTART, RLENGTH); sub(/^c?ob=/, "", id)
    rest = substr($0, RLENGTH + 2); if (rest != "") object[id] = rest
    if ($0 ~ /^ob=/) current = object[id]
    next
  }
  match($0, /^c?fn=\([0-9]+\)/) {
    id = substr($0, RSTART, RLENGTH); sub(/^c?fn=/, "", id)
    rest = substr($0, RLENGTH + 2); if (rest != "") name[id] = rest
    if ($0 ~ /^fn=/ && current ~ /\/tidewharf-daemon$/ && !(name[id] in seen)) { seen[name[id]] = 1; print name[id] }
  }' "$profile" | LC_ALL=C sort >"$bench_root/daemon/start_order.txt"
echo "daemon/start_order.txt: $(wc -l <"$bench_root/daemon/start_order.txt") functions"
