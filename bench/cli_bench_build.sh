# Sourced with the targets to build: sets `build` to the optimised build in
# build-bench/ and builds them there, or to the build TIDEWHARF_BENCH_BUILD
# names, used as it is.
build="${TIDEWHARF_BENCH_BUILD:-$root/build-bench}"
if [ -z "${TIDEWHARF_BENCH_BUILD:-}" ]; then
  "$root/scripts/setup"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
    -DTIDEWHARF_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" -- -j"$("$root/scripts/jobs")" >/dev/null
fi
