#!/usr/bin/env bash
# The desktop program on a private X server with its own session bus: the
# main window is shown at 1200x800 while the command palette stays hidden,
# the test page gets the bridge, a plug-in call is answered and an unknown
# command refused, an emitted event reaches the page's listener, Ctrl+;
# toggles the palette, both pages share one web process, a second start hands its command line to the first
# and ends with 0 without a warning, a restart runs the program again in its process, and
# SIGINT ends it with 0, removing "ipc.json" and leaving the daemon running;
# started at a soft descriptor limit below its hard one, the program runs at
# the hard one and the opener it starts gets the one it started with, after
# the restart too;
# with Ctrl+; held by another X client the start warns and completes.
# Usage: desktop_test.sh <bin folder>
set -euo pipefail
bin="$1"
source "$(dirname "${BASH_SOURCE[0]}")/desktop_env.sh"

# The opener on PATH records the descriptor limits it was started with.
mkdir "$work/tools"
cat >"$work/tools/xdg-open" <<EOF
#!/bin/sh
awk '/^Max open files/ { print \$4 ":" \$5 }' /proc/self/limits >"$work/opener.limits.part"
mv "$work/opener.limits.part" "$work/opener.limits"
EOF
chmod +x "$work/tools/xdg-open"
hard="$(ulimit -Hn)"
[ "$hard" -gt 1024 ] || fail "the hard descriptor limit $hard leaves no room below it"
[ "$hard" -le 8192 ] || hard=8192
PATH="$work/tools:$PATH" prlimit --nofile="1024:$hard" -- "$bin/tidewharf_gui" >"$work/out.log" 2>&1 &
gui=$!
pids+=("$gui")
wait_for_line 'CONSOLE INFO ready: /index.html'
[ -f "$work/data/app.tidewharf/ipc.json" ] || fail "no ipc.json after the set-up"
descriptor_limits() { awk '/^Max open files/ { print $4 ":" $5 }' "/proc/$1/limits"; }
[ "$(descriptor_limits "$gui")" = "$hard:$hard" ] || fail "the program runs at $(descriptor_limits "$gui") descriptors"
# Opens a web address through the page (the focus in its command field) for
# the $1-th time and checks the limits the opener was started with.
check_opener_limits() {
  rm -f "$work/opener.limits"
  xdotool key ctrl+a type 'plugin:opener|open_url'
  xdotool key Tab key ctrl+a type '{"url":"https://localhost/"}'
  xdotool key shift+Tab key Return
  wait_for_line 'CONSOLE INFO result: plugin:opener\|open_url null' out.log "$1"
  for i in $(seq 100); do [ -f "$work/opener.limits" ] && break; sleep 0.1; done
  [ "$(cat "$work/opener.limits" 2>/dev/null)" = "1024:$hard" ] ||
    fail "the opener ran at $(cat "$work/opener.limits" 2>/dev/null) descriptors, not 1024:$hard ($2)"
}

main="$(timeout 20 xdotool search --sync --onlyvisible --name '^Tidewharf$' | head -n1)"
geometry="$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "1200x800" ] || fail "main window is $geometry"
if xdotool search --onlyvisible --name '^Command Palette$' >/dev/null; then fail "the command palette is visible"; fi

