#!/usr/bin/env bash
# A container listing of an SSH-reached engine through the desktop
# program's local endpoint (gui_endpoint_bench, optimised build; the saved
# host pinned, its forward made by the first call and reused), beside
# `ssh -N -L` to the same remote engine socket with curl (target: at most
# 1.3x the time per listing). Each round also asks the engine's "/version"
# through `ssh -L`: every hand-out of the host's engine handle asks it
# first, so the listing plus that answer is the least a call can take.
# Usage: bench/gui_ssh_listing.sh   (needs root for the test sshd)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
dir=/tmp/tws-glist
bench_build gui_endpoint_bench
bench_at_exit '"$bench_root/testing/sshd/stop-sshd.sh" "$dir" >/dev/null 2>&1'
CI=true "$bench_root/testing/sshd/start-sshd.sh" "$dir" >/dev/null
. "$dir/env"
remote() { docker -H "unix://$remote_socket" "$@"; }
have=$(remote ps -aq --filter name=glist- | wc -l)
for i in $(seq "$have" 19); do remote create --name "glist-$i" tidewharf-remote:latest sleep 1 >/dev/null; done

# The desktop endpoint over a data folder holding the saved host, pinned.
bench_sock="$remote_socket"
bench_start_gui_endpoint
read -r algorithm fingerprint < <(ssh-keygen -lf "$dir/host_ed25519.pub" | awk '{print "ssh-ed25519", $2}')
sqlite3 "$bench_gui_data/tidewharf.db" <<SQL
INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, connection_type, runtime_preference,
  socket_path, host_key_algorithm, host_key_fingerprint, host_key_trusted_at)
  VALUES ('far', 'server', 'far', '$user', '127.0.0.1', $port, 'password', 'ssh', 'auto', '$remote_socket',
  '$algorithm', '$fingerprint', CURRENT_TIMESTAMP);
INSERT INTO ssh_credentials (id, connection_id, credential) VALUES ('far-secret', 'far', '$(base64 -w0 "$dir/password")');
SQL

local_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
ssh -N -L "127.0.0.1:$local_port:$remote_socket" -i "$dir/client_ed25519" -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -p "$port" "$user@127.0.0.1" &
ssh_pid=$!
bench_at_exit 'kill "$ssh_pid" 2>/dev/null'
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$local_port/_ping" >/dev/null 2>&1 && break; sleep 0.1; done
listed=$(curl -s -H "Authorization: Bearer $bench_gui_token" -H "Content-Type: application/json" -H "X-Tidewharf-Host: far" \
  -d '{"params":{"all":true},"confirm":false}' "http://127.0.0.1:$bench_gui_port/v1/call/list_container")
case "$listed" in *glist-19*) ;; *) echo "the endpoint did not list the remote engine's containers: $listed"; exit 1 ;; esac

listing_pairs() {
  for i in $(seq "$1"); do
    [ "$i" -gt 1 ] && echo next
    cat <<EOC
url = "http://127.0.0.1:$local_port/version"
output = "/dev/null"
write-out = "ssh-L-version %{time_total}\\n"
next
url = "http://127.0.0.1:$local_port/containers/json?all=1"
output = "/dev/null"
write-out = "ssh-L %{time_total}\\n"
next
url = "http://127.0.0.1:$bench_gui_port/v1/call/list_container"
header = "Authorization: Bearer $bench_gui_token"
header = "Content-Type: application/json"
header = "X-Tidewharf-Host: far"
data = "{\\"params\\":{\\"all\\":true},\\"confirm\\":false}"
output = "/dev/null"
write-out = "endpoint %{time_total}\\n"
EOC
  done
}
count=$(remote ps -aq | wc -l)
times="$bench_gui_data/times"
bench_curl_pairs listing_pairs 300 ssh-L endpoint "listing of $count containers" "at most 1.3x" "$times"
version_us=$(bench_label_median ssh-L-version "$times")
listing_us=$(bench_label_median ssh-L "$times")
endpoint_us=$(bench_label_median endpoint "$times")
echo "ssh-L /version: median $version_us us; listing + /version: $((listing_us + version_us)) us;" \
  "endpoint beside that: $(awk -v e="$endpoint_us" -v f="$((listing_us + version_us))" 'BEGIN { printf "%.2fx", e / f }')"
