#!/usr/bin/env bash
# Restoring a container whose named volume holds 200 MB, through
# `tidewharf container restore` (the daemon), beside streaming the same
# data into a volume with `docker run --rm -i -v vol:/v <image> tar x -C /`.
# Prints both times, their ratio (target: at most 2.5) and the daemon's
# peak resident memory over its idle size (target: within 64 MB), taken
# from /proc over the backup and the restore.
# Usage: bench/backup_restore.sh   (needs root for the private engine;
# TIDEWHARF_BENCH_BUILD names an existing build to use instead of the
# optimised build-bench/, TIDEWHARF_BENCH_MB another volume size)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
megabytes="${TIDEWHARF_BENCH_MB:-200}"
build="${TIDEWHARF_BENCH_BUILD:-$root/build-bench}"
engine_dir=/tmp/twe-backup
if [ -z "${TIDEWHARF_BENCH_BUILD:-}" ]; then
  "$root/scripts/setup"
  "$root/scripts/configure-release" "$build" -DTIDEWHARF_TESTS=ON -DTIDEWHARF_BENCH=ON
  cmake --build "$build" --target tidewharf tidewharf-daemon -- -j"$("$root/scripts/jobs")" >/dev/null
fi
home="$(mktemp -d)"
daemon_pid() { sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$home/.local/share/app.tidewharf/daemon-ipc.json"; }
cleanup() {
  if [ -f "$home/.local/share/app.tidewharf/daemon-ipc.json" ]; then kill "$(daemon_pid)" 2>/dev/null || true; fi
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
sock="$engine_dir/docker.sock"
export DOCKER_HOST="unix://$sock" HOME="$home"
unset XDG_DATA_HOME TIDEWHARF_HOST TIDEWHARF_APP_DATA_DIR

name="bench-backup-$$"
vol="bench-backup-vol-$$"
docker volume create "$vol" >/dev/null
docker run --rm -v "$vol:/v" alpine:latest \
  sh -c "dd if=/dev/urandom of=/v/data bs=1M count=$megabytes 2>/dev/null && mkdir /v/small && seq 1 1000 | xargs -I{} sh -c 'echo {} > /v/small/{}'"
docker create --name "$name" -v "$vol:/v" tidewharf-test:latest sleep 600 >/dev/null
# The baseline's input: the same data as one tar stream.
docker run --rm -v "$vol:/v" alpine:latest tar c -C / v >"$home/volume.tar"

tw="$build/bin/tidewharf"
data_dir="$home/.local/share/app.tidewharf"
mkdir -p "$data_dir"
printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
"$tw" container list >/dev/null  # starts the daemon: from here on it is warm
pid="$(daemon_pid)"
idle_kb=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")

"$tw" container backup "$name" --output "$home/backup.tar.gz" --no-pause >/dev/null
docker rm -f "$name" >/dev/null
docker volume rm "$vol" >/dev/null

ms() {  # command... -> wall time in milliseconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
ours=$(ms "$tw" --yes container restore "$home/backup.tar.gz" --volume-strategy overwrite)
peak_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
docker rm -f "$name" >/dev/null
docker volume rm "$vol" >/dev/null
docker volume create "$vol" >/dev/null
theirs=$(ms sh -c "docker run --rm -i -v '$vol:/v' alpine:latest tar x -C / <'$home/volume.tar'")
docker volume rm "$vol" >/dev/null
awk -v a="$ours" -v b="$theirs" -v idle="$idle_kb" -v peak="$peak_kb" -v mb="$megabytes" 'BEGIN {
  printf "tidewharf container restore (%d MB volume): %d ms\n", mb, a
  printf "docker run -i ... tar x:                   %d ms\n", b
  printf "time ratio (tidewharf / docker): %.2f (target <= 2.50)\n", a / b
  printf "daemon resident memory: idle %.1f MB, peak %.1f MB, peak over idle %.1f MB (target <= 64)\n",
    idle / 1024, peak / 1024, (peak - idle) / 1024
}'
