#!/usr/bin/env bash
# k8s_drain_node of a node with 200 pods through the desktop program's
# command handler beside Debian's `kubectl drain --ignore-daemonsets
# --delete-emptydir-data --force`, both against the Kubernetes API stand-in
# seeded the same way before each run (ours evicts one pod at a time).
# Target: at most 1.5x kubectl.
# Usage: bench/k8s_drain.sh [RUNS] [PODS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
pods="${2:-200}"
bench_build k8s_drain_bench
build="$bench_build_dir"
"$bench_root/scripts/fetch-kubectl" "$build/kubectl-debian"
work="$(mktemp -d /tmp/tw-k8s-drain-bench.XXXXXX)"
bench_at_exit 'rm -rf "$work"'
read -r _ ours _ theirs < <("$build/bin/k8s_drain_bench" "$build/kubectl-debian/usr/bin/kubectl" "$pods" "$runs" "$work")
awk -v a="$ours" -v b="$theirs" -v n="$pods" 'BEGIN {
  printf "k8s_drain_node (%d pods):  %.1f ms\n", n, a
  printf "kubectl drain (%d pods):   %.1f ms\n", n, b
  printf "ratio (ours / kubectl): %.3f (target <= 1.50)\n", a / (b > 0 ? b : 1)
}'
