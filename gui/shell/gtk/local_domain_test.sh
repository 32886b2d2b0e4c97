#!/usr/bin/env bash
# A Local Domain made, served, read and removed from the test page of the
# desktop program, driven by WebKit's WebDriver, over the test engine, and a
# crowd on its proxy that the program, its descriptors lowered to 256, must
# outlast: see local_domain_test.py. Usage: local_domain_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

sock="${TIDEWHARF_TEST_ENGINE_DIR:?the test engine fixture}/docker.sock"
[ -S "$sock" ] || fail "no test engine at $sock"
docker_() { docker -H "unix://$sock" "$@"; }
name="tw-ldwd-$$"
docker_ network create "$name" >/dev/null
docker_ run -d --name "$name" --network "$name" -p 127.0.0.1::80 tidewharf-test:latest sh -c \
  'mkdir -p /www && echo hello >/www/index.html && exec httpd -f -p 80 -h /www' >/dev/null
trap 'docker_ rm -f "$name" >/dev/null 2>&1; docker_ network rm "$name" >/dev/null 2>&1; desktop_cleanup' EXIT

mkdir -p "$data"
printf '{"persist":{"localConnectionType":"socket","dockerSocketPath":"%s"}}' "$sock" >"$data/persist.json"
export TIDEWHARF_LOCAL_DOMAIN_PORT="$(free_port)"
# The program as the driver starts it, with as few descriptors as a user's
# low limit leaves it.
printf '#!/usr/bin/env bash\nulimit -n 256\nexec "%s" "$@"\n' "$bin/tidewharf_gui" >"$work/gui-limited"
chmod +x "$work/gui-limited"
start_webdriver
/usr/bin/python3 "$here/local_domain_test.py" "$work/gui-limited" "http://127.0.0.1:$driver_port" "$name" \
  "$TIDEWHARF_LOCAL_DOMAIN_PORT" "$data" "$sock" || fail "the driven checks failed"
echo "desktop Local Domains: all checks passed"
