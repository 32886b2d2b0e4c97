#!/usr/bin/env bash
# The desktop program's engine commands beside a shell doing the same work,
# in a release build: detect_engines over the scripted machine tools (one
# candidate socket the private engine) and cli_status over an installed
# copy. See gui_engine_commands_bench.cpp for the targets.
# Usage: bench/gui_engine_commands.sh [ROUNDS]   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build gui_engine_commands_bench
bench_start_engine /tmp/twe-gengine
"$bench_build_dir/bin/gui_engine_commands_bench" "$bench_sock" "${1:-30}"
