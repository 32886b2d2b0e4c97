# Shared set-up of the command-line benchmarks, sourced after `root` and
# `engine_dir` are set: the optimised build in build-bench/ (or the build
# TIDEWHARF_BENCH_BUILD names, used as it is), a private engine in
# $engine_dir, a home of its own whose data folder points the daemon at that
# engine, and a clean-up on exit that stops the daemon and the engine (and
# first runs bench_cleanup when the benchmark defines one). Leaves build,
# home, sock, tw and data_dir set.
# shellcheck source=bench/cli_bench_build.sh
. "$root/bench/cli_bench_build.sh" tidewharf tidewharf-daemon
home="$(mktemp -d)"
cli_bench_cleanup() {
  if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
  local discovery="$home/.local/share/app.tidewharf/daemon-ipc.json"
  if [ -f "$discovery" ]; then
    kill "$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$discovery")" 2>/dev/null || true
  fi
  "$root/testing/engine/stop-engine.sh" "$engine_dir" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cli_bench_cleanup EXIT
CI=true "$root/testing/engine/start-engine.sh" "$engine_dir" >/dev/null
sock="$engine_dir/docker.sock"
export DOCKER_HOST="unix://$sock" HOME="$home"
unset XDG_DATA_HOME TIDEWHARF_HOST TIDEWHARF_APP_DATA_DIR TIDEWHARF_FORCE_TTY_TEST TIDEWHARF_FORCE_NON_TTY_TEST
tw="$build/bin/tidewharf"
# The daemon reaches the local engine through its saved settings.
data_dir="$home/.local/share/app.tidewharf"
mkdir -p "$data_dir"
printf '{"persist":{"dockerSocketPath":"%s"}}' "$sock" >"$data_dir/persist.json"
