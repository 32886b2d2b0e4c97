# Sourced by the Kubernetes benchmarks (after engine.sh): the stand-in API
# server seeded with 2,000 running pods over the namespaces ns-0 to ns-9.

# Writes the seed to $1: the namespaces, then the pods.
bench_kube_pod_seed() {
  local n i
  for n in $(seq 0 9); do
    printf 'apiVersion: v1\nkind: Namespace\nmetadata: {name: ns-%d}\n---\n' "$n"
  done >"$1"
  for i in $(seq 0 1999); do
    n=$((i % 10))
    printf 'apiVersion: v1\nkind: Pod\nmetadata: {name: pod-%d, namespace: ns-%d, labels: {app: app-%d}}\n' "$i" "$n" "$n"
    printf 'spec:\n  nodeName: node-1\n  containers: [{name: main, image: busybox}]\n'
    printf 'status: {phase: Running}\n---\n'
  done >>"$1"
}

# Starts the stand-in of build $1 in folder $2/standin with seed $3, until
# the benchmark ends; sets kube_control_port.
bench_start_kube_standin() {
  mkdir -p "$2/standin"
  # The stand-in runs until its standard input ends.
  mkfifo "$2/stdin"
  "$1/bin/tidewharf-kube-standin" --dir "$2/standin" --seed "$3" <"$2/stdin" >"$2/ready" &
  standin_pid=$!
  bench_at_exit 'kill "$standin_pid" 2>/dev/null; wait "$standin_pid" 2>/dev/null'
  exec 9>"$2/stdin"
  for _ in $(seq 600); do grep -q '^ready' "$2/ready" 2>/dev/null && break; sleep 0.1; done
  grep -q '^ready' "$2/ready"
  read -r _ _ kube_control_port <"$2/ready"
}
