#!/usr/bin/env bash
# The desktop program's image scan and check-now through the command
# handler. A scan with the scanner's scripted stand-in writing a 20 MB report
# of 100,000 findings, to a recording channel, beside the stand-in alone
# writing to /dev/null (target: at most 2x; the growth of peak resident
# memory is printed). A check-now of a watch of 20 containers of an image in
# a docker-registry on loopback, beside curl making the same registry HEAD
# and engine listing (target: at most 1.5x).
# Usage: bench/gui_image_scans.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build gui_image_scans_bench
bench="$bench_build_dir/bin/gui_image_scans_bench"
bench_plain_data_dir gui-scans
runs=3

mkdir -p "$bench_data/trivy"
cp "$bench_root/testing/trivy/trivy" "$bench_data/trivy/trivy"
python3 - "$bench_data" <<'PY'
import json, sys
data = sys.argv[1]
vulns = [{"VulnerabilityID": f"CVE-2024-{i:06d}", "PkgName": "libcrypto3", "InstalledVersion": "3.1.4-r5",
          "FixedVersion": "3.1.4-r6", "Severity": ["HIGH", "low", "Critical"][i % 3], "Title": "a title",
          "Description": "text " * 16} for i in range(100000)]
with open(f"{data}/report.json", "w") as f:
    json.dump({"SchemaVersion": 2, "Results": [{"Target": "bench", "Vulnerabilities": vulns}]}, f)
with open(f"{data}/trivy/script.json", "w") as f:
    json.dump({"stdout_file": f"{data}/report.json"}, f)
PY
echo "report: $(stat -c %s "$bench_data/report.json") bytes, 100000 findings"
alone_ms=$(bench_mean_ms "$runs" sh -c "\"$bench_data/trivy/trivy\" image x >/dev/null 2>&1")
read -r _ ours_ms _ frames _ rss_kb < <("$bench" scan "$bench_data" "$runs")
awk -v o="$ours_ms" -v a="$alone_ms" -v f="$frames" -v r="$rss_kb" 'BEGIN {
  printf "scan of 100000 findings: scan_image %d ms, stand-in alone %d ms, ratio %.2fx (target: at most 2x); %d frames; peak resident memory growth %d kB\n",
    o, a, o / a, f, r }'

bench_start_engine /tmp/twe-gui-scans
check_data="$(mktemp -d /tmp/tw-gui-check-data.XXXXXX)"
bench_at_exit 'rm -rf "$check_data"'
read -r _ om od _ cm cd < <("$bench" check "$bench_sock" "$check_data" 20 50)
awk -v om="$om" -v od="$od" -v cm="$cm" -v cd="$cd" 'BEGIN {
  printf "check-now of 20 containers, 50 calls: mean %d us, median %d us; curl HEAD and listing mean %d us, median %d us; ratio %.2fx of the means, %.2fx of the medians (target: at most 1.5x)\n",
    om, od, cm, cd, om / cm, od / cd }'
