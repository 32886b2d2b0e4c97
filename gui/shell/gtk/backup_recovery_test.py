"""A backup of a running container with a 64 MB volume, started from the
test page of the desktop program, and the program killed with SIGKILL
half-way through. On the private test engine: once while the volume is
copied (the container paused, a helper container copying it), once while
the archive is packed (a partial archive beside the output). On the engine
behind the test sshd, reached through a saved SSH host: while the volume is
copied. Each time the next start of the program, connected to nothing but
its own records (the SSH host forwarded anew from its saved host), unpauses
the container, removes the helper and the committed image, the staging
folder and the partial archive, and forgets the record.

Usage: backup_recovery_test.py <program> <driver URL> <work folder> <data folder> <engine socket> <test sshd folder>
The program writes its pid to <work>/gui.pid and runs with <work>/tmp as its
temporary folder.
"""

import json
import os
import signal
import subprocess
import sys
import time

from selenium.common.exceptions import WebDriverException

from driven_page import (check, invoke_on_channel, open_session, read_text, remote_client, save_ssh_host, test_sshd,
                         wait_for_file)

program, driver_url, work, data, sock, sshd_dir = sys.argv[1:7]
tmp = os.path.join(work, "tmp")
out = os.path.join(work, "out")
records = os.path.join(data, "backup-journal-desktop")
log_file = os.path.join(data, "logs", "Tidewharf.log")


def names_in(folder, prefix=""):
    try:
        return [n for n in os.listdir(folder) if n.startswith(prefix)]
    except FileNotFoundError:
        return []


class Subject:
    """A running container of an image name of its own, with a volume of
    data that does not compress (so copying and packing take a while), on
    the engine at `socket`, and what a backup of it to <out>/<archive> left."""

    def __init__(self, socket, name, source_image, archive):
        self.socket, self.name, self.volume = socket, name, f"{name}-vol"
        self.source_image, self.image = source_image, f"{name}-src:1"
        self.archive = os.path.join(out, archive)
        self.partial_prefix = f".{archive}.partial-"

    def engine(self, *args):
        return subprocess.run(["docker", "-H", f"unix://{self.socket}", *args], check=True, capture_output=True,
                              text=True).stdout

    def make(self):
        self.engine("tag", self.source_image, self.image)
        self.engine("volume", "create", self.volume)
        self.engine("run", "--rm", "--network", "none", "-v", f"{self.volume}:/v", self.image, "sh", "-c",
                    "head -c 64000000 /dev/urandom > /v/blob")
        self.engine("run", "-d", "--network", "none", "--name", self.name, "-v", f"{self.volume}:/data", self.image,
                    "sleep", "600")

    def remove(self):
        def quietly(*args):
            subprocess.run(["docker", "-H", f"unix://{self.socket}", *args], capture_output=True)
        quietly("rm", "-f", self.name)
        for leftover in self.images():
            quietly("rmi", "-f", leftover)
        for helper in self.helpers():
            quietly("rm", "-f", helper)
        quietly("volume", "rm", "-f", self.volume)
        quietly("rmi", self.image)

    def state(self, field):
        return self.engine("inspect", "-f", "{{.State." + field + "}}", self.name).strip() == "true"

    def helpers(self):
        return self.engine("ps", "-aq", "--filter", "label=tidewharf.backup.job", "--filter",
                           f"volume={self.volume}").split()

    def images(self):
        return self.engine("images", "-q", f"tidewharf-backup/{self.name}").split()

    def left_behind(self):
        return {"paused": self.state("Paused"), "helpers": self.helpers(), "images": self.images(),
                "staging": names_in(tmp, "tidewharf-backup-"), "partial": names_in(out, self.partial_prefix),
                "records": names_in(records)}

    def nothing_left(self):
        left = self.left_behind()
        return not left["paused"] and not any(left[k] for k in ("helpers", "images", "staging", "partial", "records"))

    def wait_until(self, condition, what, timeout=60):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            if condition():
                return
            time.sleep(0.02)
        raise SystemExit(f"FAIL: {what}: {self.left_behind()}")


def start_program():
    pid_file = os.path.join(work, "gui.pid")
    if os.path.exists(pid_file):
        os.remove(pid_file)
    driver = open_session(program, driver_url, script_timeout=90)
    return driver, int(wait_for_file(pid_file, "no pid of the program"))


def quit_driver(driver):
    try:
        driver.quit()
    except WebDriverException:
        # The program has ended already: the driver's session is gone with it.
        pass


