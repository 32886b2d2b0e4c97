#!/usr/bin/env bash
# Stops the test engine that start-engine.sh started in folder $1 (by its pid,
# never any other dockerd), unmounts what it left and removes the folder.
set -uo pipefail
dir="$1"
[ -d "$dir" ] || exit 0
for pidfile in "$dir/docker.pid" "$dir/dockerd.launcher.pid"; do
  [ -f "$pidfile" ] || continue
  pid="$(cat "$pidfile")"
  [ -n "$pid" ] || continue
  kill -TERM "$pid" 2>/dev/null || continue
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
done
# containerd shims may outlive dockerd briefly; end those under our exec root.
for p in $(pgrep -f "$dir/exec" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
# Unmount deepest first whatever still lies under the folder.
awk -v d="$dir" '$2 ~ "^"d {print $2}' /proc/mounts | sort -r | while read -r m; do
  umount -l "$m" 2>/dev/null || true
done
rm -rf "$dir"
