#!/usr/bin/env bash
# An app deploy from a stored template (install plan and compose executor,
# optimised build) beside `docker compose up -d` by hand on the same files,
# on the private test engine (target: at most 1.2x the wall time), and on
# the test sshd's remote engine beside scp of the three files and one
# `ssh ... up -d` (target: at most 1.5x). Medians of three runs each.
# Usage: bench/apps_deploy.sh   (needs root for the test sshd)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
engine_dir=/tmp/twe-appdep
sshd_dir=/tmp/tws-appdep
bench_build apps_deploy_bench
bench_start_engine "$engine_dir"
bench_at_exit '"$bench_root/testing/sshd/stop-sshd.sh" "$sshd_dir" >/dev/null 2>&1'
CI=true "$bench_root/testing/sshd/start-sshd.sh" "$sshd_dir" >/dev/null
"$bench_build_dir/bin/apps_deploy_bench" "$engine_dir"
