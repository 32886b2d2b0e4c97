# Sourced by the benchmarks that time a daemon call beside the engine's own
# answer: the optimised daemon over a private engine, and the timing of
# pairs of calls. Set root, build, engine_dir and data_dir before sourcing.

# Builds the daemon and starts the private engine; sets sock. The EXIT
# trap stops both and removes the data folder.
bench_start_engine() {
  "$root/scripts/setup"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
    -DTIDEWHARF_BENCH=ON >/dev/null
  cmake --build "$build" --target tidewharf-daemon -- -j"$("$root/scripts/jobs")" >/dev/null
  daemon_pid=""
  trap bench_cleanup EXIT
  CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
  sock="$engine_dir/docker.sock"
}

bench_cleanup() {
  if [ -n "$daemon_pid" ]; then kill -INT "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$data_dir"
}

# Starts the daemon on the data folder, its LOCALHOST the private engine;
# sets daemon_pid, port and token.
bench_start_daemon() {
  printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
  TIDEWHARF_APP_DATA_DIR="$data_dir" TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000 "$build/bin/tidewharf-daemon" &
  daemon_pid=$!
  for _ in $(seq 200); do [ -s "$data_dir/daemon-ipc.json" ] && break; sleep 0.05; done
  port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$data_dir/daemon-ipc.json")
  token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' "$data_dir/daemon-ipc.json")
}

# bench_time_pairs ENGINE_TARGET RPC BODY WHAT: pairs of calls, the
# engine's own answer (ENGINE_TARGET below its versioned path) and then the
# daemon's RPC, one after the other in one curl process that keeps both
# connections open and times each call. The engine's own time varies by
# half from call to call; taken in pairs, both sides meet it alike. Prints
# the means, the medians and their ratios; WHAT names the listing.
bench_time_pairs() {
  local engine_target="$1" rpc="$2" body="$3" what="$4" version quoted_body pairs=300
  version=$(curl -s --unix-socket "$sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
  quoted_body=$(printf '%s' "$body" | sed 's/"/\\"/g')
  pair_config() {
    for i in $(seq "$1"); do
      if [ "$i" -gt 1 ]; then echo next; fi
      cat <<EOC
url = "http://docker/v$version$engine_target"
unix-socket = "$sock"
output = "/dev/null"
write-out = "engine %{time_total}\\n"
next
url = "http://127.0.0.1:$port/v1/call/$rpc"
header = "Authorization: Bearer $token"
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
