#!/usr/bin/env bash
# Starts the private test engine in folder $1: a dockerd with the vfs driver on
# a Unix socket in that folder, with a small busybox image imported offline as
# "tidewharf-test:latest" and "alpine:latest". Writes $1/ready when usable.
# Without root or dockerd it writes $1/skip with the reason (tests then skip),
# except under CI=true, where it fails with the engine log's tail.
set -uo pipefail
dir="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/stop-engine.sh" "$dir" >/dev/null 2>&1 || true
mkdir -p "$dir"
chmod 0700 "$dir"

give_up() {
  echo "test engine unavailable: $1" >&2
  if [ -f "$dir/dockerd.log" ]; then
    echo "--- dockerd log (tail) ---" >&2
    tail -n 40 "$dir/dockerd.log" >&2
  fi
  if [ "${CI:-}" = "true" ]; then
    exit 1
  fi
  echo "$1" >"$dir/skip"
  exit 0
}

[ "$(id -u)" -eq 0 ] || give_up "the test engine needs root (dockerd runs as root)"
command -v dockerd >/dev/null || give_up "dockerd is not installed (scripts/setup installs docker.io)"
command -v docker >/dev/null || give_up "the docker client is not installed"
busybox="$(command -v busybox || true)"
[ -n "$busybox" ] || busybox=/bin/busybox
[ -x "$busybox" ] || give_up "busybox-static is not installed"

sock="$dir/docker.sock"
setsid dockerd \
  --data-root "$dir/data" --exec-root "$dir/exec" \
  -H "unix://$sock" --pidfile "$dir/docker.pid" \
  --storage-driver vfs --iptables=false --ip6tables=false --bridge=none \
  >"$dir/dockerd.log" 2>&1 </dev/null &
echo $! >"$dir/dockerd.launcher.pid"

docker_() { docker -H "unix://$sock" "$@"; }
for _ in $(seq 1 120); do
  if docker_ version >/dev/null 2>&1; then break; fi
  if ! kill -0 "$(cat "$dir/dockerd.launcher.pid")" 2>/dev/null; then
    give_up "dockerd exited during start"
  fi
  sleep 0.5
done
docker_ version >/dev/null 2>&1 || give_up "dockerd did not answer within 60 s"

"$here/import-busybox.sh" "$sock" "$dir" tidewharf-test:latest || give_up "docker import failed"
docker_ tag tidewharf-test:latest alpine:latest || give_up "docker tag failed"
touch "$dir/ready"
echo "test engine ready on unix://$sock"
