#!/usr/bin/env bash
# Wall time of the command line's Kubernetes reads beside Debian's kubectl,
# both against the API stand-in seeded with 2,000 pods (daemon warm):
#   tidewharf k8s pod list --namespace all  vs  kubectl get pods -A -o json --chunk-size=0
#   tidewharf k8s pod get NAME              vs  kubectl get pod NAME -o json
# Prints the means and their ratios.
# Usage: bench/k8s_cli.sh [RUNS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
root="$bench_root"
runs="${1:-20}"
bench_build tidewharf tidewharf-daemon tidewharf-kube-standin
build="$bench_build_dir"
"$root/scripts/fetch-kubectl" "$build/kubectl-debian"
kubectl="$build/kubectl-debian/usr/bin/kubectl"
tw="$build/bin/tidewharf"

work="$(mktemp -d)"
bench_at_exit 'rm -rf "$work"'
bench_at_exit 'bench_kill_discovered_daemon "$work/home/.local/share/app.tidewharf/daemon-ipc.json"'

# 2,000 running pods over ten namespaces.
. "$(dirname "${BASH_SOURCE[0]}")/lib/kube_standin.sh"
seed="$work/seed.yaml"
bench_kube_pod_seed "$seed"
mkdir -p "$work/home"
bench_start_kube_standin "$build" "$work" "$seed"

export HOME="$work/home" KUBECONFIG="$work/standin/kubeconfig-token"
unset XDG_DATA_HOME TIDEWHARF_HOST TIDEWHARF_APP_DATA_DIR TIDEWHARF_K8S_CLUSTER
cluster="kubeconfig:standin"
# The first call starts the daemon; both sides must see every pod.
rows=$("$tw" k8s pod list --cluster "$cluster" --namespace all |
  python3 -c 'import json, sys; r = json.load(sys.stdin); print(len(r["items"]), r["truncated"])')
count=$("$kubectl" get pods -A -o name --chunk-size=0 | wc -l)
[ "$rows" = "2000 False" ] && [ "$count" -eq 2000 ] ||
  { echo "tidewharf lists '$rows' (rows, truncated), kubectl $count pods; expected 2000 each" >&2; exit 1; }

report() {  # label ours theirs
  printf '%-60s %8d us per run\n' "tidewharf $1:" "$2"
  printf '%-60s %8d us per run\n' "kubectl $4:" "$3"
  awk -v a="$2" -v b="$3" 'BEGIN { printf "ratio (tidewharf / kubectl): %.2f\n", a / b }'
}
ours=$(bench_mean_us "$runs" "$tw" k8s pod list --cluster "$cluster" --namespace all)
theirs=$(bench_mean_us "$runs" "$kubectl" get pods -A -o json --chunk-size=0)
report "k8s pod list --namespace all" "$ours" "$theirs" "get pods -A -o json --chunk-size=0"
ours=$(bench_mean_us "$runs" "$tw" k8s pod get pod-1234 --cluster "$cluster" --namespace ns-4)
theirs=$(bench_mean_us "$runs" "$kubectl" get pod pod-1234 -n ns-4 -o json)
report "k8s pod get pod-1234" "$ours" "$theirs" "get pod pod-1234 -o json"
