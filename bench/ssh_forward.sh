#!/usr/bin/env bash
# Image export (a 64 MB layer) and /_ping on a fresh connection through our
# SSH forward and through `ssh -N -L` to the same remote engine socket of the
# private test sshd; prints both throughputs and median latencies and their
# ratios (targets: at least 0.8 times the throughput, at most 1.3 times the
# latency). Usage: bench/ssh_forward.sh   (needs root for the fixture)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
root="$bench_root"
dir=/tmp/tws-bench
bench_build forward_bench
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/testing/sshd/stop-sshd.sh" "$dir" >/dev/null 2>&1 || true
}
bench_at_exit cleanup
CI=true "$root/testing/sshd/start-sshd.sh" "$dir" >/dev/null
. "$dir/env"
sock="$remote_socket"

# A 64 MB layer of random bytes, so compression on the way changes nothing.
mkdir -p "$dir/big"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$dir/big/blob"
tar -C "$dir/big" -cf "$dir/big.tar" blob
docker -H "unix://$sock" import "$dir/big.tar" tidewharf-bench-big:latest >/dev/null
rm -rf "$dir/big" "$dir/big.tar"

read -r algorithm fingerprint < <(ssh-keygen -lf "$dir/host_ed25519.pub" | awk '{print "ssh-ed25519", $2}')
coproc OURS { "$bench_build_dir/bin/forward_bench" "$user" 127.0.0.1 "$port" "$dir/client_ed25519" "$algorithm" "$fingerprint" "$sock"; }
pids+=("$OURS_PID")
read -r ours_port <&"${OURS[0]}"

theirs_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
ssh -N -L "127.0.0.1:$theirs_port:$sock" -i "$dir/client_ed25519" -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -p "$port" "$user@127.0.0.1" &
pids+=("$!")
for _ in $(seq 1 100); do
  curl -sf "http://127.0.0.1:$theirs_port/_ping" >/dev/null 2>&1 && break
  sleep 0.1
done

python3 - "$ours_port" "$theirs_port" <<'PY'
import http.client, statistics, sys, time

def export_mb_per_s(port):
    best = 0.0
    for _ in range(3):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        start = time.perf_counter()
        conn.request("GET", "/images/tidewharf-bench-big:latest/get")
        resp = conn.getresponse()
        size = 0
        while chunk := resp.read(1 << 16):
            size += len(chunk)
        best = max(best, size / (time.perf_counter() - start) / 1e6)
        conn.close()
    return best

def ping_ms(port):
    times = []
    for _ in range(200):
        start = time.perf_counter()
        conn = http.client.HTTPConnection("127.0.0.1", port)
        conn.request("GET", "/_ping")
        conn.getresponse().read()
        conn.close()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)

ours, theirs = int(sys.argv[1]), int(sys.argv[2])
t_ours, t_theirs = export_mb_per_s(ours), export_mb_per_s(theirs)
l_ours, l_theirs = ping_ms(ours), ping_ms(theirs)
print(f"image export: ours {t_ours:.1f} MB/s, ssh -L {t_theirs:.1f} MB/s, ratio {t_ours / t_theirs:.2f} (target >= 0.8)")
print(f"/_ping median: ours {l_ours:.2f} ms, ssh -L {l_theirs:.2f} ms, ratio {l_ours / l_theirs:.2f} (target <= 1.3)")
PY
