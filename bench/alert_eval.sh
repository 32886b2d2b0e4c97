#!/usr/bin/env bash
# Builds and runs the alert evaluation benchmark in a release build: one
# engine event against 100 stored rules on the database worker (target: a
# median of at most 2 ms).
# Usage: bench/alert_eval.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build alert_eval_bench
"$bench_build_dir/bin/alert_eval_bench" --benchmark_min_time=1
