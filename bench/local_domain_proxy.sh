#!/usr/bin/env bash
# The Local Domain proxy beside the container's published port it forwards
# to: a 256 MiB download (the proxy should keep at least 0.8 of the direct
# rate) and keep-alive small requests with wrk over 8 connections (at least
# 0.3 of the direct rate; every proxied request inspects the container on
# the engine, whose mean time per request is reported as its share).
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build local_domain_proxy_bench
bench_start_engine /tmp/twe-ldp
docker_() { docker -H "unix://$bench_sock" "$@"; }
name="tw-bench-ldp-$$"
bench_at_exit 'docker_ rm -f "$name" >/dev/null 2>&1; docker_ network rm "$name" >/dev/null 2>&1'
docker_ network create "$name" >/dev/null
docker_ run -d --name "$name" --network "$name" -p 127.0.0.1::80 tidewharf-test:latest sh -c \
  'mkdir -p /www && echo hello >/www/small && head -c 268435456 /dev/zero >/www/big && exec httpd -f -p 80 -h /www' \
  >/dev/null
direct_port=$(docker_ port "$name" 80/tcp | sed -n '1s/.*://p')
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$direct_port/small" >/dev/null && break
  sleep 0.1
done
proxy_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out="$(mktemp)"
bench_at_exit 'rm -f "$out"'
"$bench_build_dir/bin/local_domain_proxy_bench" "$bench_sock" "$proxy_port" "$name" >"$out" 2>/dev/null &
proxy_pid=$!
bench_at_exit 'kill "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null'
for _ in $(seq 100); do grep -q listening "$out" && break; sleep 0.1; done
host="Host: bench.tidewharf.localhost"

download_ms() { # best of 3, in ms
  local best=""
  for _ in 1 2 3; do
    local t
    t=$(curl -s -o /dev/null -w '%{time_total}' "$@" | awk '{ printf "%d", $1 * 1000 }')
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
direct=$(download_ms "http://127.0.0.1:$direct_port/big")
proxied=$(download_ms -H "$host" "http://127.0.0.1:$proxy_port/big")
awk -v d="$direct" -v p="$proxied" 'BEGIN {
  printf "256 MiB download: published port %d ms, proxy %d ms, proxy rate %.2fx of direct (target >= 0.8)\n", d, p, d / p }'

rps() { wrk -t2 -c8 -d5s "$@" | awk '/Requests\/sec/ { printf "%d", $2 }'; }
direct_rps=$(rps "http://127.0.0.1:$direct_port/small")
proxy_rps=$(rps -H "$host" "http://127.0.0.1:$proxy_port/small")
kill "$proxy_pid"
wait "$proxy_pid" 2>/dev/null || true
inspect_us=$(sed -n 's/^inspections [0-9]* mean_us \([0-9]*\)$/\1/p' "$out")
awk -v d="$direct_rps" -v p="$proxy_rps" -v i="$inspect_us" 'BEGIN {
  per = 1e6 / p * 8
  printf "keep-alive small requests, 8 connections: published port %d/s, proxy %d/s, %.2fx (target >= 0.3)\n", d, p, p / d
  printf "engine inspection: %d us per proxied request, %.0f%% of its %d us\n", i, 100 * i / per, per }'
