#!/usr/bin/env bash
# k8s_helm_list_releases over 300 releases of 5 revisions each (stored in
# Secrets as helm stores them, on the Kubernetes API stand-in) beside
# Debian's kubectl making the same two lists (target: at most 1.5x).
# Usage: bench/helm_releases.sh [CALLS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
calls="${1:-10}"
bench_build helm_releases_bench
build="$bench_build_dir"
"$bench_root/scripts/fetch-kubectl" "$build/kubectl-debian"
kubectl="$build/kubectl-debian/usr/bin/kubectl"
read -r _ ours _ theirs _ rows < <("$build/bin/helm_releases_bench" "$kubectl" 300 5 "$calls")
awk -v a="$ours" -v b="$theirs" -v n="$rows" 'BEGIN {
  printf "k8s_helm_list_releases (300 releases x 5 revisions, %d rows): %.1f ms\n", n, a
  printf "kubectl get secrets + get configmaps -o json:              %.1f ms\n", b
  printf "ratio (ours / kubectl): %.2f (target <= 1.50)\n", a / (b > 0 ? b : 1)
}'
