#!/usr/bin/env bash
# Builds and runs the machine-engine benchmark in a release build: status
# refreshes over the scripted colima stand-in beside a shell running the
# same tools and curl's ping, and the socket test beside curl's ping, both
# on a private engine (root).
# Usage: bench/machine_engine.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build machine_engine_bench
bench_start_engine /tmp/twe-machine
"$bench_build_dir/bin/machine_engine_bench" "$bench_sock"
