#!/usr/bin/env bash
# Builds and runs the managed engine's resource benchmark in a release
# build: wsl_resources through the daemon beside the same probe in process,
# and the wall time of a daemon.json apply, on the test distro. Needs root.
# Usage: bench/wsl_resources.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build wsl_resources_bench tidewharf-daemon tidewharf-test-distro-init
"$bench_build_dir/bin/wsl_resources_bench"
