#!/usr/bin/env bash
# Builds and runs the catalogue benchmarks in a release build: the Portainer
# payload to the store, and the archive import beside the tar command.
# Usage: bench/apps_catalog.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TIDEWHARF_BENCH_BUILD:-$root/build-bench}"
"$root/scripts/setup"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWHARF_TESTS=ON \
  -DTIDEWHARF_BENCH=ON >/dev/null
cmake --build "$build" --target apps_catalog_bench -- -j"$("$root/scripts/jobs")" >/dev/null
"$build/bin/apps_catalog_bench" --benchmark_min_time=2
