#!/usr/bin/env bash
# The desktop program's command surface: a command-name lookup in the
# handler's table (target: at most 100 ns, no allocation) and building the
# application context (target: at most 10 ms).
# Usage: bench/gui_context.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build gui_context_bench
out=$("$bench_build_dir/bin/gui_context_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null)
echo "$out" | awk -F, '
  /BM_CommandLookup_mean/ { printf "command lookup: %.1f ns, %s allocations per lookup (target: at most 100 ns, 0)\n", $4, $NF }
  /BM_GenerateContext_mean/ { printf "generate_context: %.2f ms (target: at most 10 ms)\n", $4 }'
