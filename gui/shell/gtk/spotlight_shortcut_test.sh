#!/usr/bin/env bash
# The palette's shortcut against a key another X client holds: the settings
# name Ctrl+Alt+K, which the other client has, so the start warns and
# completes without a shortcut; update_global_shortcut to Ctrl+; then makes
# Ctrl+; toggle the palette, and updating to the held Ctrl+Alt+K fails while
# Ctrl+; still toggles it.
# Usage: spotlight_shortcut_test.sh <bin folder> <key grabber>
set -euo pipefail
bin="$1"
grabber="$2"
source "$(dirname "${BASH_SOURCE[0]}")/desktop_env.sh"

palette_visible() { xdotool search --onlyvisible --name '^Command Palette$' >/dev/null; }

# Presses Ctrl+; and waits up to 10 s for the palette to be shown ($1 = yes)
# or hidden ($1 = no).
toggle_to() {
  local i
  xdotool key ctrl+semicolon
  for i in $(seq 100); do
    if palette_visible; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
    sleep 0.1
  done
  fail "Ctrl+; did not make the palette visible=$1 ($2)"
}

# Calls a command through the test page's form in the main window; the
# command field has the focus.
invoke() {
  xdotool windowfocus --sync "$main"
  xdotool key ctrl+a type "$1"
  xdotool key Tab key ctrl+a type "$2"
  xdotool key shift+Tab key Return
}


"$grabber" k ctrl alt >"$work/grab.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -q grabbed "$work/grab.log" && break; sleep 0.1; done
grep -q grabbed "$work/grab.log" || fail "the other client could not grab Ctrl+Alt+K: $(cat "$work/grab.log")"

mkdir -p "$work/data/app.tidewharf"
echo '{"persist":{"spotlightShortcut":"Ctrl+Alt+K"}}' >"$work/data/app.tidewharf/persist.json"
"$bin/tidewharf_gui" >"$work/out.log" 2>&1 &
gui=$!
pids+=("$gui")
wait_for_line '\[WARN\]\[tidewharf_lib\] Failed to register spotlight shortcut: the keys "<Control><Alt>k" are held by another program$'
wait_for_line 'CONSOLE INFO ready: /index.html'
main="$(timeout 20 xdotool search --sync --onlyvisible --name '^Tidewharf$' | head -n1)"
palette_visible && fail "the palette is visible at start"

# The command field is the first stop of the page's focus chain.
xdotool windowfocus --sync "$main" key Tab
invoke update_global_shortcut '{"shortcut":"Ctrl+;"}'
wait_for_line 'CONSOLE INFO result: update_global_shortcut null'
toggle_to yes "after the update"
toggle_to no "after the update"

invoke update_global_shortcut '{"shortcut":"Ctrl+Alt+K"}'
wait_for_line 'CONSOLE INFO error: update_global_shortcut \{"type":"Error","message":"the keys \\"<Control><Alt>k\\" are held by another program"\}'
toggle_to yes "after the refused update"
toggle_to no "after the refused update"

kill -INT "$gui"
status=0
wait "$gui" || status=$?
[ "$status" = 0 ] || fail "SIGINT ended the program with $status"
echo "spotlight shortcut: all checks passed"
