#!/usr/bin/env bash
# The Kubernetes views from a real window, driven by WebKit's WebDriver
# against the Kubernetes API stand-in: see k8s_automation_test.py.
# Usage: k8s_automation_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

mkdir -p "$work/kube"
cat >"$work/kube/seed.yaml" <<'YAML'
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}}
spec:
  nodeName: node-a
  containers: [{name: web, image: "nginx:1"}]
status: {phase: Running}
---
apiVersion: v1
kind: Node
metadata: {name: node-a}
status: {nodeInfo: {kubeletVersion: v1.30.0}}
YAML
# The stand-in stops at the end of its standard input: a pipe held open by
# the script's sleep.
mkfifo "$work/kube/in"
sleep 600 >"$work/kube/in" &
pids+=($!)
"$bin/tidewharf-kube-standin" --dir "$work/kube" --seed "$work/kube/seed.yaml" <"$work/kube/in" >"$work/kube/out" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -q '^ready ' "$work/kube/out" && break; sleep 0.1; done
read -r _ api_port control_port < <(grep '^ready ' "$work/kube/out") || fail "the stand-in did not start"

start_webdriver

/usr/bin/python3 "$here/k8s_automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "$work/kube/kubeconfig-token" "http://127.0.0.1:$control_port" || fail "the driven checks failed"
echo "desktop Kubernetes views: all checks passed"
