#!/usr/bin/env bash
# Log exports into a pipe on the real desktop program, driven by WebKit's
# WebDriver over the test engine: exports whose reader holds the pipe
# without reading hold no thread (the endpoint and the other commands
# answer meanwhile), a reader gone fails them, a reader that reads gets the
# whole log, and SIGTERM ends the program within its bound with the pipe
# still a pipe. See log_export_pipe_test.py.
# Usage: log_export_pipe_test.sh <bin folder>
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/desktop_env.sh"

sock="${TIDEWHARF_TEST_ENGINE_DIR:?the test engine fixture}/docker.sock"
[ -S "$sock" ] || fail "no test engine at $sock"
docker_() { docker -H "unix://$sock" "$@"; }
name="tw-logpipe-$$"
# Far more log than a pipe holds, then quiet.
docker_ run -d --name "$name" tidewharf-test:latest sh -c \
  "seq 0 29999 | sed 's/.*/line & of a log that fills a pipe many times over/'; echo done; exec sleep 300" >/dev/null
trap 'docker_ rm -f "$name" >/dev/null 2>&1; desktop_cleanup' EXIT
for i in $(seq 300); do [ "$(docker_ logs "$name" 2>/dev/null | tail -n 1)" = done ] && break; sleep 0.1; done
[ "$(docker_ logs "$name" 2>/dev/null | tail -n 1)" = done ] || fail "the container's log did not end"

program_wrapper "$work/gui.log"
start_webdriver
/usr/bin/python3 "$here/log_export_pipe_test.py" "$work/gui" "http://127.0.0.1:$driver_port" "$work" "$sock" "$name" \
  || fail "the driven checks failed
--- program
$(tail -n 40 "$work/gui.log")"
if grep -E "$alarms" "$work/gui.log" >&2; then fail "the program printed a fault"; fi
echo "desktop log exports into a pipe: all checks passed"
