#!/usr/bin/env bash
# The desktop program killed (SIGKILL) in the middle of a container backup
# on the private test engine and on the engine behind the test sshd, and its
# next start undoing what the backup had changed: see backup_recovery_test.py
# for the checks.
# Usage: backup_recovery_test.sh <bin folder> [engine folder]
# (default: $TIDEWHARF_TEST_ENGINE_DIR, the test fixture's private engine;
# the fixture's sshd is in the folder beside it, "tws-" for "twe-")
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

source "$here/test_engine_dir.sh" "${2:-}"
sshd_dir="$(dirname "$engine_dir")/tws-$(basename "$engine_dir" | sed 's/^twe-//')"
if [ ! -f "$sshd_dir/ready" ]; then
  [ "${CI:-}" = true ] && { echo "FAIL: the test sshd is not running in $sshd_dir" >&2; exit 1; }
  echo "SKIP: the test sshd is not running in $sshd_dir"
  exit 77
fi
source "$here/desktop_env.sh"
mkdir -p "$work/tmp"

# The driver starts the program through this: its pid lands in the work
# folder. Its temporary folder (where a backup stages its files) is the work
# folder's own, and it is given no DOCKER_HOST, so what undoes the killed
# backup is the program's record of it, not the start's sweep of old helpers
# on DOCKER_HOST's engine.
cat >"$work/gui" <<EOF
#!/usr/bin/env bash
unset DOCKER_HOST
TMPDIR="$work/tmp" "$bin/tidewharf_gui" "\$@" >>"$work/out.log" 2>&1 &
echo \$! >"$work/gui.pid"
wait \$! || true
EOF
chmod +x "$work/gui"

start_webdriver
/usr/bin/python3 "$here/backup_recovery_test.py" "$work/gui" "http://127.0.0.1:$driver_port" "$work" "$data" "$sock" \
  "$sshd_dir" || fail "the driven checks failed"
echo "desktop backup recovery: all checks passed"
