#!/usr/bin/env bash
# Starts the daemon (optimised build) over a private engine holding 100
# containers, then prints:
#  - the daemon's resident memory after start-up and after 100 calls;
#  - the time of list_container through the daemon against the same listing
#    asked of the engine directly over its socket, as curl times each call,
#    and their ratio.
# Usage: bench/daemon_call.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build tidewharf-daemon
bench_start_engine /tmp/twe-dbench
sock="$bench_sock"
have=$(docker -H "unix://$sock" ps -aq | wc -l)
for i in $(seq "$have" 99); do
  docker -H "unix://$sock" create --name "dbench-$i" tidewharf-test:latest sleep 1 >/dev/null
done

bench_data_dir dbench
# (Set MALLOC_ARENA_MAX in the environment to see the allocator's share of
# the resident memory.)
bench_start_daemon
port="$bench_port" token="$bench_token"
rss() { echo "$(bench_daemon_rss_kb) kB"; }
curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:$port/_ipc/ping" >/dev/null
echo "daemon resident memory after start-up: $(rss)"

body='{"params":{"all":true},"confirm":false}'
call_urls() {
  for _ in $(seq "$1"); do
    echo "url = \"http://127.0.0.1:$port/v1/call/list_container\""
    echo 'output = "/dev/null"'
  done
}
daemon_calls() {
  call_urls "$1" | curl -s -K - -H "Authorization: Bearer $token" -H "Content-Type: application/json" -d "$body"
}
daemon_calls 100
echo "daemon resident memory after 100 list_container calls: $(rss)"

bench_time_pairs "/containers/json?all=true" list_container "$body" "listing of 100 containers"
echo "daemon resident memory at the end: $(rss)"
