#!/usr/bin/env bash
# The desktop program driven by WebKit's WebDriver (its test-only switch on)
# with a notification daemon on the session bus and a web server as another
# origin: see automation_test.py for the checks. Then a start over a
# database whose applied migration was altered ends with 1.
# Usage: automation_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"

dunst -print >"$work/dunst.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null | grep -q true && break
  sleep 0.1
done

mkdir -p "$work/other" "$data/watched"
echo elsewhere >"$work/other/elsewhere.html"
web_port="$(free_port)"
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work/other" "$web_port" >"$work/web.log" 2>&1 &
pids+=($!)

# Kubernetes clusters: the scripted k3d on PATH with one running cluster, and
# a release feed over HTTPS (a certificate of its own) publishing k3d.
case "$(uname -m)" in aarch64) arch=arm64 ;; *) arch=amd64 ;; esac
mkdir -p "$work/k3d-state" "$work/feed/repos/k3d-io/k3d/releases" "$work/feed/dl"
echo 1 >"$work/k3d-state/dev"
feed_port="$(free_port)"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/feed-key.pem" -out "$work/feed-cert.pem" 2>/dev/null
printf '#!/bin/sh\necho "k3d version v5.7.4"\n' >"$work/feed/dl/k3d-linux-$arch"
(cd "$work/feed/dl" && sha256sum "k3d-linux-$arch" >sha256sum.txt)
feed="https://127.0.0.1:$feed_port"
printf '{"tag_name":"v5.7.4","assets":[{"name":"k3d-linux-%s","browser_download_url":"%s/dl/k3d-linux-%s"},{"name":"sha256sum.txt","browser_download_url":"%s/dl/sha256sum.txt"}]}' \
  "$arch" "$feed" "$arch" "$feed" >"$work/feed/repos/k3d-io/k3d/releases/latest"
/usr/bin/python3 - "$work/feed" "$feed_port" "$work/feed-cert.pem" "$work/feed-key.pem" >"$work/feed.log" 2>&1 <<'PY' &
import functools, http.server, ssl, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", int(sys.argv[2])), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[3], sys.argv[4])
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
pids+=($!)
export PATH="$(cd "$here/../../../testing/k3d" && pwd):$PATH" TIDEWHARF_K3D_STATE="$work/k3d-state" \
  KUBECONFIG="$work/no-kubeconfig" TIDEWHARF_RELEASE_API_BASE="$feed" \
  TIDEWHARF_RELEASE_DOWNLOAD_HOSTS="127.0.0.1:$feed_port" SSL_CERT_FILE="$work/feed-cert.pem"

start_webdriver

/usr/bin/python3 "$here/automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "http://127.0.0.1:$web_port" "$data/watched" "$work/dunst.log" || fail "the driven checks failed"
if grep -q 'GET /elsewhere.html' "$work/web.log"; then fail "the refused page was fetched"; fi
# Ending the session closed the main window, which without a tray ends the
# program.
for i in $(seq 100); do [ -e "$data/ipc.json" ] || break; sleep 0.1; done
[ ! -e "$data/ipc.json" ] || fail "the program outlived the driver's session"

# A migration altered since it was applied: the start ends with 1 and its
# line before any window exists.
sqlite3 "$data/tidewharf.db" "UPDATE _sql_plugin_migrations SET checksum = zeroblob(length(checksum)) WHERE version = 1"
status=0
"$bin/tidewharf_gui" >"$work/bad.log" 2>"$work/bad.err" || status=$?
[ "$status" = 1 ] || fail "the altered migration ended the start with $status"
grep -q '^FATAL: tidewharf.db reconciler failed: ' "$work/bad.err" || fail "no reconciler line: $(cat "$work/bad.err")"
echo "desktop automation: all checks passed"
