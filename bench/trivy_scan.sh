#!/usr/bin/env bash
# A vulnerability scan through the daemon (optimised build) with the
# scanner's scripted stand-in writing 100,000 log lines and a 20 MB report:
# the wall time of the scan's stream read by curl to its end, beside the
# stand-in run alone into /dev/null, their ratio (target at most 1.5x), the
# floor any reader of its pipes pays (the stand-in with its standard error
# and standard output each read through a pipe by cat) and the ratio to it,
# the floor of what the scan must do besides relaying (the log lines written
# to a file by cat, the report read through its pipe by bench/report_check,
# which checks it and writes its sorted text to a file, as curl writes the
# stream) and the ratio to that, the frames that arrived (every line a
# progress frame, none dropped) and the daemon's peak resident memory beside
# its resident memory before the scans (target: at most 40 MB above it).
# Each is timed in ROUNDS rounds (default 7) that take turns; medians.
# Usage: bench/trivy_scan.sh [ROUNDS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build tidewharf-daemon report_check
bench_plain_data_dir tscan
rounds="${1:-7}"

mkdir -p "$bench_data/trivy"
cp "$bench_root/testing/trivy/trivy" "$bench_data/trivy/trivy"
python3 - "$bench_data" <<'PY'
import json, sys
data = sys.argv[1]
with open(f"{data}/lines", "w") as f:
    for i in range(100000):
        f.write(f"2024-01-01T00:00:00Z INFO Vulnerability scanning is enabled for layer {i}\n")
vulns = []
size = 0
while size < 20_000_000:
    v = {"VulnerabilityID": f"CVE-2024-{len(vulns):06d}", "PkgName": "libcrypto3", "InstalledVersion": "3.1.4-r5",
         "FixedVersion": "3.1.4-r6", "Severity": "HIGH", "Title": "a title " * 8, "Description": "text " * 60}
    vulns.append(v)
    size += len(json.dumps(v))
with open(f"{data}/report.json", "w") as f:
    json.dump({"SchemaVersion": 2, "Results": [{"Target": "bench", "Vulnerabilities": vulns}]}, f, indent=2)
with open(f"{data}/trivy/script.json", "w") as f:
    json.dump({"stderr_file": f"{data}/lines", "stdout_file": f"{data}/report.json"}, f)
PY
echo "report: $(stat -c %s "$bench_data/report.json") bytes, log: 100000 lines"

alone() { sh -c '"$0" image x >/dev/null 2>&1' "$bench_data/trivy/trivy"; }
# Each write of a line to a pipe wakes its reader: the least any reader pays.
piped() { sh -c '{ "$0" image x 2>&1 >&3 3>&- | cat >/dev/null; } 3>&1 | cat >/dev/null' "$bench_data/trivy/trivy"; }
checked() {
  sh -c '{ "$0" image x 2>&1 >&3 3>&- | cat >"$3"; } 3>&1 | "$1" >"$2"' \
    "$bench_data/trivy/trivy" "$bench_build_dir/bin/report_check" "$bench_data/checked.json" "$bench_data/checked.log"
}

bench_start_daemon
sleep 1
idle_kb=$(bench_daemon_rss_kb)
scan() {
  curl -sN -H "Authorization: Bearer $bench_token" -H "Content-Type: application/json" \
    -d '{"params":{"image":"bench:latest","dbRepository":null},"confirm":false}' \
    "http://127.0.0.1:$bench_port/v1/trivy/scan:stream" -o "$bench_data/frames.ndjson"
}
# The four take turns, round after round, so a machine whose pace drifts
# meets them alike; each figure is the median of its rounds.
sides=(alone piped checked scan)
declare -A times
for side in "${sides[@]}"; do "$side" >/dev/null; done
for _ in $(seq "$rounds"); do
  for side in "${sides[@]}"; do
    start=$(date +%s%N)
    "$side" >/dev/null
    times[$side]+="$(( ($(date +%s%N) - start) / 1000000 )) "
  done
done
median_ms() { tr ' ' '\n' | grep . | sort -n | awk '{ v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }
alone_ms=$(median_ms <<<"${times[alone]}")
piped_ms=$(median_ms <<<"${times[piped]}")
checked_ms=$(median_ms <<<"${times[checked]}")
daemon_ms=$(median_ms <<<"${times[scan]}")
read -r data dropped < <(bench_frame_counts "$bench_data/frames.ndjson")
result=$(grep -c '"kind":"result"' "$bench_data/frames.ndjson" || true)
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$bench_daemon_pid/status")

echo "stand-in alone:         $alone_ms ms"
echo "scan through daemon:    $daemon_ms ms"
echo "ratio:                  $(awk -v a="$daemon_ms" -v b="$alone_ms" 'BEGIN { printf "%.2f", a / b }')x (target at most 1.5x)"
echo "stand-in read by cat:   $piped_ms ms (the pipes' floor)"
echo "ratio to the floor:     $(awk -v a="$daemon_ms" -v b="$piped_ms" 'BEGIN { printf "%.2f", a / b }')x"
echo "lines and report kept:  $checked_ms ms (the lines written, the report checked and its text written)"
echo "ratio to that floor:    $(awk -v a="$daemon_ms" -v b="$checked_ms" 'BEGIN { printf "%.2f", a / b }')x"
echo "data frames: $data (result frames: $result), dropped: $dropped"
echo "daemon peak memory:     $peak_kb kB, $(( (peak_kb - idle_kb) / 1024 )) MB above its $idle_kb kB before the scans"
