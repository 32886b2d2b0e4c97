#!/usr/bin/env bash
# The desktop program driven by WebKit's WebDriver (its test-only switch on)
# with a notification daemon on the session bus and a web server as another
# origin: see automation_test.py for the checks. Then a start over a
# database whose applied migration was altered ends with 1.
# Usage: automation_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

dunst -print >"$work/dunst.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null | grep -q true && break
  sleep 0.1
done

mkdir -p "$work/other" "$data/watched"
echo elsewhere >"$work/other/elsewhere.html"
web_port="$(free_port)"
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work/other" "$web_port" >"$work/web.log" 2>&1 &
pids+=($!)

start_web_driver

/usr/bin/python3 "$here/automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "http://127.0.0.1:$web_port" "$data/watched" "$work/dunst.log" || fail "the driven checks failed"
if grep -q 'GET /elsewhere.html' "$work/web.log"; then fail "the refused page was fetched"; fi
# Ending the session closed the main window, which without a tray ends the
# program.
for i in $(seq 100); do [ -e "$data/ipc.json" ] || break; sleep 0.1; done
[ ! -e "$data/ipc.json" ] || fail "the program outlived the driver's session"

# A migration altered since it was applied: the start ends with 1 and its
# line before any window exists.
sqlite3 "$data/tidewharf.db" "UPDATE _sql_plugin_migrations SET checksum = zeroblob(length(checksum)) WHERE version = 1"
status=0
"$bin/tidewharf_gui" >"$work/bad.log" 2>"$work/bad.err" || status=$?
[ "$status" = 1 ] || fail "the altered migration ended the start with $status"
grep -q '^FATAL: tidewharf.db reconciler failed: ' "$work/bad.err" || fail "no reconciler line: $(cat "$work/bad.err")"
echo "desktop automation: all checks passed"
