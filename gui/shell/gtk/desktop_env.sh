# Sourced by the desktop tests: a work folder, a private X server and a
# session bus of their own, the environment that points the program at them
# (its data under the work folder, this build's daemon, the pages' console on
# standard output), and what the tests share: fail, wait_for_line, the
# daemon's pid, a wrapper that records the program's pid and exit status,
# the texts of sanitizer faults, and clean-up of everything started (add
# pids to "pids").
# Expects $bin, the folder of the built programs.
work="$(mktemp -d)"
pids=()
data="$work/data/app.tidewharf"
daemon_pid() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$data/daemon-ipc.json"; }
desktop_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -f "$data/daemon-ipc.json" ]; then kill "$(daemon_pid)" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap desktop_cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- program output" >&2; grep -v '^dbus-daemon' "$work/out.log" >&2 || true; exit 1; }

# Waits up to 20 s for the program's output ($2, default out.log) to hold
# $3 (default 1) lines matching $1.
wait_for_line() {
  local i log="$work/${2:-out.log}"
  for i in $(seq 200); do
    [ "$(grep -cE "$1" "$log" 2>/dev/null)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  fail "no ${3:-1} lines matching '$1' in ${2:-out.log}"
}

source "$(dirname "${BASH_SOURCE[0]}")/../../../testing/private_display.sh"
private_display_start "$work"
pids+=("${private_display_pids[@]}")
export XDG_DATA_HOME="$work/data" HOME="$work" TIDEWHARF_DAEMON_BIN="$bin/tidewharf-daemon" TIDEWHARF_GUI_TEST_CONSOLE=1
# GTK and its libraries keep what they allocate until the process ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

# A TCP port on 127.0.0.1 that nothing held when asked.
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts WebKit's WebDriver for the program (its test-only switch on) on
# $driver_port, a free port, and waits until it accepts connections.
start_webdriver() {
  local i
  driver_port="$(free_port)"
  TIDEWHARF_GUI_AUTOMATION=1 WebKitWebDriver --port="$driver_port" >"$work/out.log" 2>&1 &
  pids+=($!)
  for i in $(seq 100); do
    (exec 9<>"/dev/tcp/127.0.0.1/$driver_port") 2>/dev/null && return 0
    sleep 0.1
  done
}

# Writes "$work/gui", through which the driver starts the program: its pid
# lands in "$work/gui.pid", its exit status, once it ended, in
# "$work/gui.status", and its output (both streams) in the file $1.
program_wrapper() {
  cat >"$work/gui" <<EOF
#!/usr/bin/env bash
"$bin/tidewharf_gui" "\$@" >>"$1" 2>&1 &
echo \$! >"$work/gui.pid"
status=0
wait \$! || status=\$?
echo \$status >"$work/gui.status"
EOF
  chmod +x "$work/gui"
}

# What a sanitizer or the C library's allocator says about a fault.
alarms='AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:|munmap_chunk|free\(\): invalid|double free|corrupted (size|double-linked)|malloc\(\): |Segmentation fault'
