# What the benchmark scripts share: the optimised build, a private test
# engine, a home or data folder the daemon reads its engine from, a daemon
# of our own, and one exit trap that undoes all of it. Source it from a
# script under bench/ (it sets `set -euo pipefail`):
#   . "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
#   bench_build tidewharf-daemon          # the targets the script runs
#   bench_start_engine /tmp/twe-mine      # sets bench_sock; stopped at exit
#   bench_data_dir mine                   # sets bench_data; removed at exit
#   bench_start_daemon                    # sets bench_daemon_pid, bench_port, bench_token
# TIDEWHARF_BENCH_BUILD names an existing build to use as it is (nothing is
# configured or built then); the default is the optimised build-bench/.
set -euo pipefail
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bench_build_dir="${TIDEWHARF_BENCH_BUILD:-$bench_root/build-bench}"

# Commands run at exit, last added first.
bench_exit_commands=()
bench_at_exit() { bench_exit_commands=("$1" "${bench_exit_commands[@]}"); }
bench_exit() {
  local command
  for command in "${bench_exit_commands[@]}"; do eval "$command" || true; done
}
trap bench_exit EXIT

# Configures the optimised build (tests on: some benchmarks use the test
# fixtures' helpers) and builds the given targets, sharing the compiler
# cache with the test builds.
bench_build() {
  [ -n "${TIDEWHARF_BENCH_BUILD:-}" ] && return 0
  "$bench_root/scripts/setup"
  export CCACHE_BASEDIR="$bench_root" CCACHE_NOHASHDIR=1
  cmake -S "$bench_root" -B "$bench_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
    -DTIDEWHARF_BENCH=ON >/dev/null
  cmake --build "$bench_build_dir" --target "$@" -- -j"$("$bench_root/scripts/jobs")" >/dev/null
}

# Starts the private engine in DIR (short: Unix socket paths are limited)
# and stops it at exit. Sets bench_engine_dir and bench_sock.
bench_start_engine() {
  bench_engine_dir="$1"
  bench_sock="$bench_engine_dir/docker.sock"
  bench_at_exit '"$bench_root/testing/engine/stop-engine.sh" "$bench_engine_dir" >/dev/null 2>&1'
  CI=true "$bench_root/testing/engine/start-engine.sh" "$bench_engine_dir" >/dev/null
}

# The saved settings that point the daemon at the private engine, in data
# folder $1.
bench_point_at_engine() {
  mkdir -p "$1"
  printf '{"persist":{"dockerSocketPath":"%s"}}' "$bench_sock" >"$1/persist.json"
}

# A data folder for a daemon started by bench_start_daemon, removed at exit.
# Sets bench_data.
bench_data_dir() {
  bench_data="$(mktemp -d "/tmp/tw-$1-data.XXXXXX")"
  bench_at_exit 'rm -rf "$bench_data"'
  bench_point_at_engine "$bench_data"
}

# A home folder for the command-line program, which starts its own daemon
# there: HOME and DOCKER_HOST are exported, the daemon it starts is stopped
# and the folder removed at exit. Sets bench_home and bench_data.
bench_cli_home() {
  bench_home="$(mktemp -d)"
  bench_data="$bench_home/.local/share/app.tidewharf"
  bench_at_exit 'rm -rf "$bench_home"'
  bench_at_exit 'bench_kill_discovered_daemon "$bench_data/daemon-ipc.json"'
  export DOCKER_HOST="unix://$bench_sock" HOME="$bench_home"
  unset XDG_DATA_HOME TIDEWHARF_HOST TIDEWHARF_APP_DATA_DIR TIDEWHARF_FORCE_TTY_TEST TIDEWHARF_FORCE_NON_TTY_TEST
  bench_point_at_engine "$bench_data"
}

bench_kill_discovered_daemon() {
  [ -f "$1" ] || return 0
  kill "$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$1")" 2>/dev/null || true
}

# Starts the daemon on bench_data with an hour's idle timeout, waits for its
# discovery file and stops it (SIGINT) at exit. Sets bench_daemon_pid,
# bench_port and bench_token.
bench_start_daemon() {
  TIDEWHARF_APP_DATA_DIR="$bench_data" TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000 \
    "$bench_build_dir/bin/tidewharf-daemon" &
  bench_daemon_pid=$!
  bench_at_exit 'kill -INT "$bench_daemon_pid" 2>/dev/null; wait "$bench_daemon_pid" 2>/dev/null'
  for _ in $(seq 200); do [ -s "$bench_data/daemon-ipc.json" ] && break; sleep 0.05; done
  bench_port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$bench_data/daemon-ipc.json")
  bench_token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' "$bench_data/daemon-ipc.json")
}

# Mean wall time in milliseconds of RUNS runs of a command (its output
# thrown away), after one warm-up run.
bench_mean_ms() {
  local runs="$1" start end
  shift
  "$@" >/dev/null
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000000 ))
}

# Of a file of NDJSON stream frames: the number of data frames and the sum
# of the dropped frames' counts, as "DATA DROPPED".
bench_frame_counts() {
  local data dropped
  data=$(grep -c '"type":"data"' "$1" || true)
  dropped=$(sed -n 's/.*"type":"dropped","payload":{"count":\([0-9]*\)}.*/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }')
  echo "$data $dropped"
}

# The daemon's resident memory in kB.
bench_daemon_rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$bench_daemon_pid/status"; }
