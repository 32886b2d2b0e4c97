#!/usr/bin/env bash
# A 25 MiB template catalogue through the catalogue client beside
# `curl -o /dev/null`, inside a network namespace of its own (root).
# Usage: bench/apps_fetch.sh [RUNS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build apps_fetch_bench
"$bench_root/scripts/in-netns" "$bench_build_dir/bin/apps_fetch_bench" "${1:-5}"
