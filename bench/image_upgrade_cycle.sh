#!/usr/bin/env bash
# One image-upgrade run of 200 watches over 20 references on one engine
# (ten host ids for it) against an HTTPS registry stand-in: the registry is
# asked once per reference, and the run's wall time is set beside the same
# 20 manifest HEADs and 200 container listings sent one after another with
# curl, and beside those with the 200 image inspections through which the
# checks read their containers' local digests. Prints the request and
# connection counts, the medians and the ratios (target at most 1.5x).
# Usage: bench/image_upgrade_cycle.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
rounds="${TIDEWHARF_BENCH_ROUNDS:-5}"
bench_build image_upgrade_cycle_bench
bench_start_engine /tmp/twe-ubench
bench_plain_data_dir ubench
"$bench_build_dir/bin/image_upgrade_cycle_bench" "$bench_sock" "$bench_data" "$rounds"
