#!/usr/bin/env bash
# Starts the daemon (optimised build) over a private engine holding 200
# compose-labelled containers in 20 projects, then prints the time of
# list_compose_projects through the daemon beside the same labelled listing
# asked of the engine directly over its socket, as curl times each call,
# and their ratio (target at most 1.3x).
# Usage: bench/compose_list.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build tidewharf-daemon
bench_start_engine /tmp/twe-cbench
sock="$bench_sock"
label=com.docker.compose.project
have=$(docker -H "unix://$sock" ps -aq --filter "label=$label" | wc -l)
for i in $(seq "$have" 199); do
  p=$((i % 20))
  docker -H "unix://$sock" create --name "cbench-$i" --label "$label=cbench-$p" \
    --label "$label.working_dir=/srv/cbench-$p" --label "$label.config_files=/srv/cbench-$p/compose.yml" \
    tidewharf-test:latest sleep 1 >/dev/null
done

bench_data_dir cbench
bench_start_daemon
port="$bench_port" token="$bench_token"
filters=$(printf '{"label":["%s"]}' "$label" | sed 's/{/%7B/g; s/}/%7D/g; s/"/%22/g; s/\[/%5B/g; s/\]/%5D/g; s/:/%3A/g')
body='{"params":{},"confirm":false}'
projects=$(curl -s -H "Authorization: Bearer $token" -H "Content-Type: application/json" -d "$body" \
  "http://127.0.0.1:$port/v1/call/list_compose_projects" | grep -o '"name":"cbench-' | wc -l)
echo "projects listed by the daemon: $projects"
bench_time_pairs "/containers/json?all=true&size=false&filters=$filters" list_compose_projects "$body" \
  "listing of 200 compose containers in 20 projects"
