#!/usr/bin/env bash
# An image scan and a check of an image-upgrade watch from the test page of
# the desktop program, driven by WebKit's WebDriver, over the test engine
# and the scripted scanner: see image_scan_automation_test.py.
# Usage: image_scan_automation_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

sock="${TIDEWHARF_TEST_ENGINE_DIR:?the test engine fixture}/docker.sock"
[ -S "$sock" ] || fail "no test engine at $sock"
mkdir -p "$data/trivy"
printf '{"persist":{"localConnectionType":"socket","dockerSocketPath":"%s"}}' "$sock" >"$data/persist.json"
cp "$here/../../../testing/trivy/trivy" "$data/trivy/trivy"
cat >"$data/trivy/script.json" <<'JSON'
{"stderr": ["Initializing DB", "Detected OS: alpine"],
 "stdout": "{\"Results\":[{\"Target\":\"img (alpine 3.19)\",\"Vulnerabilities\":[{\"VulnerabilityID\":\"CVE-1\",\"Severity\":\"HIGH\",\"PkgName\":\"a\",\"InstalledVersion\":\"1\"}]}]}"}
JSON
start_webdriver
/usr/bin/python3 "$here/image_scan_automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  || fail "the driven checks failed"
echo "desktop image scans and watches: all checks passed"