def killed_backup(subject, client, kill_when, what):
    """Starts the program, connects it to `client`'s engine and starts the
    backup, kills the program once kill_when() holds, and gives back what
    the killed backup left."""
    driver, pid = start_program()
    try:
        connected = invoke_on_channel(driver, "socket_forward", {"client": client}, "onEvent", "__connect")
        check(connected == {"ok": None}, f"socket_forward answered {connected}")
        events = driver.execute_script("return window.__connect")
        check(events and events[-1] == {"success": True, "data": {"status": "forwarding"}},
              f"socket_forward sent {events}")
        started = invoke_on_channel(driver, "backup_container",
                                    {"containerId": subject.name, "savePath": subject.archive,
                                     "options": {"pause": True}},
                                    "channel", "__backup")
        check(started == {"ok": None}, f"backup_container answered {started}")
        subject.wait_until(kill_when, f"the backup never reached {what}")
        os.kill(pid, signal.SIGKILL)
        until = time.monotonic() + 10
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < until:
            time.sleep(0.05)
        check(not os.path.exists(f"/proc/{pid}"), "the program outlived SIGKILL")
    finally:
        quit_driver(driver)
    return subject.left_behind()


def the_record():
    (name,) = names_in(records)
    with open(os.path.join(records, name)) as f:
        return json.load(f)


def undone_at_the_next_start(subject, left, what):
    """Starts the program again and checks that it undid what `left` shows."""
    before = len(read_text(log_file))
    driver, _ = start_program()
    try:
        subject.wait_until(subject.nothing_left, f"the next start did not undo the backup killed {what}")
    finally:
        quit_driver(driver)
    check(subject.state("Running"), f"the container does not run after the backup killed {what}")
    check(not os.path.exists(subject.archive), f"an archive appeared after the backup killed {what}")
    log = read_text(log_file)[before:]
    steps = ["undoing interrupted backup", "removed its helper containers", "removed image tidewharf-backup/",
             "removed its staging folder " + tmp]
    if left["paused"]:
        steps.append("unpaused container ")
    if left["partial"]:
        steps.append("removed its partial archive " + out)
    for step in steps:
        check(step in log, f"the log of the start after the backup killed {what} lacks '{step}'")
    check("cannot be reached" not in log, f"the start after the backup killed {what} did not reach its engine: {log}")
    print(f"backup killed {what}: undone at the next start")


os.makedirs(out, exist_ok=True)
local = Subject(sock, f"tw-bkdesk-{os.getpid()}", "tidewharf-test:latest", "web.tar.gz")
subjects = [local]
try:
    local.make()
    cases = [
        ("while the volume is copied", lambda: len(local.helpers()) == 1,
         lambda left: left["paused"] and len(left["helpers"]) == 1 and not left["partial"]),
        ("while the archive is packed", lambda: bool(names_in(out, local.partial_prefix)),
         lambda left: not left["paused"] and left["partial"]),
    ]
    for what, kill_when, as_expected in cases:
        left = killed_backup(local, {"type": "local", "data": {"socketPath": sock}}, kill_when, what)
        check(as_expected(left) and len(left["images"]) == 1 and left["staging"] and len(left["records"]) == 1,
              f"killed {what}, the backup left {left}")
        undone_at_the_next_start(local, left, what)

    # The local cases' starts made the database the saved host goes in.
    sshd = test_sshd(sshd_dir)
    save_ssh_host(data, sshd, "far", pinned=True, socket_path=sshd["remote_socket"])
    client = remote_client(sshd, "far")
    far = Subject(sshd["remote_socket"], f"tw-bkfar-{os.getpid()}", "tidewharf-remote:latest", "far.tar.gz")
    subjects.append(far)
    far.make()
    what = "on the SSH host while the volume is copied"
    left = killed_backup(far, client, lambda: len(far.helpers()) == 1, what)
    check(left["paused"] and len(left["helpers"]) == 1 and len(left["images"]) == 1 and left["staging"]
          and len(left["records"]) == 1, f"killed {what}, the backup left {left}")
    # The record names the connection by its key and the saved host to
    # forward anew; no credential.
    record = the_record()
    key = f"{sshd['user']}@127.0.0.1:{sshd['port']}"
    check(record["engine"]["Remote"][0] == key and record["savedHost"] == "far", f"the record is {record}")
    secrets = [sshd["password"], client["data"]["auth"]["password"]]
    check(not any(secret in json.dumps(record) for secret in secrets), "the record holds the credential")
    undone_at_the_next_start(far, left, what)
finally:
    for subject in subjects:
        subject.remove()
