#!/usr/bin/env bash
# A managed-tool install of a large release asset through the daemon: the
# scanner's install stream ("/v1/trivy/install:stream") from the release-feed
# stand-in over HTTPS, beside `curl -o` of the same asset followed by
# `sha256sum`. Prints the throughput of each and their ratio (target: at
# least 0.8) and the daemon's resident memory growth during the install
# (target: at most 16 MiB).
# Usage: bench/managed_binary_install.sh [RUNS]   (TIDEWHARF_BENCH_ASSET_MIB
# another asset size; 256 by default)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-3}"
mib="${TIDEWHARF_BENCH_ASSET_MIB:-256}"
bench_build tidewharf-daemon release_feed_bench

work="$(mktemp -d /tmp/tw-mbin-bench.XXXXXX)"
bench_at_exit 'rm -rf "$work"'
"$bench_build_dir/bin/release_feed_bench" "$mib" "$work/feed" &
feed_pid=$!
bench_at_exit 'kill "$feed_pid" 2>/dev/null; wait "$feed_pid" 2>/dev/null'
for _ in $(seq 1200); do [ -s "$work/feed" ] && break; sleep 0.05; done
read -r base url ca hosts <"$work/feed"

# The install needs no engine: the daemon is pointed at none.
bench_sock="$work/no-engine.sock"
bench_data_dir mbin
export TIDEWHARF_RELEASE_API_BASE="$base" TIDEWHARF_RELEASE_DOWNLOAD_HOSTS="$hosts" SSL_CERT_FILE="$ca"
bench_start_daemon

plain_download() {
  curl -sf --cacert "$ca" -o "$work/asset" "$url" && sha256sum "$work/asset" >/dev/null
}
install_stream() {
  curl -sfN -H "Authorization: Bearer $bench_token" -H 'Content-Type: application/json' -d '{}' \
    "http://127.0.0.1:$bench_port/v1/trivy/install:stream" >"$work/frames.ndjson"
}

theirs=$(bench_mean_ms "$runs" plain_download)
rm -f "$work/asset"
before=$(bench_daemon_rss_kb)
# The peak of the daemon's resident memory while installs run.
( peak=0; while kill -0 "$bench_daemon_pid" 2>/dev/null && [ ! -e "$work/stop" ]; do
    now=$(bench_daemon_rss_kb); [ "$now" -gt "$peak" ] && peak=$now && echo "$peak" >"$work/peak"; sleep 0.05
  done ) &
sampler=$!
ours=$(bench_mean_ms "$runs" install_stream)
touch "$work/stop"; wait "$sampler"
peak=$(cat "$work/peak")
last=$(grep '"type":"data"' "$work/frames.ndjson" | tail -n 1 | sed -n 's/.*"payload":{"type":"\([a-zA-Z]*\)".*/\1/p')
awk -v a="$ours" -v b="$theirs" -v mib="$mib" -v before="$before" -v peak="$peak" -v last="$last" 'BEGIN {
  printf "install stream through the daemon: %d ms, %.1f MiB/s (last frame: %s)\n", a, mib * 1000 / a, last
  printf "curl -o + sha256sum:               %d ms, %.1f MiB/s\n", b, mib * 1000 / b
  printf "throughput ratio (daemon / curl): %.2f (target >= 0.80)\n", b / a
  printf "daemon resident memory: %d KiB before, %d KiB at the peak: growth %.1f MiB (target <= 16 MiB)\n",
    before, peak, (peak - before) / 1024
}'
