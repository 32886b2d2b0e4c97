# Sourced: private_display_start DIR starts an X server and a session bus of
# our own (their files in DIR), exports DISPLAY and DBUS_SESSION_BUS_ADDRESS
# and sets private_display_pids to what must be stopped afterwards. Used by
# the desktop tests and the desktop benchmark.
private_display_start() {
  local dir="$1" i
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  private_display_pids=($!)
  for i in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  exec 3>&-
  export DISPLAY=":$(head -n1 "$dir/display")"
  dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$dir/bus.addr" 5>"$dir/bus.pid"
  private_display_pids+=("$(cat "$dir/bus.pid")")
  export DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/bus.addr")"
  export NO_AT_BRIDGE=1
}
