#!/usr/bin/env bash
# The engine choice from a real window, driven by WebKit's WebDriver: a
# saved SSH host of the test sshd is previewed, pinned and connected to, and
# the page's channel receives the forward's six steps. See
# ssh_forward_automation_test.py.
# Usage: ssh_forward_automation_test.sh <bin folder> <test sshd folder>
set -euo pipefail
bin="$1"
sshd_dir="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
if [ ! -f "$sshd_dir/ready" ]; then
  [ "${CI:-}" = true ] && { echo "FAIL: the test sshd is not running" >&2; exit 1; }
  echo "skipped: the test sshd is not running"
  exit 0
fi
source "$here/desktop_env.sh"

start_webdriver

/usr/bin/python3 "$here/ssh_forward_automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "$data" "$sshd_dir" || fail "the driven checks failed"
echo "desktop engine choice: all checks passed"
