#!/usr/bin/env bash
# helm's releases of a connected cluster listed from the test page of the
# desktop program, driven by WebKit's WebDriver, over the Kubernetes API
# stand-in seeded with releases stored as helm stores them: see
# helm_releases_test.py. Usage: helm_releases_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

# A release revision packed as helm packs it, in a Secret of its own.
release_secret() { # namespace name revision status
  local doc packed
  doc=$(printf '{"name":"%s","namespace":"%s","version":%s,"info":{"status":"%s","last_deployed":"2024-05-01T10:00:00Z"},"chart":{"metadata":{"name":"web","version":"1.2.3","appVersion":"4.5"}},"config":{}}' "$2" "$1" "$3" "$4")
  packed=$(printf '%s' "$doc" | gzip -c | base64 -w0 | base64 -w0)
  printf -- '---\napiVersion: v1\nkind: Secret\ntype: helm.sh/release.v1\nmetadata:\n  name: sh.helm.release.v1.%s.v%s\n  namespace: %s\n  labels: {owner: helm, name: %s}\ndata:\n  release: %s\n' \
    "$2" "$3" "$1" "$2" "$packed"
}
kube="$work/kube"
mkdir -p "$kube"
{
  release_secret default web 1 superseded
  release_secret default web 2 deployed
  release_secret default api 1 failed
} >"$kube/releases.yaml"
"$bin/tidewharf-kube-standin" --dir "$kube" --seed "$kube/releases.yaml" >"$work/standin.log" 2>&1 </dev/zero &
pids+=($!)
for i in $(seq 100); do
  grep -q '^ready ' "$work/standin.log" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready ' "$work/standin.log" || fail "the Kubernetes API stand-in did not start: $(cat "$work/standin.log")"

mkdir -p "$data"
start_webdriver
/usr/bin/python3 "$here/helm_releases_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "$kube/kubeconfig-token" || fail "the driven checks failed"
echo "desktop helm releases: all checks passed"
