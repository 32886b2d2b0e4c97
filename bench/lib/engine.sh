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
  "$bench_root/scripts/configure-release" "$bench_build_dir" -DTIDEWHARF_TESTS=ON -DTIDEWHARF_BENCH=ON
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

# A data folder for a daemon that needs no engine, removed at exit. Sets
# bench_data.
bench_plain_data_dir() {
  bench_data="$(mktemp -d "/tmp/tw-$1-data.XXXXXX")"
  bench_at_exit 'rm -rf "$bench_data"'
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
  bench_read_discovery "$bench_data/daemon-ipc.json"
  bench_port=$bench_found_port bench_token=$bench_found_token
}

# Waits up to 10 s for a discovery file (daemon-ipc.json, ipc.json) to be
# written and sets bench_found_port and bench_found_token from it.
bench_read_discovery() {
  for _ in $(seq 200); do [ -s "$1" ] && break; sleep 0.05; done
  bench_found_port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$1")
  bench_found_token=$(sed -n 's/.*"token": *"\([0-9a-f-]*\)".*/\1/p' "$1")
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

# Mean wall time in microseconds of RUNS runs of a command (its output
# thrown away), after three warm-up runs: for the short command-line calls.
bench_mean_us() {
  local runs="$1" start end
  shift
  for _ in 1 2 3; do "$@" >/dev/null; done
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000 ))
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

