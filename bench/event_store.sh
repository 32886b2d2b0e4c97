#!/usr/bin/env bash
# Reading back a full event store (a current file and 20 rotated files of
# 5 MiB): the first page of 50 beside `tail -n 50` of the current file
# (target: at most 5 times as long), and a scan filtered by type beside
# `grep -c` of that type over the same files (target: at most 3 times).
# Usage: bench/event_store.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build event_store_bench
store="$(mktemp -d /tmp/tw-event-store.XXXXXX)"
bench_at_exit 'rm -rf "$store"'
read -r first filtered matches < <("$bench_build_dir/bin/event_store_bench" "$store")
current="$store/events_127_0_0_1_2375.jsonl"
tail_us=$(bench_mean_us 50 tail -n 50 "$current")
grep_us=$(bench_mean_us 3 sh -c "cat '$store'/events_127_0_0_1_2375*.jsonl | grep -c '\"Type\":\"volume\"'")
awk -v a="$first" -v b="$tail_us" -v c="$filtered" -v d="$grep_us" -v m="$matches" 'BEGIN {
  printf "first page of 50: %d us, tail -n 50: %d us, ratio %.2f (target: at most 5)\n", a, b, a / b
  printf "filtered scan (%d matches): %d us, grep -c: %d us, ratio %.2f (target: at most 3)\n", m, c, d, c / d }'
