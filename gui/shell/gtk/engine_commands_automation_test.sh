#!/usr/bin/env bash
# The engine commands from a real window, driven by WebKit's WebDriver: the
# command-line program's status and per-user install, a machine engine's
# status stream and its stop, the WSL2 set-up on a machine without WSL, and
# the Apple container panel. See engine_commands_automation_test.py.
# Usage: engine_commands_automation_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/desktop_env.sh"
# No machine-engine tool on the program's PATH: the statuses say so at once.
export PATH="/usr/bin:/bin"

start_webdriver

/usr/bin/python3 "$here/engine_commands_automation_test.py" "$bin/tidewharf_gui" "http://127.0.0.1:$driver_port" \
  "$HOME" || fail "the driven checks failed"
echo "desktop engine commands: all checks passed"
