#!/usr/bin/env bash
# Runs a command (scripts/test, ctest, one test program) as it runs from an
# ordinary user's shell, to catch a test that leans on the environment it
# happens to get instead of setting or clearing what it reads:
#
#   testing/user-shell-env.sh scripts/test
#   testing/user-shell-env.sh ctest -R LocalSocket   # from the build folder
#
# The command gets, beside CI=true:
#   - DOCKER_HOST naming a live engine on a socket of its own (a relay to the
#     private test engine of the build, as a rootless engine would be);
#   - XDG_RUNTIME_DIR holding podman/podman.sock (the same kind of relay: the
#     user's Podman service);
#   - /run/podman/podman.sock present, a socket that takes connections and
#     answers nothing (the system Podman service, socket-activated);
#   - KUBECONFIG naming a cluster on a closed loopback port;
#   - SSH_AUTH_SOCK of an ssh-agent holding a key;
#   - http_proxy, https_proxy, HTTP_PROXY and HTTPS_PROXY naming a closed
#     loopback port, NO_PROXY=localhost,127.0.0.1,::1;
#   - NO_COLOR=1.
# The system socket lives in a mount namespace of the run's own, so nothing
# else on the machine sees it. Needs root (the test engine does anyway).
# TIDEWHARF_TEST_BUILD names the build folder whose test engine DOCKER_HOST
# reaches (default build-test/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ "$#" -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (a mount namespace for /run/podman)" >&2; exit 1; }

if [ "${TIDEWHARF_USER_SHELL_NAMESPACE:-}" != "1" ]; then
  # /run/podman is made on the machine only when missing, and only the
  # empty folder is seen outside; it goes again afterwards.
  made_podman_dir=0
  if [ ! -e /run/podman ]; then
    mkdir /run/podman
    made_podman_dir=1
  fi
  status=0
  TIDEWHARF_USER_SHELL_NAMESPACE=1 unshare --mount --propagation private "$0" "$@" || status=$?
  if [ "$made_podman_dir" = 1 ]; then rmdir /run/podman 2>/dev/null || true; fi
  exit "$status"
fi
unset TIDEWHARF_USER_SHELL_NAMESPACE

build="${TIDEWHARF_TEST_BUILD:-$root/build-test}"
engine_dir="$(sed -n 's/^TIDEWHARF_ENGINE_DIR:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
[ -n "$engine_dir" ] || { echo "$0: $build is not a configured test build (run scripts/build-test)" >&2; exit 1; }
engine_socket="$engine_dir/docker.sock"

# Debian's kubectl is fetched for the build once, over the machine's own
# network settings: the closed proxy below stands for a user's proxy
# variables, not for a network that is down.
"$root/scripts/fetch-kubectl" "$build/kubectl-debian"

work="$(mktemp -d /tmp/tw-user-shell.XXXXXX)"
pids=()
agent_pid=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$agent_pid" ]; then kill "$agent_pid" 2>/dev/null || true; fi
  umount /run/podman 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_socket() {
  for _ in $(seq 1 100); do
    [ -S "$1" ] && return 0
    sleep 0.05
  done
  echo "$0: $1 did not appear" >&2
  exit 1
}

# A relay that reaches the test engine whenever it runs (the test run starts
# and stops it).
relay_to_engine() {
  socat "UNIX-LISTEN:$1,fork,mode=0600" "UNIX-CONNECT:$engine_socket" 2>/dev/null &
  pids+=("$!")
  wait_for_socket "$1"
}

mkdir -p "$work/rootless" "$work/xdg/podman" "$work/kube"
chmod 0700 "$work/xdg"
relay_to_engine "$work/rootless/docker.sock"
relay_to_engine "$work/xdg/podman/podman.sock"

mount -t tmpfs -o mode=0755 tmpfs /run/podman
socat UNIX-LISTEN:/run/podman/podman.sock,fork,mode=0660 SYSTEM:true 2>/dev/null &
pids+=("$!")
wait_for_socket /run/podman/podman.sock

# A port nothing listens on: bound for a moment to learn a free one.
closed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

cat >"$work/kube/config" <<EOF
apiVersion: v1
kind: Config
clusters:
- name: users-cluster
  cluster:
    server: https://127.0.0.1:$closed_port
    insecure-skip-tls-verify: true
users:
- name: users-login
  user:
    token: users-token
contexts:
- name: users-context
  context:
    cluster: users-cluster
    user: users-login
    namespace: users-namespace
current-context: users-context
EOF

eval "$(ssh-agent -s -a "$work/agent.sock")" >/dev/null
agent_pid="$SSH_AGENT_PID"
ssh-keygen -q -t ed25519 -N '' -C users-key -f "$work/id_ed25519"
ssh-add -q "$work/id_ed25519" 2>/dev/null

proxy="http://127.0.0.1:$closed_port"
export CI=true
export DOCKER_HOST="unix://$work/rootless/docker.sock"
export XDG_RUNTIME_DIR="$work/xdg"
export KUBECONFIG="$work/kube/config"
export SSH_AUTH_SOCK SSH_AGENT_PID
export http_proxy="$proxy" https_proxy="$proxy" HTTP_PROXY="$proxy" HTTPS_PROXY="$proxy"
export NO_PROXY="localhost,127.0.0.1,::1"
export NO_COLOR=1

status=0
"$@" || status=$?
exit "$status"
