#!/usr/bin/env bash
# Times the sanitized test build as CI runs it:
#   bench/build_time.sh [JOBS] [REV] [cold]
#
# 1. a fresh clone of REV (default HEAD) built from nothing with JOBS
#    parallel jobs (default 8) and an empty compiler cache of its own;
# 2. a second fresh clone, in another folder, built with that cache.
# Prints the wall and CPU time of each build, the cache hit rate of the
# second, and the ten slowest translation units of the first (.ninja_log).
# With "cold" it stops after the first build (for measuring an old revision
# whose second build is known to miss the cache).
# Both builds go through scripts/build-test, the build of scripts/test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${1:-8}"
rev="${2:-HEAD}"
only_cold="${3:-}"
"$root/scripts/setup"
command -v ccache >/dev/null || { echo "build_time: ccache is not installed" >&2; exit 1; }

work="$(mktemp -d /tmp/tw-build-time.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache" TIDEWHARF_JOBS="$jobs"
ccache -M 20G >/dev/null

stat_of() { ccache --print-stats | awk -v k="$1" '$1 == k { print $2 }'; }

# build NAME: clones into $work/NAME, builds, prints "wall cpu".
build() {
  local dir="$work/$1"
  git clone -q --no-hardlinks "$root" "$dir"
  git -C "$dir" checkout -q "$(git -C "$root" rev-parse "$rev")"
  ccache -z >/dev/null
  local start end usage
  start=$(date +%s.%N)
  local cmd=("$dir/scripts/build-test")
  # Revisions from before scripts/build-test configured the same build inline.
  [ -x "${cmd[0]}" ] || cmd=(bash -c 'export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=1 &&
      cmake -S "$1" -B "$1/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDEWHARF_SANITIZE=ON \
        -DTIDEWHARF_TESTS=ON >/dev/null && cmake --build "$1/build-test" -- -j"$TIDEWHARF_JOBS"' _ "$dir")
  if ! /usr/bin/time -o "$work/$1.time" -f '%U %S' env TIDEWHARF_TEST_BUILD="$dir/build-test" \
      "${cmd[@]}" >"$work/$1.log" 2>&1; then
    echo "build_time: the $1 build failed; its log:" >&2
    tail -n 40 "$work/$1.log" >&2
    exit 1
  fi
  usage="$(tail -n 1 "$work/$1.time")"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v u="$usage" 'BEGIN { split(u, t, " "); printf "%.0f %.0f\n", e - s, t[1] + t[2] }'
}

# Each result is printed as soon as it is known, so that a failure later
# on still leaves the figures before it.
echo "revision:        $(git -C "$root" rev-parse --short "$rev")"
echo "jobs:            $jobs"
read -r cold_wall cold_cpu < <(build cold)
echo "cold build:      ${cold_wall} s wall, ${cold_cpu} s CPU"
echo "slowest translation units of the cold build:"
# sed reads to the end, unlike head, so sort never writes into a closed pipe.
awk 'NR > 1 && $4 ~ /\.o$/ { printf "%8.1f s  %s\n", ($2 - $1) / 1000, $4 }' \
  "$work/cold/build-test/.ninja_log" | sort -rn | sed -n '1,10p'
[ "$only_cold" = cold ] && exit 0
# A sanitized build tree takes gigabytes: keep only one on the disk at a time.
rm -rf "$work/cold"
read -r warm_wall warm_cpu < <(build warm)
hits=$(( $(stat_of direct_cache_hit) + $(stat_of preprocessed_cache_hit) ))
misses=$(stat_of cache_miss)
uncacheable=$(( $(stat_of could_not_use_precompiled_header) + $(stat_of could_not_use_modules) ))
echo "second clone:    ${warm_wall} s wall, ${warm_cpu} s CPU"
awk -v h="$hits" -v m="$misses" -v u="$uncacheable" \
  'BEGIN { t = h + m + u; printf "cache hits:      %d of %d compilations (%.1f%%)\n", h, t, t ? 100 * h / t : 0 }'