# Both windows' pages (main and palette) are loaded, in one web process.
for i in $(seq 200); do [ "$(grep -c 'CONSOLE INFO ready: /index.html' "$work/out.log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'CONSOLE INFO ready: /index.html' "$work/out.log")" -ge 2 ] || fail "the palette's page did not load"
web_processes() {
  local todo=("$1") count=0 pid
  while [ "${#todo[@]}" -gt 0 ]; do
    pid="${todo[0]}"; todo=("${todo[@]:1}")
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && count=$((count + 1))
    todo+=($(cat /proc/"$pid"/task/*/children 2>/dev/null))
  done
  echo "$count"
}
[ "$(web_processes "$gui")" = 1 ] || fail "the windows' pages run in $(web_processes "$gui") web processes"

# The test page's form: the command field is the first stop of the focus
# chain and holds "plugin:app|version".
xdotool windowfocus --sync "$main" key Tab key Return
wait_for_line 'CONSOLE INFO result: plugin:app\|version [0-9]'
xdotool key ctrl+a type 'no_such_command'
xdotool key Return
wait_for_line 'CONSOLE INFO error: no_such_command Command no_such_command not found'
# The event field is four stops on: listen to the second start's event.
xdotool key Tab Tab Tab Tab key ctrl+a type 'single-instance'
xdotool key Return
wait_for_line 'CONSOLE INFO listening: single-instance'

# An event the page emits comes back to its listener.
xdotool key ctrl+a type 'x-test'
xdotool key Return
wait_for_line 'CONSOLE INFO listening: x-test'
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab key ctrl+a type 'plugin:event|emit'
xdotool key Tab key ctrl+a type '{"event":"x-test","payload":{"n":1}}'
xdotool key shift+Tab key Return
wait_for_line 'CONSOLE INFO event: x-test \{"n":1\}'
wait_for_line 'CONSOLE INFO result: plugin:event\|emit null'

# The palette's shortcut shows it and hides it again.
xdotool key ctrl+semicolon
timeout 20 xdotool search --sync --onlyvisible --name '^Command Palette$' >/dev/null || fail "the shortcut did not show the palette"
xdotool key ctrl+semicolon
for i in $(seq 100); do xdotool search --onlyvisible --name '^Command Palette$' >/dev/null || break; sleep 0.1; done
if xdotool search --onlyvisible --name '^Command Palette$' >/dev/null; then fail "the shortcut did not hide the palette"; fi

"$bin/tidewharf_gui" tidewharf://x >"$work/second.log" 2>&1 || fail "the second start ended with $?"
# It started no service, so it has none to stop or warn about.
if grep -E '\]\[(WARN|ERROR)\]\[' "$work/second.log" >&2; then fail "the second start logged warnings"; fi
wait_for_line 'CONSOLE INFO event: single-instance \{"args":\[[^]]*"tidewharf://x"\],"cwd":'

main="$(timeout 20 xdotool search --sync --onlyvisible --name '^Tidewharf$' | head -n1)"
xdotool windowfocus --sync "$main"
check_opener_limits 1 "before a restart"

# A restart runs the program again in the same process.
xdotool key ctrl+a type 'plugin:process|restart'
xdotool key Tab key ctrl+a type '{}'
xdotool key shift+Tab key Return
for i in $(seq 200); do
  [ "$(grep -c 'CONSOLE INFO ready: /index.html' "$work/out.log")" -ge 4 ] && break
  sleep 0.1
done
[ "$(grep -c 'CONSOLE INFO ready: /index.html' "$work/out.log")" -ge 4 ] || fail "the restart did not load the pages again"
kill -0 "$gui" || fail "the restart ended the process"
[ -f "$work/data/app.tidewharf/ipc.json" ] || fail "no ipc.json after the restart"
[ "$(descriptor_limits "$gui")" = "$hard:$hard" ] ||
  fail "the restarted program runs at $(descriptor_limits "$gui") descriptors"
main="$(timeout 20 xdotool search --sync --onlyvisible --name '^Tidewharf$' | head -n1)"
xdotool windowfocus --sync "$main" key Tab
check_opener_limits 2 "after the restart"

kill -INT "$gui"
status=0
wait "$gui" || status=$?
[ "$status" = 0 ] || fail "SIGINT ended the program with $status"
grep -qE '^\[[0-9]{4}-[0-9]{2}-[0-9]{2}\]\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]\[INFO\]\[tidewharf_lib\] Shutdown signal received, exiting application$' "$work/data/app.tidewharf/logs/Tidewharf.log" || fail "no shutdown line in the log file"
[ ! -e "$work/data/app.tidewharf/ipc.json" ] || fail "ipc.json left behind"
daemon="$(daemon_pid)"
kill -0 "$daemon" 2>/dev/null || fail "the daemon ended with the program"

# Another X client holding Ctrl+; (with and without Num Lock): the start
# warns and completes.
cat >"$work/grab.py" <<'PY'
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
code = x.XKeysymToKeycode(d, 0x3b)  # semicolon
for mods in (4, 4 | 16):  # Control, Control with Num Lock
    x.XGrabKey(d, code, mods, root, 0, 1, 1)
x.XSync(d, 0)
print("grabbed", flush=True)
time.sleep(600)
PY
python3 "$work/grab.py" >"$work/grab.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -q grabbed "$work/grab.log" && break; sleep 0.1; done
grep -q grabbed "$work/grab.log" || fail "the other client could not grab Ctrl+;"
"$bin/tidewharf_gui" >"$work/out.log" 2>&1 &
gui=$!
pids+=("$gui")
wait_for_line 'CONSOLE INFO ready: /index.html'
wait_for_line '\[WARN\]\[tidewharf_lib\] Failed to register spotlight shortcut: the keys "<Control>semicolon" are held by another program$'
kill -INT "$gui"
status=0
wait "$gui" || status=$?
[ "$status" = 0 ] || fail "SIGINT ended the second run with $status"
echo "desktop program: all checks passed"
