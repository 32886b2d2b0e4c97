#!/usr/bin/env bash
# The Kubernetes change commands from the driven page of a real window: the
# Kubernetes API stand-in serving a shop with one deployment, the page
# scaling it, kubectl reading the new count, and the page refused the
# deletion of "kube-system". See k8s_changes_test.py.
# Usage: k8s_changes_test.sh <bin folder> <kubectl>
set -euo pipefail
bin="$1"
kubectl="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"
[ -x "$kubectl" ] || fail "no kubectl at $kubectl"

mkdir -p "$work/kube"
cat >"$work/kube/seed.yaml" <<'YAML'
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 1
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec:
      containers: [{name: web, image: nginx}]
YAML
# The stand-in stops at the end of its standard input: a pipe held open here.
mkfifo "$work/kube-in"
"$bin/tidewharf-kube-standin" --dir "$work/kube" --seed "$work/kube/seed.yaml" <"$work/kube-in" >"$work/kube.log" 2>&1 &
pids+=($!)
exec 7>"$work/kube-in"
wait_for_line '^ready ' kube.log
export KUBECONFIG="$work/kube/kubeconfig-token"

start_webdriver
/usr/bin/python3 "$here/k8s_changes_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" "$KUBECONFIG" \
  || fail "the driven checks failed"
replicas="$(HOME="$work" "$kubectl" get deployment web -n shop -o 'jsonpath={.spec.replicas}')"
[ "$replicas" = "4" ] || fail "kubectl sees $replicas replicas, not 4"
HOME="$work" "$kubectl" get namespace kube-system -o name | grep -q kube-system || fail "kube-system is gone"
echo "desktop Kubernetes changes: all checks passed"
