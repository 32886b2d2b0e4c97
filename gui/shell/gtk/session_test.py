"""One session of the desktop program in real use, driven through WebKit's
WebDriver against a real engine: the containers and volumes listed, a
container created and started, its processes, a volume browser made and
removed, the container's logs followed for a second and a terminal in it
running `echo hi`; then, for every ending but SIGKILL, 6 s of nothing. The
session ends as the command line says:

- "TERM", "INT": that signal to the program, which must end with 0;
- "quit": the tray's quit item, which must end it with 0;
- "KILL": SIGKILL right after a logged call, whose line the log file must
  hold all the same.

The log file must hold the session's own lines; after a clean end also the
shutdown's lines, which come after every call.

Usage: session_test.py <program> <driver URL> <work folder> <log file> <ending> <run> <tray command>
The program writes its pid to <work>/gui.pid and, once ended, its exit
status to <work>/gui.status. What the session creates on the engine is
named "tw-session-<run>-...". The tray command, given "click LABEL", clicks
that entry of the program's tray menu.
"""

import os
import signal
import subprocess
import sys
import time

from selenium.common.exceptions import WebDriverException

from driven_page import check, open_session, read_text, wait_for, wait_for_file

program, driver_url, work, log_file, ending, run, tray = sys.argv[1:8]
name = f"tw-session-{run}-{ending.lower()}"

# Calls the bridge and gives back {"ok": answer} or {"err": rejection}; with
# a key, a channel is passed under the argument name `key` and what it
# receives is kept in window.__got[tag].
INVOKE = """
const [cmd, given, key, tag, done] = arguments;
let args = given;
const bridge = window.__TIDEWHARF__;
if (key) {
  const channel = new bridge.Channel();
  window.__got = window.__got || {};
  const got = (window.__got[tag] = []);
  channel.onmessage = (m) => got.push(typeof m === "string" ? JSON.parse(m) : m);
  args = { ...args, [key]: channel };
}
bridge.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));
"""


def answer(driver, cmd, args=None, key=None, tag=None):
    result = driver.execute_async_script(INVOKE, cmd, args or {}, key, tag or cmd)
    check("ok" in result, f"{cmd} was refused: {result}")
    return result["ok"]


def log_line(driver, text):
    """A line the page logs (warn level), which the program writes to its file."""
    answer(driver, "plugin:log|log", {"level": 4, "message": text})


def session(driver):
    answer(driver, "list_container", {})
    volume = name + "-data"
    answer(driver, "create_volume", {"config": {"name": volume}})
    volumes = answer(driver, "list_volumes", {})
    check(any(v.get("Name") == volume for v in volumes), f"list_volumes lacks {volume}: {volumes}")

    created = answer(driver, "create_container", {
        "params": {"name": name, "platform": None},
        "config": {"Image": "tidewharf-test:latest",
                   "Cmd": ["sh", "-c", "while true; do echo tick; sleep 0.2; done"]}})
    container = created["Id"]
    answer(driver, "start_container", {"name": name})
    listed = answer(driver, "list_container", {})
    check(any(c.get("Id") == container for c in listed), f"list_container lacks {name}")
    top = answer(driver, "container_top", {"containerId": container})
    check("sh -c" in str(top), f"container_top shows no shell: {top}")

    browser = answer(driver, "create_volume_browser", {"volumeName": volume})
    check(isinstance(browser, str) and browser, f"create_volume_browser answered {browser}")
    answer(driver, "remove_volume_browser", {"containerId": browser})

    # The logs stream for a second, and stays open: the exit must end it.
    answer(driver, "handle_logs", {"containerId": container, "option": {}}, key="channel", tag="logs")
    time.sleep(1)
    wait_for(driver, "return (window.__got.logs || []).some((m) => JSON.stringify(m).includes('tick'))",
             "no log lines of the container on the channel")

    # The terminal stays open too.
    answer(driver, "open_terminal", {"containerId": container, "shell": "sh"}, key="channel", tag="terminal")
    typed = [ord(c) for c in "echo hi\n"]
    answer(driver, "handle_terminal_event",
           {"event": {"event": "input", "data": {"id": container, "data": typed}}})
    wait_for(driver, """
      const out = (window.__got.terminal || []).filter((m) => m.event === "data")
        .map((m) => String.fromCharCode(...m.data)).join("");
      return out.includes("\\nhi\\r\\n");
    """, "the terminal did not show hi")


def end_program(pid):
    if ending == "quit":
        subprocess.run([tray, "click", "Quit Tidewharf"], check=True, timeout=20)
    else:
        os.kill(pid, getattr(signal, "SIG" + ending))


driver = open_session(program, driver_url, script_timeout=30)
try:
    pid = int(wait_for_file(os.path.join(work, "gui.pid"), "no pid of the program"))
    marker = f"session {name} began"
    log_line(driver, marker)
    session(driver)
    last = f"session {name} called everything"
    if ending == "KILL":
        log_line(driver, last)
        os.kill(pid, signal.SIGKILL)
    else:
        log_line(driver, last)
        time.sleep(6)
        started = time.monotonic()
        end_program(pid)
    status = wait_for_file(os.path.join(work, "gui.status"), f"the program outlived {ending} by 10 s", timeout=10)
finally:
    try:
        driver.quit()
    except WebDriverException:
        # The program has ended already: the driver's session is gone with it.
        pass

text = read_text(log_file)
check(marker in text, f"the log file lacks the session's first line ({marker})")
check(last in text, f"the log file lacks the session's last call ({last})")
after = text[text.index(last):]
if ending == "KILL":
    check(status == "137", f"SIGKILL ended the program with {status}")
else:
    check(status == "0", f"{ending} ended the program with {status}")
    print(f"session: {ending} ended the program in {time.monotonic() - started:.1f} s")
    if ending != "quit":
        check("Shutdown signal received, exiting application" in after, "no shutdown line after the calls")
    check("Backend docker events monitoring stopped for" in after, "no line of the events monitor's stop after the calls")
check("still running at exit" not in after and "still had work" not in after,
      "a task outlived the shutdown: " + after[-2000:])
print(f"session {ending}: all checks passed")
