#!/usr/bin/env bash
# The desktop program's Kubernetes cluster commands beside the tools they
# stand in for:
#   k8s_list_kubeconfig_contexts of a kubeconfig of 2,000 contexts beside
#   Debian's `kubectl config get-contexts -o name` (target: at most 1.0x);
#   k8s_install_k3d of a 64 MiB release file from the release-feed stand-in
#   beside `curl -o` + `sha256sum` (target: at least 0.8x the throughput).
# Usage: bench/gui_k8s.sh [RUNS]   (TIDEWHARF_BENCH_ASSET_MIB another size)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
mib="${TIDEWHARF_BENCH_ASSET_MIB:-64}"
bench_build gui_k8s_bench
build="$bench_build_dir"
"$bench_root/scripts/fetch-kubectl" "$build/kubectl-debian"
kubectl="$build/kubectl-debian/usr/bin/kubectl"

work="$(mktemp -d /tmp/tw-gui-k8s-bench.XXXXXX)"
bench_at_exit 'rm -rf "$work"'
config="$work/kubeconfig"
{
  echo "apiVersion: v1"
  echo "kind: Config"
  echo "clusters:"
  for i in $(seq 0 1999); do printf -- '- name: c-%d\n  cluster: {server: "https://10.0.%d.%d:6443"}\n' "$i" $((i / 250)) $((i % 250)); done
  echo "users:"
  for i in $(seq 0 1999); do printf -- '- name: u-%d\n  user: {token: token-%d}\n' "$i" "$i"; done
  echo "contexts:"
  for i in $(seq 0 1999); do printf -- '- name: ctx-%d\n  context: {cluster: c-%d, user: u-%d, namespace: ns-%d}\n' "$i" "$i" "$i" "$i"; done
  echo "current-context: ctx-0"
} >"$config"

ours=$("$build/bin/gui_k8s_bench" contexts "$config" 50 | awk '{print $3}')
kubectl_list() { KUBECONFIG="$config" "$kubectl" config get-contexts -o name; }
theirs=$(bench_mean_ms 20 kubectl_list)
read -r _ install_s _ curl_s _ _ < <("$build/bin/gui_k8s_bench" install "$mib" "$runs" "$work")
awk -v a="$ours" -v b="$theirs" -v i="$install_s" -v c="$curl_s" -v mib="$mib" 'BEGIN {
  printf "k8s_list_kubeconfig_contexts (2,000 contexts): %.2f ms\n", a
  printf "kubectl config get-contexts -o name:          %d ms\n", b
  printf "ratio (ours / kubectl): %.2f (target <= 1.00)\n", a / (b > 0 ? b : 1)
  printf "k8s_install_k3d (%d MiB): %.3f s, %.1f MiB/s\n", mib, i, mib / i
  printf "curl -o + sha256sum:      %.3f s, %.1f MiB/s\n", c, mib / c
  printf "throughput ratio (ours / curl): %.2f (target >= 0.80)\n", c / i
}'
