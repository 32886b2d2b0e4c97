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
# Twenty rounds of fifty: the machine's load moves single calls by a third,
# and a thousand calls beside a thousand keep the medians' ratio within a
# few hundredths from run to run.
bench_rounds_beside_curl 20 50 curl_config curl handler "fleet_hosts call" "at most 1.3x" "$bench" fleet "$bench_data"

series="$(mktemp -d /tmp/tw-homelab-series.XXXXXX)"
bench_at_exit 'rm -rf "$series"'
"$bench" seed "$series" 100000
statement="SELECT host_id, container_id, ts, cpu_percent, mem_percent, net_rx_bytes, net_tx_bytes, blk_read_bytes, blk_write_bytes FROM stats_samples_raw WHERE host_id = 'LOCALHOST' AND container_id = 'c1' AND ts >= '2024-05-01T00:00:00+00:00' AND ts <= '2024-05-31T00:00:00+00:00' ORDER BY ts ASC"
# Alternating rounds, one timed call of each side a round (after a warm-up
# call of its own), so that both meet the machine's load alike; the medians
# of the rounds.
rounds=7
for _ in $(seq "$rounds"); do
  read -r _ rows ours_ms < <("$bench" series "$series" 1)
  echo "ours $ours_ms $rows"
  echo "sqlite $(bench_mean_ms 1 sqlite3 -json "$series/tidewharf.db" "$statement")"
done | sort -k1,1 -k2,2g | awk -v rounds="$rounds" '
  { v[$1, ++n[$1]] = $2; if ($1 == "ours") rows = $3 }
  function median(side) { return (rounds % 2) ? v[side, (rounds + 1) / 2] : (v[side, rounds / 2] + v[side, rounds / 2 + 1]) / 2 }
  END {
    if (n["ours"] != rounds || n["sqlite"] != rounds) { print "some runs failed"; exit 1 }
    printf "query_time_series over %d raw rows: median %.1f ms through the command handler, sqlite3 -json %.1f ms; ratio %.2fx (target: at most 1.5x)\n",
      rows, median("ours"), median("sqlite"), median("ours") / median("sqlite") }'
