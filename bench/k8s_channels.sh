#!/usr/bin/env bash
# The desktop program's pod forward and pod terminal on the Kubernetes API
# stand-in, each beside python3-websocket speaking v4.channel.k8s.io to the
# same stand-in:
#   256 MiB from the pod's backend read through our pod forward's local
#   port, and read from the stand-in's port-forward WebSocket by
#   python3-websocket (target: at least 1.0x its throughput); the backend
#   read over plain TCP for reference;
#   `cat` of a 64 MiB text file in a pod terminal (sh on a TTY) whose
#   output goes to a channel that counts the bytes, and the same exec by
#   python3-websocket counting its standard output (target: at least 0.5x).
# Each side runs RUNS times (default 3), alternating; medians are printed.
# Usage: bench/k8s_channels.sh [RUNS]   (TIDEWHARF_BENCH_FORWARD_MIB,
# TIDEWHARF_BENCH_CAT_MIB other sizes)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/kube_standin.sh"
runs="${1:-3}"
forward_mib="${TIDEWHARF_BENCH_FORWARD_MIB:-256}"
cat_mib="${TIDEWHARF_BENCH_CAT_MIB:-64}"
bench_build k8s_channels_bench tidewharf-kube-standin
build="$bench_build_dir"

work="$(mktemp -d /tmp/tw-k8s-channels.XXXXXX)"
bench_at_exit 'rm -rf "$work"'
cat >"$work/seed.yaml" <<'YAML'
apiVersion: v1
kind: Pod
metadata: {name: web, namespace: default}
spec:
  containers: [{name: main, image: busybox}]
status:
  phase: Running
  conditions: [{type: Ready, status: "True"}]
  containerStatuses: [{name: main, state: {running: {}}}]
YAML
bench_start_kube_standin "$build" "$work" "$work/seed.yaml"
read -r _ kube_api_port _ <"$work/ready"
kubeconfig="$work/standin/kubeconfig-token"
token=$(sed -n 's/^ *"token": *"\([0-9a-f]*\)".*/\1/p' "$kubeconfig" | head -1)

# What both python3-websocket readers share: the connection to a path of
# the stand-in's API and the messages read from it.
cat >"$work/channel_ws.py" <<'PY'
import os, ssl
import websocket

def connect(path):
    """A v4.channel.k8s.io WebSocket to `path` on the stand-in."""
    return websocket.create_connection(
        f"wss://127.0.0.1:{os.environ['KUBE_API_PORT']}{path}",
        subprotocols=["v4.channel.k8s.io"], header=["Authorization: Bearer " + os.environ["KUBE_TOKEN"]],
        sslopt={"ca_certs": os.environ["KUBE_CA"], "cert_reqs": ssl.CERT_REQUIRED})

def frames(ws):
    """Each message's channel and the number of bytes after it, until the session ends."""
    while True:
        try:
            frame = ws.recv()
        except websocket.WebSocketConnectionClosedException:
            return
        if not frame:
            return
        yield frame[0], len(frame) - 1
PY
export KUBE_API_PORT="$kube_api_port" KUBE_TOKEN="$token" KUBE_CA="$work/standin/ca.crt" PYTHONPATH="$work"

# The pod's backend: every connection gets the bytes, then the end.
backend_port_file="$work/backend-port"
/usr/bin/python3 - "$forward_mib" "$backend_port_file" <<'PY' &
import socket, sys, threading
size = int(sys.argv[1]) << 20
block = bytes(range(256)) * 4096
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(str(listener.getsockname()[1]))
import os
os.rename(sys.argv[2] + ".new", sys.argv[2])
def serve(conn):
    left = size
    while left:
        n = min(left, len(block))
        conn.sendall(block[:n])
        left -= n
    conn.close()
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
backend_pid=$!
bench_at_exit 'kill "$backend_pid" 2>/dev/null'
for _ in $(seq 100); do [ -s "$backend_port_file" ] && break; sleep 0.05; done
backend_port=$(cat "$backend_port_file")
curl -sf -X POST "http://127.0.0.1:$kube_control_port/forward" \
  -d "{\"namespace\":\"default\",\"pod\":\"web\",\"port\":8080,\"localPort\":$backend_port}" >/dev/null

coproc OURS { exec "$build/bin/k8s_channels_bench" forward "$kubeconfig"; }
ours_pid=$OURS_PID
bench_at_exit 'kill "$ours_pid" 2>/dev/null'
read -r forward_port <&"${OURS[0]}"

/usr/bin/python3 - "$runs" "$forward_mib" "$backend_port" "$forward_port" "$standin_pid" "$ours_pid" <<'PY'
import os, resource, socket, statistics, sys, time
from channel_ws import connect, frames

