#!/usr/bin/env bash
# The desktop program's home-lab commands through the command handler:
# fleet_hosts forwarded to the daemon beside curl posting the same call to
# it (a fresh connection per call, as the desktop makes; target: at most
# 1.3x), and query_time_series over 100,000 raw rows beside `sqlite3 -json`
# running the same statement on the same file (target: at most 1.5x).
# Usage: bench/homelab_commands.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build tidewharf-daemon homelab_commands_bench
bench="$bench_build_dir/bin/homelab_commands_bench"

bench_plain_data_dir homelab
bench_start_daemon
calls=300
curl_config() {
  for i in $(seq "$1"); do
    if [ "$i" -gt 1 ]; then echo next; fi
    cat <<EOC
url = "http://127.0.0.1:$bench_port/v1/call/fleet_hosts"
header = "Authorization: Bearer $bench_token"
header = "Content-Type: application/json"
header = "Connection: close"
data = "{}"
output = "/dev/null"
write-out = "%{time_total}\\n"
EOC
  done
}
curl_config 20 | curl -s -K - >/dev/null
read -r curl_mean curl_median < <(curl_config "$calls" | curl -s -K - | bench_mean_median_us)
read -r _ ours_mean ours_median < <("$bench" fleet "$bench_data" "$calls")
awk -v om="$ours_mean" -v od="$ours_median" -v cm="$curl_mean" -v cd="$curl_median" -v n="$calls" 'BEGIN {
  printf "fleet_hosts, %d calls: through the command handler mean %d us, median %d us; curl to the daemon mean %d us, median %d us; ratio %.2fx of the means, %.2fx of the medians (target: at most 1.3x)\n",
    n, om, od, cm, cd, om / cm, od / cd }'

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