# The mean and the median, in whole microseconds, of times in seconds read
# one a line.
bench_mean_median_us() {
  sort -g | awk '
    { t += $1; v[++n] = $1 }
    END { printf "%d %d\n", t / n * 1e6, ((n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) * 1e6 }'
}

# bench_engine_curl_entry TARGET VERSION PREFIX: the curl configuration
# of one GET of TARGET below the engine's versioned path from the private
# engine's socket, its time written as "PREFIX<seconds>".
bench_engine_curl_entry() {
  cat <<EOC
url = "http://docker/v$2$1"
unix-socket = "$bench_sock"
output = "/dev/null"
write-out = "$3%{time_total}\\n"
EOC
}

# bench_time_pairs ENGINE_TARGET RPC BODY WHAT: pairs of calls, the
# engine's own answer (ENGINE_TARGET below its versioned path) and then the
# daemon's RPC, one after the other in one curl process that keeps both
# connections open and times each call. The engine's own time varies by
# half from call to call; taken in pairs, both sides meet it alike. Prints
# the means, the medians and their ratios; WHAT names the listing.
bench_time_pairs() {
  local engine_target="$1" rpc="$2" body="$3" what="$4" version quoted_body pairs=300
  version=$(curl -s --unix-socket "$bench_sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
  quoted_body=$(printf '%s' "$body" | sed 's/"/\\"/g')
  pair_config() {
    for i in $(seq "$1"); do
      if [ "$i" -gt 1 ]; then echo next; fi
      bench_engine_curl_entry "$engine_target" "$version" "engine "
      cat <<EOC
next
url = "http://127.0.0.1:$bench_port/v1/call/$rpc"
header = "Authorization: Bearer $bench_token"
header = "Content-Type: application/json"
data = "$quoted_body"
output = "/dev/null"
write-out = "daemon %{time_total}\\n"
EOC
    done
  }
  pair_config 20 | curl -s -K - >/dev/null
  pair_config "$pairs" | curl -s -K - | sort -k1,1 -k2,2g | awk -v pairs="$pairs" -v rpc="$rpc" -v what="$what" '
    { t[$1] += $2; v[$1, ++n[$1]] = $2 }
    function median(side,   m) { m = n[side]; return (m % 2) ? v[side, (m + 1) / 2] : (v[side, m / 2] + v[side, m / 2 + 1]) / 2 }
    END {
      if (n["engine"] != pairs || n["daemon"] != pairs) { print "some calls failed"; exit 1 }
      printf "engine directly over its socket: mean %d us, median %d us per %s\n", t["engine"] / pairs * 1e6, median("engine") * 1e6, what
      printf "%s through the daemon: mean %d us, median %d us per %s\n", rpc, t["daemon"] / pairs * 1e6, median("daemon") * 1e6, what
      printf "ratio: %.2fx of the means, %.2fx of the medians (target at most 1.3x)\n", t["daemon"] / t["engine"], median("daemon") / median("engine")
    }'
}

# Starts the desktop program's local endpoint alone (gui_endpoint_bench) over
# the private engine with a data folder of its own, waits for its ipc.json
# and stops it at exit. Sets bench_gui_pid, bench_gui_port and
# bench_gui_token.
bench_start_gui_endpoint() {
  bench_gui_data="$(mktemp -d /tmp/tw-gui-endpoint.XXXXXX)"
  bench_at_exit 'rm -rf "$bench_gui_data"'
  "$bench_build_dir/bin/gui_endpoint_bench" "$bench_sock" "$bench_gui_data" &
  bench_gui_pid=$!
  bench_at_exit 'kill -INT "$bench_gui_pid" 2>/dev/null; wait "$bench_gui_pid" 2>/dev/null'
  bench_read_discovery "$bench_gui_data/ipc.json"
  bench_gui_port=$bench_found_port bench_gui_token=$bench_found_token
}

# bench_curl_pairs WRITER PAIRS PEER OURS WHAT TARGET [TIMES]: WRITER N
# writes a curl config of N pairs of calls, each call writing out "<label>
# %{time_total}" with the one-word labels PEER and OURS; one curl process runs them
# all, keeping its connections open, after 20 warm-up pairs. Prints both
# sides' means and medians per WHAT and their ratios (OURS / PEER) beside
# TARGET. TIMES, when given, is a file that keeps every timed line, those
# of further labels in the same rounds included (bench_label_median).
bench_curl_pairs() {
  local writer="$1" pairs="$2" peer="$3" ours="$4" what="$5" target="$6" times="${7:-/dev/null}"
  "$writer" 20 | curl -s -K - >/dev/null
  "$writer" "$pairs" | curl -s -K - | tee "$times" | bench_pair_summary "$pairs" "$peer" "$ours" "$what" "$target"
}

# bench_label_median LABEL FILE: the median in whole microseconds of the
# times labelled LABEL in FILE ("<label> <seconds>" lines).
bench_label_median() {
  awk -v label="$1" '$1 == label { print $2 }' "$2" | bench_mean_median_us | cut -d' ' -f2
}

# bench_pair_summary PAIRS PEER OURS WHAT TARGET: of "<label> <seconds>"
# lines on standard input, PAIRS of each of the labels PEER and OURS (in any
# order), both sides' means and medians per WHAT and their ratios beside
# TARGET, as bench_curl_pairs prints them.
bench_pair_summary() {
  local pairs="$1" peer="$2" ours="$3" what="$4" target="$5"
  sort -k1,1 -k2,2g |
    awk -v pairs="$pairs" -v peer="$peer" -v ours="$ours" -v what="$what" -v target="$target" '
    { t[$1] += $2; v[$1, ++n[$1]] = $2 }
    function median(side,   m) { m = n[side]; return (m % 2) ? v[side, (m + 1) / 2] : (v[side, m / 2] + v[side, m / 2 + 1]) / 2 }
    END {
      if (n[peer] != pairs || n[ours] != pairs) { print "some calls failed"; exit 1 }
      printf "%s: mean %d us, median %d us per %s\n", peer, t[peer] / pairs * 1e6, median(peer) * 1e6, what
      printf "%s: mean %d us, median %d us per %s\n", ours, t[ours] / pairs * 1e6, median(ours) * 1e6, what
      printf "ratio: %.2fx of the means, %.2fx of the medians (target %s)\n", t[ours] / t[peer], median(ours) / median(peer), target
    }'
}

# bench_rounds_beside_curl ROUNDS CALLS WRITER PEER OURS WHAT TARGET
# COMMAND...: for a side that is not an HTTP call (a command handler timed
# by a bench program), ROUNDS rounds of CALLS curl calls (WRITER N writes
# their config, each call writing out "PEER %{time_total}") and then CALLS
# runs timed by COMMAND N (which prints "OURS <seconds>" per call), so that
# both sides meet the machine's load alike; summed up as bench_curl_pairs
# does.
bench_rounds_beside_curl() {
  local rounds="$1" calls="$2" writer="$3" peer="$4" ours="$5" what="$6" target="$7" round
  shift 7
  "$writer" 20 | curl -s -K - >/dev/null
  for round in $(seq "$rounds"); do
    "$writer" "$calls" | curl -s -K -
    "$@" "$calls"
  done | bench_pair_summary $((rounds * calls)) "$peer" "$ours" "$what" "$target"
}

# bench_rpc_pairs RPC BODY WHAT: pairs of the same call, to the daemon and
# then to the desktop program's endpoint (bench_curl_pairs).
bench_rpc_pairs() {
  local rpc="$1" body="$2" what="$3" quoted_body
  quoted_body=$(printf '%s' "$body" | sed 's/"/\\"/g')
  rpc_pair_config() {
    for i in $(seq "$1"); do
      if [ "$i" -gt 1 ]; then echo next; fi
      for side in daemon:$bench_port:$bench_token endpoint:$bench_gui_port:$bench_gui_token; do
        IFS=: read -r label port token <<<"$side"
        [ "$label" = endpoint ] && echo next
        cat <<EOC
url = "http://127.0.0.1:$port/v1/call/$rpc"
header = "Authorization: Bearer $token"
header = "Content-Type: application/json"
data = "$quoted_body"
output = "/dev/null"
write-out = "$label %{time_total}\\n"
EOC
      done
    done
  }
  bench_curl_pairs rpc_pair_config 300 daemon endpoint "$rpc call ($what)" "at most 1.1x"
}

# Starts $1 sleeping containers named $2-1 .. $2-N on the private engine.
bench_run_sleepers() {
  local i
  for i in $(seq 1 "$1"); do
    docker -H "unix://$bench_sock" run -d --name "$2-$i" tidewharf-test:latest sleep 3600 >/dev/null
  done
}

# The median of the whole numbers on standard input, one a line.
bench_median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The private engine's API base for curl (bench_engine_api, with the
# engine's own version) and its running containers' full ids (bench_ids).
bench_engine_api_and_ids() {
  local version
  version=$(curl -s --unix-socket "$bench_sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
  bench_engine_api="http://docker/v$version"
  bench_ids=$(docker -H "unix://$bench_sock" ps -q --no-trunc)
}

# A private X server and session bus for the desktop benchmarks (DISPLAY and
# DBUS_SESSION_BUS_ADDRESS exported), stopped at exit; their files in a
# folder removed at exit.
bench_start_display() {
  bench_display_dir="$(mktemp -d /tmp/tw-display.XXXXXX)"
  bench_at_exit 'rm -rf "$bench_display_dir"'
  . "$bench_root/testing/private_display.sh"
  private_display_start "$bench_display_dir"
  bench_display_pids=("${private_display_pids[@]}")
  bench_at_exit 'kill "${bench_display_pids[@]}" 2>/dev/null'
}
