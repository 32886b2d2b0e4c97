#!/usr/bin/env bash
# The desktop program asked to end while it synchronises a template source
# whose server has sent the answer's head and stalls: SIGTERM ends it with
# 0 within its bound, and it prints no sanitizer or allocator fault. Runs
# in a network namespace of its own (scripts/in-netns), where the stand-in
# listens on an address the fetch policy counts as public. See
# apps_sync_exit_test.py.
# Usage: apps_sync_exit_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/desktop_env.sh"

/usr/bin/python3 "$here/../../../testing/stalled_http_server.py" 198.51.100.7 >"$work/stand-in.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do [ -s "$work/stand-in.log" ] && break; sleep 0.1; done
port="$(head -n1 "$work/stand-in.log")"
[[ "$port" =~ ^[0-9]+$ ]] || fail "the stalled stand-in did not start: $(cat "$work/stand-in.log")"

program_wrapper "$work/gui.log"
start_webdriver
/usr/bin/python3 "$here/apps_sync_exit_test.py" "$work/gui" "http://127.0.0.1:$driver_port" "$work" \
  "http://198.51.100.7:$port/catalog.json" || fail "the driven checks failed
--- program
$(tail -n 40 "$work/gui.log")"
if grep -E "$alarms" "$work/gui.log" >&2; then fail "the program printed a fault"; fi
echo "desktop exit during a sync: all checks passed"
