#!/usr/bin/env bash
# The desktop program's home-lab commands through the command handler:
# fleet_hosts forwarded to the daemon beside curl posting the same call to
# it (both keeping their connection to the daemon open, in alternating
# rounds; target: at most 1.3x), and query_time_series over 100,000 raw rows beside `sqlite3 -json`
# running the same statement on the same file (target: at most 1.5x).
# Usage: bench/homelab_commands.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build tidewharf-daemon homelab_commands_bench
bench="$bench_build_dir/bin/homelab_commands_bench"

bench_plain_data_dir homelab
bench_start_daemon
curl_config() {
  for i in $(seq "$1"); do
    if [ "$i" -gt 1 ]; then echo next; fi
    cat <<EOC
url = "http://127.0.0.1:$bench_port/v1/call/fleet_hosts"
header = "Authorization: Bearer $bench_token"
header = "Content-Type: application/json"
data = "{}"
output = "/dev/null"
write-out = "curl %{time_total}\\n"
EOC
  done
}
bench_rounds_beside_curl 10 30 curl_config curl handler "fleet_hosts call" "at most 1.3x" "$bench" fleet "$bench_data"

series="$(mktemp -d /tmp/tw-homelab-series.XXXXXX)"
bench_at_exit 'rm -rf "$series"'
"$bench" seed "$series" 100000
runs=5
read -r _ rows ours_ms < <("$bench" series "$series" "$runs")
statement="SELECT host_id, container_id, ts, cpu_percent, mem_percent, net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes FROM stats_samples_raw WHERE host_id = 'LOCALHOST' AND container_id = 'c1' AND ts >= '2024-05-01T00:00:00+00:00' AND ts <= '2024-05-31T00:00:00+00:00' ORDER BY ts ASC"
sqlite3 -json "$series/tidewharf.db" "$statement" >/dev/null
sqlite_ms=$(bench_mean_ms "$runs" sqlite3 -json "$series/tidewharf.db" "$statement")
awk -v o="$ours_ms" -v s="$sqlite_ms" -v r="$rows" 'BEGIN {
  printf "query_time_series over %d raw rows: %.1f ms through the command handler, sqlite3 -json %.1f ms; ratio %.2fx (target: at most 1.5x)\n",
    r, o, s, o / s }'
