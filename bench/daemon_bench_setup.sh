# Sourced by the daemon benchmarks: the optimised daemon build and the
# clean-up of a benchmark's daemon, private engine and data folder.
# Expects root, build, engine_dir and data_dir to be set.

# Builds tidewharf-daemon in $build (Release, tests and benchmarks on).
bench_build_daemon() {
  "$root/scripts/setup"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
    -DTIDEWHARF_BENCH=ON >/dev/null
  cmake --build "$build" --target tidewharf-daemon -- -j"$("$root/scripts/jobs")" >/dev/null
}

# Stops the daemon whose pid is in $daemon_pid (if any), the private engine
# and removes the data folder; installed as the EXIT trap.
daemon_pid=""
bench_cleanup() {
  if [ -n "$daemon_pid" ]; then kill -INT "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$data_dir"
}
trap bench_cleanup EXIT
