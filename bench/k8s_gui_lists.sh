#!/usr/bin/env bash
# The desktop program's Kubernetes views through the command handler,
# against the API stand-in, beside Debian's kubectl:
#   k8s_list_pods of 2,000 pods (every namespace) beside the core operation
#   with one to_text (target: at most 1.1x) and beside `kubectl get pods -A
#   -o json --chunk-size=0` (target: at most 0.3x);
#   a follow of 100,000 log lines through k8s_stream_pod_logs beside
#   `kubectl logs -f` to /dev/null (target: at least 0.9x its throughput);
#   the export of the 10,000 newest lines through k8s_export_pod_logs beside
#   `kubectl logs --tail=10000 --timestamps > file` (target: at least 0.8x
#   its speed, resident memory growth under 10 MB).
# Usage: bench/k8s_gui_lists.sh [RUNS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-20}"
lines=100000
bench_build k8s_gui_bench tidewharf-kube-standin
build="$bench_build_dir"
"$bench_root/scripts/fetch-kubectl" "$build/kubectl-debian"
kubectl="$build/kubectl-debian/usr/bin/kubectl"

work="$(mktemp -d)"
bench_at_exit 'rm -rf "$work"'
. "$(dirname "${BASH_SOURCE[0]}")/lib/kube_standin.sh"
seed="$work/seed.yaml"
bench_kube_pod_seed "$seed"
printf 'apiVersion: v1\nkind: Namespace\nmetadata: {name: bench}\n---\n' >>"$seed"
bench_start_kube_standin "$build" "$work" "$seed"
control_port="$kube_control_port"
config="$work/standin/kubeconfig-token"
export KUBECONFIG="$config"

read -r _ rows handler_ms core_ms < <("$build/bin/k8s_gui_bench" lists "$config" "$runs")
[ "$rows" = 2000 ] || { echo "k8s_list_pods answered $rows rows, expected 2000" >&2; exit 1; }
kubectl_ms=$(bench_mean_ms "$runs" "$kubectl" get pods -A -o json --chunk-size=0)
awk -v h="$handler_ms" -v c="$core_ms" -v k="$kubectl_ms" 'BEGIN {
  printf "k8s_list_pods (2,000 pods): %.2f ms; core operation + to_text %.2f ms, ratio %.2f (target: at most 1.1)\n", h, c, h / c
  printf "kubectl get pods -A -o json --chunk-size=0: %d ms, ratio %.2f (target: at most 0.3)\n", k, h / (k > 0 ? k : 1) }'

# One pod whose log holds the lines, with times as a container's would.
curl -sf -X POST "http://127.0.0.1:$control_port/seed" --data-binary \
  $'apiVersion: v1\nkind: Pod\nmetadata: {name: web, namespace: bench}\nspec:\n  containers: [{name: main, image: busybox}]\nstatus: {phase: Running}\n' >/dev/null
seq 1 "$lines" | sed 's/^/log line number /' |
  python3 -c 'import json, sys; print(json.dumps({"namespace": "bench", "pod": "web", "container": "main", "text": sys.stdin.read()}))' >"$work/log.json"
curl -sf -X POST "http://127.0.0.1:$control_port/logs" --data-binary @"$work/log.json" >/dev/null

ours=0 theirs=0
mkfifo "$work/kubectl-out"
for _ in 1 2 3; do
  t=$("$build/bin/k8s_gui_bench" follow "$config" "$lines" | awk '{print $3}')
  ours=$(awk -v a="$ours" -v b="$t" 'BEGIN { print a + b }')
  # kubectl follows on after the last line: it is stopped once head has them
  # all (by its own pid: a redirected process substitution does not set $!).
  start=$(date +%s%N)
  "$kubectl" logs -f -n bench web --timestamps >"$work/kubectl-out" 2>/dev/null &
  kubectl_pid=$!
  head -n "$lines" <"$work/kubectl-out" >/dev/null
  end=$(date +%s%N)
  kill "$kubectl_pid" 2>/dev/null || true
  wait "$kubectl_pid" 2>/dev/null || true
  theirs=$(awk -v a="$theirs" -v s="$start" -v e="$end" 'BEGIN { print a + (e - s) / 1e9 }')
done
awk -v o="$ours" -v t="$theirs" -v n="$lines" 'BEGIN {
  printf "follow: k8s_stream_pod_logs %.0f lines/s, kubectl logs -f %.0f lines/s, ratio %.2f (target: at least 0.9)\n",
    3 * n / o, 3 * n / t, t / o }'

kubectl_export_ms=$(bench_mean_ms "$runs" sh -c "'$kubectl' logs -n bench web --tail=10000 --timestamps > '$work/kubectl.txt'")
read -r _ export_ms _ rss_kb < <("$build/bin/k8s_gui_bench" export "$config" "$work/ours.txt" "$runs")
awk -v o="$export_ms" -v k="$kubectl_export_ms" -v r="$rss_kb" 'BEGIN {
  printf "export of 10,000 lines: k8s_export_pod_logs %.1f ms, kubectl logs --tail=10000 --timestamps %d ms, ratio %.2f (target: at least 0.8); resident memory growth %d kB (target: under 10240)\n",
    o, k, k / o, r }'
