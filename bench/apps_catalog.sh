#!/usr/bin/env bash
# Builds and runs the catalogue benchmarks in a release build: the Portainer
# payload to the store, and the archive import beside the tar command.
# Usage: bench/apps_catalog.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build apps_catalog_bench
"$bench_build_dir/bin/apps_catalog_bench" --benchmark_min_time=2
