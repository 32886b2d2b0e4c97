#!/usr/bin/env bash
# The desktop program in real use against a real engine, driven through
# WebKit's WebDriver (see session_test.py for the calls): four sessions on
# one data folder, ended by SIGTERM, SIGINT, the tray's quit item and
# SIGKILL. The first three end with 0 and leave a log file that holds the
# session's lines through the shutdown's; SIGKILL after a logged call leaves
# that call's line in the file. No run prints a sanitizer or allocator
# message. The program reaches the engine at the local engine's address: it
# runs in a mount namespace of its own where the engine's socket is mounted
# there, so nothing outside the test sees it.
# Usage: session_test.sh <bin folder> [engine folder]
# (default: $TIDEWHARF_TEST_ENGINE_DIR, the test fixture's private engine)
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
watcher="$here/../../../testing/status_notifier_watcher.py"

source "$here/test_engine_dir.sh" "${2:-}"
source "$here/desktop_env.sh"

# The tray host the quit item is clicked through.
: >"$work/items"
/usr/bin/python3 "$watcher" serve "$work/items" >"$work/watcher.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -qs owned "$work/watcher.log" && break; sleep 0.1; done
grep -qs owned "$work/watcher.log" || fail "the stand-in watcher did not start: $(cat "$work/watcher.log")"

# The driver starts the program through "$work/gui".
program_wrapper "$work/out.log"

# The tray host's commands ("click LABEL").
cat >"$work/tray" <<EOF
#!/usr/bin/env bash
exec /usr/bin/python3 "$watcher" "\$1" "$work/items" "\${@:2}"
EOF
chmod +x "$work/tray"

engine() { docker -H "unix://$sock" "$@"; }
session_cleanup() {
  engine ps -aq --filter "name=tw-session-$$-" | xargs -r docker -H "unix://$sock" rm -f >/dev/null 2>&1 || true
  engine volume ls -q --filter "name=tw-session-$$-" | xargs -r docker -H "unix://$sock" volume rm -f >/dev/null 2>&1 || true
  desktop_cleanup
}
trap session_cleanup EXIT

for ending in TERM INT quit KILL; do
  rm -f "$work/gui.pid" "$work/gui.status"
  : >"$work/out.log"
  port="$(free_port)"
  # /run is private to the namespace: the engine's socket is the local
  # engine's there.
  unshare --mount --propagation private /bin/bash -c '
    mount -t tmpfs tmpfs /run && touch /run/docker.sock && mount --bind "$1" /run/docker.sock || exit 1
    TIDEWHARF_GUI_AUTOMATION=1 exec WebKitWebDriver --port="$2"' _ "$sock" "$port" >"$work/driver.log" 2>&1 &
  driver=$!
  pids+=("$driver")
  for i in $(seq 100); do
    (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  status=0
  /usr/bin/python3 "$here/session_test.py" "$work/gui" "http://127.0.0.1:$port" "$work" "$data/logs/Tidewharf.log" \
    "$ending" "$$" "$work/tray" || status=$?
  kill "$driver" 2>/dev/null || true
  wait "$driver" 2>/dev/null || true
  [ "$status" = 0 ] || fail "the $ending session failed
--- driver
$(tail -n 20 "$work/driver.log")"
  if grep -E "$alarms" "$work/out.log" "$work/driver.log" >&2; then fail "the $ending session printed a fault"; fi
done
echo "desktop sessions: all checks passed"
