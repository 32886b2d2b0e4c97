# Sourced by the desktop tests that need the private test engine, before
# desktop_env.sh: the engine's folder is $1 when given, else
# $TIDEWHARF_TEST_ENGINE_DIR (the test fixture's). Sets sock to its socket;
# without a ready engine the test fails under CI=true and is skipped (77)
# elsewhere.
engine_dir="${1:-${TIDEWHARF_TEST_ENGINE_DIR:-}}"
if [ -z "$engine_dir" ] || [ ! -f "$engine_dir/ready" ]; then
  why="no test engine in '${engine_dir}'"
  [ -n "$engine_dir" ] && [ -f "$engine_dir/skip" ] && why="$(cat "$engine_dir/skip")"
  [ "${CI:-}" = true ] && { echo "FAIL: $why" >&2; exit 1; }
  echo "SKIP: $why"
  exit 77
fi
sock="$engine_dir/docker.sock"
