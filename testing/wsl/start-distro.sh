#!/bin/bash
# Starts the test distro in folder $1 with the init program $2: a PID and
# mount namespace that shares the network, with private tmpfs on /run,
# /var/log and /etc/docker and private /var/lib/docker and
# /var/lib/containerd, so the engine it runs never sees or touches the
# host's. Writes $1/init.pid (the namespace's PID 1 as the host sees it)
# once it is up. Root only.
set -euo pipefail
dir="$1"
init="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Descriptors the caller left open (a tool runner's output pipes, say) must
# not live on in the distro: whoever waits for their end would wait for the
# distro's end.
for fd in $(ls /proc/$$/fd); do
  if [ "$fd" -gt 2 ] && [ "$fd" != 255 ]; then eval "exec $fd>&-"; fi
done
mkdir -p "$dir/lib/docker" "$dir/lib/containerd"
# Mount points only; the namespace mounts its own folders over them.
mkdir -p /var/lib/docker /var/lib/containerd /etc/docker
rm -f "$dir/init.pid"
setsid unshare --mount --pid --fork --mount-proc --propagation private \
  "$here/distro-setup.sh" "$dir" "$init" </dev/null >"$dir/distro.log" 2>&1 &
launcher=$!
for _ in $(seq 1 100); do
  child="$(cat "/proc/$launcher/task/$launcher/children" 2>/dev/null | tr -d ' ')"
  if [ -n "$child" ] && [ -e "/proc/$child/root/run/tidewharf-test-distro" ]; then
    echo "$child" >"$dir/init.pid"
    exit 0
  fi
  sleep 0.1
done
echo "the test distro did not come up; its log:" >&2
cat "$dir/distro.log" >&2
exit 1
