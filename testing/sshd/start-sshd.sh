#!/usr/bin/env bash
# Starts the private SSH server of the test run in folder $1: Debian's sshd
# on a free loopback port with host keys (ed25519, RSA) and client keys made
# for this run, a throw-away user with a random password, and a second
# private dockerd (the "remote" engine, its socket in the user's group) that
# holds one labelled container the local test engine lacks and, as the local
# engine does, a busybox image as "alpine:latest" for the backups. Writes
# $1/env (KEY=VALUE lines) and $1/ready when usable. Without root or sshd it
# writes $1/skip with the reason, except under CI=true, where a missing sshd
# fails the run.
set -uo pipefail
dir="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/stop-sshd.sh" "$dir" >/dev/null 2>&1 || true
mkdir -p "$dir"
chmod 0755 "$dir"

give_up() {
  echo "test sshd unavailable: $1" >&2
  for log in sshd.log dockerd.log; do
    if [ -f "$dir/$log" ]; then
      echo "--- $log (tail) ---" >&2
      tail -n 30 "$dir/$log" >&2
    fi
  done
  if [ "${CI:-}" = "true" ] && [ "${2:-}" != "soft" ]; then exit 1; fi
  echo "$1" >"$dir/skip"
  exit 0
}

[ "$(id -u)" -eq 0 ] || give_up "the test sshd needs root (it logs in a throw-away user)" soft
sshd_bin="$(command -v sshd || echo /usr/sbin/sshd)"
[ -x "$sshd_bin" ] || give_up "sshd is not installed (scripts/setup installs openssh-server)"
command -v ssh-keygen >/dev/null || give_up "ssh-keygen is not installed"
command -v dockerd >/dev/null || give_up "dockerd is not installed"
busybox="$(command -v busybox || echo /bin/busybox)"
[ -x "$busybox" ] || give_up "busybox-static is not installed"

# A user name of its own per folder, so side-by-side runs never share one.
user="tw$(printf '%s' "$dir" | md5sum | cut -c1-8)"
echo "$user" >"$dir/user"
mkdir -p "$dir/home"
useradd -M -d "$dir/home" -s /bin/sh -U "$user" >/dev/null 2>&1 || give_up "useradd $user failed"
chown "$user:$user" "$dir/home"
password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
printf '%s:%s\n' "$user" "$password" | chpasswd || give_up "chpasswd failed"
umask 077
printf '%s' "$password" >"$dir/password"

ssh-keygen -q -t ed25519 -N '' -C '' -f "$dir/host_ed25519" || give_up "ssh-keygen failed"
ssh-keygen -q -t rsa -b 2048 -N '' -C '' -f "$dir/host_rsa" || give_up "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -C '' -f "$dir/client_ed25519" || give_up "ssh-keygen failed"
ssh-keygen -q -t rsa -b 2048 -N '' -C '' -f "$dir/client_rsa" || give_up "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N 'not-empty' -C '' -f "$dir/client_locked" || give_up "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -C '' -f "$dir/client_refused" || give_up "ssh-keygen failed"
cat "$dir/client_ed25519.pub" "$dir/client_rsa.pub" "$dir/client_locked.pub" >"$dir/authorized_keys"
chown "$user" "$dir/authorized_keys"
chmod 0644 "$dir/authorized_keys"

# The remote engine: sockets and data in short paths (107-byte limit).
sock="$dir/r.sock"
setsid dockerd --data-root "$dir/d" --exec-root "$dir/x" -H "unix://$sock" --group "$user" \
  --pidfile "$dir/dockerd.pid" --storage-driver vfs --iptables=false --ip6tables=false --bridge=none \
  --userland-proxy=false >"$dir/dockerd.log" 2>&1 </dev/null &
docker_() { docker -H "unix://$sock" "$@"; }

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat >"$dir/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
HostKey $dir/host_rsa
PidFile $dir/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
AllowUsers $user
AllowStreamLocalForwarding yes
PermitRootLogin no
LogLevel DEBUG1
Subsystem sftp internal-sftp
CFG
mkdir -p /run/sshd
setsid "$sshd_bin" -D -e -f "$dir/sshd_config" >"$dir/sshd.log" 2>&1 </dev/null &
echo $! >"$dir/sshd.launcher.pid"
for _ in $(seq 1 100); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null; then break; fi
  kill -0 "$(cat "$dir/sshd.launcher.pid")" 2>/dev/null || give_up "sshd exited during start"
  sleep 0.1
done

for _ in $(seq 1 120); do
  docker_ version >/dev/null 2>&1 && break
  sleep 0.5
done
docker_ version >/dev/null 2>&1 || give_up "the remote dockerd did not answer within 60 s"
"$here/../engine/import-busybox.sh" "$sock" "$dir" tidewharf-remote:latest ||
  give_up "docker import on the remote engine failed"
# The backups' helper image, as on the local test engine: nothing is pulled.
docker_ tag tidewharf-remote:latest alpine:latest || give_up "docker tag on the remote engine failed"
docker_ create --name tidewharf-remote-marker --label tidewharf.test.remote=marker tidewharf-remote:latest \
  >/dev/null || give_up "docker create on the remote engine failed"

cat >"$dir/env" <<ENV
port=$port
user=$user
remote_socket=$sock
ENV
touch "$dir/ready"
echo "test sshd ready on 127.0.0.1:$port as $user"