runs, mib, backend, ours = (int(a) for a in sys.argv[1:5])
standin_pid, ours_pid = sys.argv[5:7]
size = mib << 20
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def own_cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime

def tcp(port):
    s = socket.create_connection(("127.0.0.1", port))
    buf = bytearray(1 << 20)
    got = 0
    while n := s.recv_into(buf):
        got += n
    s.close()
    return got

def websocket_forward():
    ws = connect("/api/v1/namespaces/default/pods/web/portforward?ports=8080")
    got, first = 0, {0: True, 1: True}
    for channel, body in frames(ws):
        # Each stream starts with the port's two bytes.
        if first.get(channel):
            first[channel] = False
            body -= 2
        if channel == 0:
            got += body
    ws.close()
    return got

# Wall time, and the CPU time of the stand-in, of our forward's process
# and of this reader, over one read.
def timed(side, read):
    before = (cpu_seconds(standin_pid), cpu_seconds(ours_pid), own_cpu_seconds())
    start = time.perf_counter()
    got = read()
    wall = time.perf_counter() - start
    if got != size:
        sys.exit(f"read {got} bytes, not {size}")
    after = (cpu_seconds(standin_pid), cpu_seconds(ours_pid), own_cpu_seconds())
    times[side].append(wall)
    cpu[side].append([b - a for a, b in zip(before, after)])

times = {"direct": [], "ours": [], "ws": []}
cpu = {"direct": [], "ours": [], "ws": []}
for _ in range(runs):
    timed("direct", lambda: tcp(backend))
    timed("ours", lambda: tcp(ours))
    timed("ws", websocket_forward)
rate = {k: mib / statistics.median(v) for k, v in times.items()}
def cpu_text(side):
    standin, forward, reader = (statistics.median(c[i] for c in cpu[side]) for i in range(3))
    return f"(CPU s: stand-in {standin:.2f}, our forward {forward:.2f}, reader {reader:.2f})"
print(f"{mib} MiB through a pod forward, medians of {runs} runs:")
print(f"  direct TCP to the backend:          {rate['direct']:.0f} MiB/s")
print(f"  our pod forward (local port):       {rate['ours']:.0f} MiB/s {cpu_text('ours')}")
print(f"  python3-websocket on the stand-in:  {rate['ws']:.0f} MiB/s {cpu_text('ws')}")
print(f"  ratio (ours / python3-websocket): {rate['ours'] / rate['ws']:.2f} (target >= 1.0)")
PY
eval "exec ${OURS[1]}>&-"
wait "$ours_pid" 2>/dev/null || true

# A text file: lines of 79 characters and a newline.
/usr/bin/python3 - "$cat_mib" "$work/cat.txt" <<'PY'
import sys
line = (b"0123456789abcdefghijklmnopqrstuvwxyz" * 3)[:79] + b"\n"
with open(sys.argv[2], "wb") as f:
    f.write(line * ((int(sys.argv[1]) << 20) // len(line)))
PY
command="cat $work/cat.txt; exit"
read -r _ ours_bytes ours_times < <("$build/bin/k8s_channels_bench" terminal "$kubeconfig" "$command" "$runs")
/usr/bin/python3 - "$runs" "$cat_mib" "$command" "$ours_bytes" $ours_times <<'PY'
import statistics, sys, time
from channel_ws import connect, frames

runs, mib = (int(a) for a in sys.argv[1:3])
command, ours_bytes = sys.argv[3], int(sys.argv[4])
ours = [float(t) for t in sys.argv[5:]]

def websocket_exec():
    ws = connect("/api/v1/namespaces/default/pods/web/exec?container=main&command=sh"
                 "&stdin=true&stdout=true&tty=true")
    ws.send_binary(b"\x00" + command.encode() + b"\n")
    got = sum(body for channel, body in frames(ws) if channel == 1)
    ws.close()
    return got

theirs, theirs_bytes = [], 0
for _ in range(runs):
    start = time.perf_counter()
    theirs_bytes = websocket_exec()
    theirs.append(time.perf_counter() - start)
if abs(theirs_bytes - ours_bytes) > 4096:
    sys.exit(f"the outputs differ: ours {ours_bytes} bytes, python3-websocket {theirs_bytes}")
o, t = statistics.median(ours), statistics.median(theirs)
print(f"cat of {mib} MiB in a pod terminal ({ours_bytes} bytes of output), medians of {runs} runs:")
print(f"  our terminal to a counting channel: {o:.2f} s, {ours_bytes / o / 2**20:.0f} MiB/s")
print(f"  python3-websocket on the same exec: {t:.2f} s, {theirs_bytes / t / 2**20:.0f} MiB/s")
print(f"  ratio (ours / python3-websocket throughput): {t / o:.2f} (target >= 0.5)")
PY
