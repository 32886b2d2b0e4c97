#!/usr/bin/env bash
# Builds and runs the managed engine's runner benchmark in a release build:
# the tool runner beside direct spawns of the scripted wsl tool, and one
# detection of the engine in the test distro beside a shell script running
# the same command lines. The second half needs root.
# Usage: bench/wsl_runner.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build wsl_runner_bench tidewharf-test-distro-init
"$bench_build_dir/bin/wsl_runner_bench"
