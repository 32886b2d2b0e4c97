#!/usr/bin/env bash
# The cluster DNS responder beside dnsmasq serving the same 100 names by
# --address: dnsperf sends A questions for them for a bounded 5 s to each,
# and the responder should answer at least 0.5 of dnsmasq's queries per
# second.
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build dns_responder_bench
free_udp_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
work="$(mktemp -d)"
bench_at_exit 'rm -rf "$work"'
ours=$(free_udp_port)
theirs=$(free_udp_port)
addresses=()
for i in $(seq 0 99); do
  echo "svc-$i.default.k8s.local A" >>"$work/queries"
  addresses+=("--address=/svc-$i.default.k8s.local/127.0.0.1")
done

"$bench_build_dir/bin/dns_responder_bench" "$ours" >"$work/ours.log" 2>&1 &
ours_pid=$!
bench_at_exit 'kill "$ours_pid" 2>/dev/null; wait "$ours_pid" 2>/dev/null'
dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll --user=root --pid-file= \
  --listen-address=127.0.0.1 --bind-interfaces --port="$theirs" --cache-size=1000 "${addresses[@]}" \
  >"$work/dnsmasq.log" 2>&1 &
theirs_pid=$!
bench_at_exit 'kill "$theirs_pid" 2>/dev/null; wait "$theirs_pid" 2>/dev/null'
for _ in $(seq 100); do grep -q listening "$work/ours.log" && break; sleep 0.1; done
for _ in $(seq 100); do dig +short +tries=1 +time=1 -p "$theirs" @127.0.0.1 svc-0.default.k8s.local | grep -q 127.0.0.1 && break; sleep 0.1; done

qps() { dnsperf -s 127.0.0.1 -p "$1" -d "$work/queries" -l 5 -c 4 -q 64 | awk '/Queries per second/ { printf "%d", $4 }'; }
lost() { dnsperf -s 127.0.0.1 -p "$1" -d "$work/queries" -n 1 | awk '/Queries lost/ { print $3 }'; }
[ "$(lost "$ours")" = 0 ] || { echo "the responder lost queries" >&2; exit 1; }
ours_qps=$(qps "$ours")
theirs_qps=$(qps "$theirs")
awk -v o="$ours_qps" -v t="$theirs_qps" 'BEGIN {
  printf "100 names, 5 s of A questions: responder %d q/s, dnsmasq %d q/s, %.2fx (target >= 0.5)\n", o, t, o / t }'
