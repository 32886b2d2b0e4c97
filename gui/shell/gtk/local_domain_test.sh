#!/usr/bin/env bash
# Two Local Domains in front of one container of the test engine, made,
# served, read and removed from the test page of the desktop program, driven
# by WebKit's WebDriver, and crowds on its proxy (connections that send no
# head, idle WebSockets, requests a backend never answers) that the program,
# at a limit of 1,024 descriptors, must outlast: see local_domain_test.py.
# Usage: local_domain_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

sock="${TIDEWHARF_TEST_ENGINE_DIR:?the test engine fixture}/docker.sock"
[ -S "$sock" ] || fail "no test engine at $sock"
docker_() { docker -H "unix://$sock" "$@"; }
name="tw-ldwd-$$"
docker_ network create "$name" >/dev/null
# Port 80: busybox httpd with one page; port 81: local_domain_backend.sh for
# each connection (a WebSocket that echoes, a request never answered, a slow
# download).
docker_ run -d --name "$name" --network "$name" -p 127.0.0.1::80 -p 127.0.0.1::81 \
  -v "$(cd "$here" && pwd):/backend:ro" tidewharf-test:latest sh -c 'mkdir -p /www && echo hello >/www/index.html && httpd -p 80 -h /www &&
    exec nc -ll -p 81 -e /backend/local_domain_backend.sh' >/dev/null
trap 'docker_ rm -f "$name" >/dev/null 2>&1; docker_ network rm "$name" >/dev/null 2>&1; desktop_cleanup' EXIT

mkdir -p "$data"
printf '{"persist":{"localConnectionType":"socket","dockerSocketPath":"%s"}}' "$sock" >"$data/persist.json"
export TIDEWHARF_LOCAL_DOMAIN_PORT="$(free_port)"
# The program as the driver starts it, at the usual limit of 1,024
# descriptors, soft and hard (so the raise at its start leaves it there); its
# pid in gui.pid.
printf '#!/usr/bin/env bash\nulimit -n 1024\necho $$ >"%s"\nexec "%s" "$@"\n' "$work/gui.pid" "$bin/tidewharf_gui" \
  >"$work/gui-limited"
chmod +x "$work/gui-limited"
start_webdriver
/usr/bin/python3 "$here/local_domain_test.py" "$work/gui-limited" "http://127.0.0.1:$driver_port" "$name" \
  "$TIDEWHARF_LOCAL_DOMAIN_PORT" "$data" "$sock" "$work" || fail "the driven checks failed"
echo "desktop Local Domains: all checks passed"
