#!/usr/bin/env bash
# The desktop program's YAML round of a Kubernetes object, driven by WebKit's
# WebDriver against the Kubernetes API stand-in: see k8s_yaml_test.py.
# Usage: k8s_yaml_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

mkdir -p "$work/standin"
cat >"$work/seed.yaml" <<'YAML'
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {color: blue, count: "3"}
YAML
coproc standin { exec "$bin/tidewharf-kube-standin" --dir "$work/standin" --seed "$work/seed.yaml"; }
pids+=("$standin_PID")
read -r -t 20 ready api_port control_port <&"${standin[0]}" || fail "the stand-in did not start"
[ "$ready" = ready ] || fail "the stand-in said $ready"

start_webdriver

/usr/bin/python3 "$here/k8s_yaml_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "$work/standin/kubeconfig-token" || fail "the driven checks failed"
curl -fsS "http://127.0.0.1:$control_port/objects/core/configmaps/shop/settings" | grep -q '"color":"green"' ||
  fail "the applied object is not stored"
echo "desktop Kubernetes YAML: all checks passed"
