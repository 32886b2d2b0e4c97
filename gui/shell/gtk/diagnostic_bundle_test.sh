#!/usr/bin/env bash
# A diagnostics bundle of a test-engine container written from the desktop
# program's test page, driven by WebKit's WebDriver: see
# diagnostic_bundle_test.py. Usage: diagnostic_bundle_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

sock="${TIDEWHARF_TEST_ENGINE_DIR:?the test engine fixture}/docker.sock"
[ -S "$sock" ] || fail "no test engine at $sock"
docker_() { docker -H "unix://$sock" "$@"; }
name="tw-diagwd-$$"
docker_ run -d --name "$name" -e API_TOKEN=wd-secret-91f3 tidewharf-test:latest sh -c \
  'echo started; exec sleep 300' >/dev/null
trap 'docker_ rm -f "$name" >/dev/null 2>&1; desktop_cleanup' EXIT

start_webdriver
/usr/bin/python3 "$here/diagnostic_bundle_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" "$sock" "$name" \
  "$work/bundle.zip" || fail "the driven checks failed"
echo "desktop diagnostics bundle: all checks passed"
