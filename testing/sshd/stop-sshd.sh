#!/usr/bin/env bash
# Stops what start-sshd.sh started in folder $1, by pid, and removes its user.
set -uo pipefail
dir="$1"
[ -d "$dir" ] || exit 0
stop_pid() {
  local file="$1"
  [ -f "$file" ] || return 0
  local pid
  pid="$(cat "$file")"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}
stop_pid "$dir/sshd.pid"
stop_pid "$dir/sshd.launcher.pid"
stop_pid "$dir/dockerd.pid"
if [ -f "$dir/user" ]; then
  user="$(cat "$dir/user")"
  if id "$user" >/dev/null 2>&1; then
    pkill -KILL -u "$user" 2>/dev/null || true
    userdel "$user" >/dev/null 2>&1 || true
    getent group "$user" >/dev/null && groupdel "$user" >/dev/null 2>&1
  fi
fi
rm -rf "$dir"
