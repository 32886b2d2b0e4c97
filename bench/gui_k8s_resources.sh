#!/usr/bin/env bash
# The desktop program's commands on any resource type beside kubectl, both
# against the API stand-in, kubectl with an empty discovery cache each run:
#   k8s_list_resources_by_type of 2,000 pods beside
#   `kubectl get pods -A -o name` (target: at most 1.0x);
#   k8s_get_resource_yaml of a 1 MiB ConfigMap beside
#   `kubectl get cm big -n shop -o yaml` (target: at most 1.0x);
# the cluster serving 20 group versions (six of custom resources).
# Usage: bench/gui_k8s_resources.sh [RUNS]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-10}"
bench_build gui_k8s_resources_bench tidewharf-kube-standin
build="$bench_build_dir"
"$bench_root/scripts/fetch-kubectl" "$build/kubectl-debian"
kubectl="$build/kubectl-debian/usr/bin/kubectl"

work="$(mktemp -d /tmp/tw-gui-k8s-res.XXXXXX)"
bench_at_exit 'rm -rf "$work"'
mkdir -p "$work/standin"
python3 - "$work/seed.yaml" <<'PY'
import json, sys
docs = [{"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": f"ns-{n}"}} for n in range(20)]
docs.append({"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": "shop"}})
# Custom resource groups, so the cluster serves 20 group versions.
for g in range(6):
    docs.append({"apiVersion": "apiextensions.k8s.io/v1", "kind": "CustomResourceDefinition",
                 "metadata": {"name": f"widgets.g{g}.example.com"},
                 "spec": {"group": f"g{g}.example.com", "scope": "Namespaced",
                          "names": {"plural": "widgets", "singular": "widget", "kind": "Widget"},
                          "versions": [{"name": "v1", "served": True, "storage": True, "schema": {
                              "openAPIV3Schema": {"type": "object", "x-kubernetes-preserve-unknown-fields": True}}}]}})
for i in range(2000):
    docs.append({"apiVersion": "v1", "kind": "Pod",
                 "metadata": {"name": f"pod-{i}", "namespace": f"ns-{i % 20}", "labels": {"app": f"app-{i % 50}"}},
                 "spec": {"nodeName": "node-1", "containers": [{"name": "main", "image": "busybox:1"}]},
                 "status": {"phase": "Running"}})
docs.append({"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": "big", "namespace": "shop"},
             "data": {f"key-{k}": "v" * 1000 for k in range(1048)}})
with open(sys.argv[1], "w") as f:
    f.write("\n---\n".join(json.dumps(d) for d in docs))
PY
coproc standin { exec "$build/bin/tidewharf-kube-standin" --dir "$work/standin" --seed "$work/seed.yaml"; }
bench_at_exit "kill $standin_PID 2>/dev/null || true"
read -r _ _ _ <&"${standin[0]}"
config="$work/standin/kubeconfig-token"
versions=$(KUBECONFIG="$config" HOME="$work" "$kubectl" api-versions | wc -l)

read -r _ rows ours_list _ bytes ours_yaml < <("$build/bin/gui_k8s_resources_bench" "$config" "$runs")
# A fresh cache folder each run: kubectl discovers the API every time, as
# the commands do.
kubectl_fresh() { rm -rf "$work/cache"; KUBECONFIG="$config" HOME="$work" "$kubectl" --cache-dir "$work/cache" "$@"; }
theirs_list=$(bench_mean_ms "$runs" kubectl_fresh get pods -A -o name)
theirs_yaml=$(bench_mean_ms "$runs" kubectl_fresh get cm big -n shop -o yaml)
awk -v r="$rows" -v v="$versions" -v a="$ours_list" -v b="$theirs_list" -v y="$bytes" -v c="$ours_yaml" -v d="$theirs_yaml" 'BEGIN {
  printf "group versions served: %d\n", v
  printf "k8s_list_resources_by_type (%d pods): %.1f ms\n", r, a
  printf "kubectl get pods -A -o name:           %d ms\n", b
  printf "ratio (ours / kubectl): %.2f (target <= 1.00)\n", a / (b > 0 ? b : 1)
  printf "k8s_get_resource_yaml (%d bytes of YAML): %.1f ms\n", y, c
  printf "kubectl get cm -o yaml:                     %d ms\n", d
  printf "ratio (ours / kubectl): %.2f (target <= 1.00)\n", c / (d > 0 ? d : 1)
}'
