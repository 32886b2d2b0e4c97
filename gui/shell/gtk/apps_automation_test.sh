#!/usr/bin/env bash
# An app installed from a template and uninstalled again from the test page
# of a real window, driven by WebKit's WebDriver, on the test engine with
# the docker stand-in handing compose to docker-compose. See
# apps_automation_test.py.
# Usage: apps_automation_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

sock="${TIDEWHARF_TEST_ENGINE_DIR:?the test engine fixture}/docker.sock"
[ -S "$sock" ] || fail "no test engine at $sock"
mkdir -p "$work/stand-in"
cp "$here/../../../testing/compose_docker/docker" "$work/stand-in/docker"
printf '{"mode":"forward"}' >"$work/stand-in/script.json"
export PATH="$work/stand-in:/usr/bin:/bin"

start_webdriver
/usr/bin/python3 "$here/apps_automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" "$data" "$sock" \
  || fail "the driven checks failed"
echo "desktop apps: all checks passed"
