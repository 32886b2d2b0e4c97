#!/usr/bin/env bash
# The desktop program's start beside a bare WebKitGTK window
# (gui_startup_bench) that loads the same embedded page through the same
# scheme: the time from exec to the page's first script line ("ready") and
# the memory then, of the process and of its whole tree (WebKit's web and
# network processes), with the daemon already running (warm). Targets: at
# most 1.3x the bare window's time, at most 30 MB more memory (of the
# process: the program's web process also holds the hidden palette window's
# page, which the one-window bare program has not). Then, 2 s after exec,
# the proportional memory (PSS) of each process of the tree and of the
# daemon, by process (target: the program's whole tree at most 270 MB).
# Medians of the runs.
# Usage: bench/gui_startup.sh [runs, default 5]
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
runs="${1:-5}"
bench_build tidewharf_gui tidewharf-daemon gui_startup_bench
bench_start_display
bench_plain_data_dir gui-startup
export XDG_DATA_HOME="$bench_data" HOME="$bench_data" TIDEWHARF_DAEMON_BIN="$bench_build_dir/bin/tidewharf-daemon" \
  TIDEWHARF_GUI_TEST_CONSOLE=1
bench_at_exit 'bench_kill_discovered_daemon "$bench_data/app.tidewharf/daemon-ipc.json"'

python3 - "$runs" "$bench_build_dir/bin/tidewharf_gui" "$bench_build_dir/bin/gui_startup_bench" \
  "$bench_data/app.tidewharf/daemon-ipc.json" <<'PY'
import json, os, re, signal, statistics, subprocess, sys, time

runs, program, bare, discovery = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    except (FileNotFoundError, StopIteration):
        return 0

def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("Pss:"))
    except (FileNotFoundError, ProcessLookupError, StopIteration):
        return 0

def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except (FileNotFoundError, ProcessLookupError):
        return "?"

def tree_pids(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (FileNotFoundError, ProcessLookupError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids

def tree_kb(root):
    return sum(rss_kb(pid) for pid in tree_pids(root))

def daemon_pid():
    try:
        with open(discovery) as f:
            return int(json.load(f)["pid"])
    except (FileNotFoundError, KeyError, ValueError):
        return None

# PSS by process kind: several web processes add up under one name.
def pss_by_process(root):
    out = {}
    pids = tree_pids(root)
    extra = daemon_pid()
    if extra is not None and extra not in pids:
        pids.append(extra)
    for pid in pids:
        name = re.sub(r"^WebKit(Web|Network).*$", r"WebKit \1", comm(pid))
        out[name] = out.get(name, 0) + pss_kb(pid)
    return out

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
    time.sleep(max(0.0, 2.0 - (time.monotonic_ns() - began) / 1e9))
    pss = pss_by_process(proc.pid)
    proc.send_signal(signal.SIGINT)
    proc.communicate(timeout=30)
    return ms, own, tree, pss

# Warm-up: the first start of the program starts the daemon, which stays.
start(program)
start(bare)
results = {program: [], bare: []}
for _ in range(runs):
    for cmd in (bare, program):
        results[cmd].append(start(cmd))

def median(cmd, i):
    return statistics.median(r[i] for r in results[cmd])

for name, cmd in (("bare WebKitGTK window", bare), ("tidewharf_gui", program)):
    print(f"{name}: exec to page ready {median(cmd, 0):.0f} ms; memory then {median(cmd, 1) / 1024:.1f} MB "
          f"(process), {median(cmd, 2) / 1024:.1f} MB (with its WebKit processes); median of {runs}")
print(f"time ratio: {median(program, 0) / median(bare, 0):.2f}x (target at most 1.3x)")
print(f"memory more: {(median(program, 1) - median(bare, 1)) / 1024:.1f} MB process, "
      f"{(median(program, 2) - median(bare, 2)) / 1024:.1f} MB with WebKit's processes (target at most 30 MB)")
for name, cmd in (("bare WebKitGTK window", bare), ("tidewharf_gui", program)):
    kinds = sorted({k for r in results[cmd] for k in r[3]})
    rows = {k: statistics.median(r[3].get(k, 0) for r in results[cmd]) / 1024 for k in kinds}
    whole = statistics.median(sum(r[3].values()) for r in results[cmd]) / 1024
    print(f"{name}, PSS 2 s after exec: " + ", ".join(f"{k} {v:.1f} MB" for k, v in rows.items()) +
          f"; whole {whole:.1f} MB" + (" (target at most 270 MB)" if cmd == program else ""))
PY
