#!/usr/bin/env bash
# The desktop program's tray as a tray host sees it, on a private X server
# with its own session bus and a stand-in watcher of status items
# (testing/status_notifier_watcher.py): the item's menu before and after
# update_tray_menu (invoked from the test page), in Chinese, with status
# lines rewritten in place; the menu's items and the icon's secondary
# activation show and hide the windows, "settings" sends "tray:navigate"
# to the page about 100 ms later, and "quit" ends the program with 0.
# Usage: tray_desktop_test.sh <bin folder>
set -euo pipefail
bin="$1"
watcher="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/testing/status_notifier_watcher.py"
source "$(dirname "${BASH_SOURCE[0]}")/desktop_env.sh"

# The tray host's view and actions (the watcher's commands).
tray() { /usr/bin/python3 "$watcher" "$1" "$work/items" "${@:2}"; }

# Waits up to 10 s for the menu's layout, cut to the fields $1 ("1-": whole,
# "2-": without the entries' numbers), to read $2.
wait_for_menu() {
  local i
  for i in $(seq 100); do
    [ "$(tray layout | cut -d'|' -f"$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "the menu reads
$(tray layout)
instead of
$2"
}

# Waits up to 10 s for the window named $1 to be shown ($2 = shown) or hidden.
wait_for_window() {
  local i
  for i in $(seq 100); do
    if xdotool search --onlyvisible --name "$1" >/dev/null; then
      [ "$2" = shown ] && return 0
    else
      [ "$2" = hidden ] && return 0
    fi
    sleep 0.1
  done
  fail "the window $1 is not $2"
}


: >"$work/items"
/usr/bin/python3 "$watcher" serve "$work/items" >"$work/watcher.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -qs owned "$work/watcher.log" && break; sleep 0.1; done
grep -qs owned "$work/watcher.log" || fail "the stand-in watcher did not start: $(cat "$work/watcher.log")"

"$bin/tidewharf_gui" >"$work/out.log" 2>&1 &
gui=$!
pids+=("$gui")
wait_for_line 'CONSOLE INFO ready: /index.html'
for i in $(seq 100); do [ -s "$work/items" ] && break; sleep 0.1; done
[ -s "$work/items" ] || fail "no status item registered"

wait_for_menu 2- "$(printf '%s\n' 'Show/Hide Window|1' 'Quit Tidewharf|1')"

# The test page's form: the command field is the first stop of the focus
# chain, its arguments the next; the event field four stops on.
main="$(timeout 20 xdotool search --sync --onlyvisible --name '^Tidewharf$' | head -n1)"
xdotool windowfocus --sync "$main" key Tab key Return
wait_for_line 'CONSOLE INFO result: plugin:app\|version [0-9]'
xdotool key Tab Tab Tab Tab key ctrl+a type 'tray:navigate'
xdotool key Return
wait_for_line 'CONSOLE INFO listening: tray:navigate'
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab
calls=0
update_tray() {
  xdotool key ctrl+a type 'update_tray_menu'
  xdotool key Tab key ctrl+a type "{\"data\":$1}"
  xdotool key shift+Tab key Return
  calls=$((calls + 1))
  wait_for_line 'CONSOLE INFO result: update_tray_menu null' out.log "$calls"
}
record() {
  printf '{"containers":[{"id":"c1","name":"web"}],"runningCount":%s,"totalCount":5,"cpuUsage":"%s","memoryUsage":"1.2 GB","hosts":[{"id":"h1","name":"docker-01"}],"activeHostId":"h1","activeHostName":"docker-01","language":"%s","connected":%s,"trayStyle":"default"}' "$@"
}

update_tray "$(record 3 12.5% en true)"
wait_for_menu 2- "$(printf '%s\n' 'Show/Hide Window|1' '-' 'docker-01|0' 'Containers: 3 running / 5 total|0' \
  'CPU: 12.5%  |  Memory: 1.2 GB|0' '-' 'Open Spotlight|1' 'Settings|1' '-' 'Quit|1')"
english="$(tray layout)"

update_tray "$(record 3 12.5% zh true)"
wait_for_menu 2- "$(printf '%s\n' '显示/隐藏窗口|1' '-' 'docker-01|0' '容器: 3 运行中 / 5 总计|0' \
  'CPU: 12.5%  |  内存: 1.2 GB|0' '-' '打开 Spotlight|1' '设置|1' '-' '退出|1')"
chinese="$(tray layout)"
[ "$(cut -d'|' -f1 <<<"$chinese")" != "$(cut -d'|' -f1 <<<"$english")" ] || fail "a new language kept the old menu"

# New figures rewrite the three status lines of the same entries.
update_tray "$(record 4 40% zh false)"
wait_for_menu 1- "$(sed 's/|docker-01|0$/|● 未连接|0/; s/3 运行中/4 运行中/; s/CPU: 12.5%/CPU: 40%/' <<<"$chinese")"

# The items, as a tray host sends them.
tray click '显示/隐藏窗口'
wait_for_window '^Tidewharf$' hidden
tray click '显示/隐藏窗口'
wait_for_window '^Tidewharf$' shown
tray click '显示/隐藏窗口'
wait_for_window '^Tidewharf$' hidden
# The icon's secondary activation brings the window back, and never hides it.
tray activate
wait_for_window '^Tidewharf$' shown
tray activate
# The host's calls are handled in order: once the palette is up, the second
# activation has been handled too.
tray click '打开 Spotlight'
wait_for_window '^Command Palette$' shown
wait_for_window '^Tidewharf$' shown

tray click '显示/隐藏窗口'
wait_for_window '^Tidewharf$' hidden
# The page hears of the item no sooner than 100 ms after the click was
# sent. Measured from before the click, not from its return, which a busy
# machine may delay past the event itself.
sent=$(date +%s%N)
tray click '设置'
until grep -qE 'CONSOLE INFO event: tray:navigate /settings$' "$work/out.log"; do
  [ $((($(date +%s%N) - sent) / 1000000)) -lt 20000 ] || fail "no tray:navigate /settings in out.log"
  sleep 0.01
done
[ $((($(date +%s%N) - sent) / 1000000)) -ge 100 ] || fail "tray:navigate came at once"
wait_for_window '^Tidewharf$' shown

tray click '退出'
status=0
wait "$gui" || status=$?
[ "$status" = 0 ] || fail "quit ended the program with $status"
echo "tray: all checks passed"
