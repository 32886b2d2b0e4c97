#!/usr/bin/env bash
# The desktop program's start beside a bare WebKitGTK window
# (gui_startup_bench) that loads the same embedded page through the same
# scheme: the time from exec to the page's first script line ("ready") and
# the memory then, of the process and of its whole tree (WebKit's web and
# network processes), with the daemon already running (warm). Targets: at
# most 1.3x the bare window's time, at most 30 MB more memory (of the
# process: the program's tree also holds the hidden palette window's own web
# process, which the one-window bare program has not).
# Usage: bench/gui_startup.sh [runs, default 5]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
bench_build tidewharf_gui tidewharf-daemon gui_startup_bench
bench_start_display
bench_plain_data_dir gui-startup
export XDG_DATA_HOME="$bench_data" HOME="$bench_data" TIDEWHARF_DAEMON_BIN="$bench_build_dir/bin/tidewharf-daemon" \
  TIDEWHARF_GUI_TEST_CONSOLE=1
bench_at_exit 'bench_kill_discovered_daemon "$bench_data/app.tidewharf/daemon-ipc.json"'

python3 - "$runs" "$bench_build_dir/bin/tidewharf_gui" "$bench_build_dir/bin/gui_startup_bench" <<'PY'
import os, signal, subprocess, sys, time

runs, program, bare = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    except (FileNotFoundError, StopIteration):
        return 0

def tree_kb(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (FileNotFoundError, ProcessLookupError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += rss_kb(pid)
        todo.extend(children.get(pid, []))
    return total

def start(cmd):
    began = time.monotonic_ns()
    proc = subprocess.Popen([cmd], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in proc.stdout:
        if "CONSOLE INFO ready: /index.html" in line:
            break
    else:
        raise SystemExit(f"{cmd} ended before its page was ready")
    ms = (time.monotonic_ns() - began) / 1e6
    own, tree = rss_kb(proc.pid), tree_kb(proc.pid)
    proc.send_signal(signal.SIGINT)
    proc.communicate(timeout=30)
    return ms, own, tree

# Warm-up: the first start of the program starts the daemon, which stays.
start(program)
start(bare)
results = {program: [], bare: []}
for _ in range(runs):
    for cmd in (bare, program):
        results[cmd].append(start(cmd))

def mean(cmd, i):
    return sum(r[i] for r in results[cmd]) / runs

for name, cmd in (("bare WebKitGTK window", bare), ("tidewharf_gui", program)):
    print(f"{name}: exec to page ready {mean(cmd, 0):.0f} ms; memory then {mean(cmd, 1) / 1024:.1f} MB "
          f"(process), {mean(cmd, 2) / 1024:.1f} MB (with its WebKit processes); mean of {runs}")
print(f"time ratio: {mean(program, 0) / mean(bare, 0):.2f}x (target at most 1.3x)")
print(f"memory more: {(mean(program, 1) - mean(bare, 1)) / 1024:.1f} MB process, "
      f"{(mean(program, 2) - mean(bare, 2)) / 1024:.1f} MB with WebKit's processes (target at most 30 MB)")
PY
