"""A backup of a running container with a 64 MB volume, started from the
test page of the desktop program on the private test engine, and the
program killed with SIGKILL half-way through: once while the volume is
copied (the container paused, a helper container copying it), once while
the archive is packed (a partial archive beside the output). Each time the
next start of the program, connected to nothing but its own records,
unpauses the container, removes the helper and the committed image, the
staging folder and the partial archive, and forgets the record.

Usage: backup_recovery_test.py <program> <driver URL> <work folder> <data folder> <engine socket>
The program writes its pid to <work>/gui.pid and runs with <work>/tmp as its
temporary folder.
"""

import os
import signal
import subprocess
import sys
import time

from selenium.common.exceptions import WebDriverException

from driven_page import check, invoke_on_channel, open_session, read_text, wait_for_file

program, driver_url, work, data, sock = sys.argv[1:6]
name = f"tw-bkdesk-{os.getpid()}"
volume = f"{name}-vol"
image = "tidewharf-test:latest"
tmp = os.path.join(work, "tmp")
out = os.path.join(work, "out")
archive = os.path.join(out, "web.tar.gz")
records = os.path.join(data, "backup-journal-desktop")
log_file = os.path.join(data, "logs", "Tidewharf.log")


def engine(*args):
    return subprocess.run(["docker", "-H", f"unix://{sock}", *args], check=True, capture_output=True,
                          text=True).stdout


def paused():
    return engine("inspect", "-f", "{{.State.Paused}}", name).strip() == "true"


def running():
    return engine("inspect", "-f", "{{.State.Running}}", name).strip() == "true"


def helpers():
    return engine("ps", "-aq", "--filter", "label=tidewharf.backup.job", "--filter", f"volume={volume}").split()


def images():
    return engine("images", "-q", f"tidewharf-backup/{name}").split()


def names_in(folder, prefix=""):
    try:
        return [n for n in os.listdir(folder) if n.startswith(prefix)]
    except FileNotFoundError:
        return []


def left_behind():
    return {"paused": paused(), "helpers": helpers(), "images": images(),
            "staging": names_in(tmp, "tidewharf-backup-"), "partial": names_in(out, ".web.tar.gz.partial-"),
            "records": names_in(records)}


def wait_until(condition, what, timeout=60):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        if condition():
            return
        time.sleep(0.02)
    raise SystemExit(f"FAIL: {what}: {left_behind()}")


def start_program():
    pid_file = os.path.join(work, "gui.pid")
    if os.path.exists(pid_file):
        os.remove(pid_file)
    driver = open_session(program, driver_url, script_timeout=60)
    return driver, int(wait_for_file(pid_file, "no pid of the program"))


def quit_driver(driver):
    try:
        driver.quit()
    except WebDriverException:
        # The program has ended already: the driver's session is gone with it.
        pass


def killed_backup(kill_when, what):
    """Starts the program and the backup, kills the program once kill_when()
    holds, and gives back what the killed backup left."""
    driver, pid = start_program()
    try:
        connected = invoke_on_channel(driver, "socket_forward",
                                      {"client": {"type": "local", "data": {"socketPath": sock}}}, "onEvent", "__connect")
        check(connected == {"ok": None}, f"socket_forward answered {connected}")
        started = invoke_on_channel(driver, "backup_container",
                                    {"containerId": name, "savePath": archive, "options": {"pause": True}},
                                    "channel", "__backup")
        check(started == {"ok": None}, f"backup_container answered {started}")
        wait_until(kill_when, f"the backup never reached {what}")
        os.kill(pid, signal.SIGKILL)
        until = time.monotonic() + 10
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < until:
            time.sleep(0.05)
        check(not os.path.exists(f"/proc/{pid}"), "the program outlived SIGKILL")
    finally:
        quit_driver(driver)
    return left_behind()


def nothing_left():
    left = left_behind()
    return not left["paused"] and not any(left[k] for k in ("helpers", "images", "staging", "partial", "records"))


os.makedirs(out, exist_ok=True)
try:
    engine("volume", "create", volume)
    # Data that does not compress, so copying and packing take a while.
    engine("run", "--rm", "--network", "none", "-v", f"{volume}:/v", image, "sh", "-c",
           "head -c 64000000 /dev/urandom > /v/blob")
    engine("run", "-d", "--network", "none", "--name", name, "-v", f"{volume}:/data", image, "sleep", "600")

    cases = [
        ("while the volume is copied", lambda: len(helpers()) == 1,
         lambda left: left["paused"] and len(left["helpers"]) == 1 and not left["partial"]),
        ("while the archive is packed", lambda: bool(names_in(out, ".web.tar.gz.partial-")),
         lambda left: not left["paused"] and left["partial"]),
    ]
    for what, kill_when, as_expected in cases:
        before = len(read_text(log_file))
        left = killed_backup(kill_when, what)
        check(as_expected(left) and len(left["images"]) == 1 and left["staging"] and len(left["records"]) == 1,
              f"killed {what}, the backup left {left}")

        driver, _ = start_program()
        try:
            wait_until(nothing_left, f"the next start did not undo the backup killed {what}")
        finally:
            quit_driver(driver)
        check(running(), f"the container does not run after the backup killed {what}")
        check(not os.path.exists(archive), f"an archive appeared after the backup killed {what}")
        log = read_text(log_file)[before:]
        steps = ["undoing interrupted backup", "removed its helper containers", "removed image tidewharf-backup/",
                 "removed its staging folder " + tmp]
        if left["paused"]:
            steps.append("unpaused container ")
        if left["partial"]:
            steps.append("removed its partial archive " + out)
        for step in steps:
            check(step in log, f"the log of the start after the backup killed {what} lacks '{step}'")
        print(f"backup killed {what}: undone at the next start")
finally:
    subprocess.run(["docker", "-H", f"unix://{sock}", "rm", "-f", name], capture_output=True)
    for leftover in images():
        subprocess.run(["docker", "-H", f"unix://{sock}", "rmi", "-f", leftover], capture_output=True)
    for helper in helpers():
        subprocess.run(["docker", "-H", f"unix://{sock}", "rm", "-f", helper], capture_output=True)
    subprocess.run(["docker", "-H", f"unix://{sock}", "volume", "rm", "-f", volume], capture_output=True)
