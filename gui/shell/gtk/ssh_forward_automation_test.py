"""Drives the main window through WebKit's WebDriver to choose a remote
engine: a saved host of the test sshd is previewed (the key `ssh-keygen -lf`
prints), pinned, and connected to with socket_forward on a page channel,
which receives init, authenticating, authenticated, connecting, connected
and forwarding; a second call reuses the forward; unforward drops it.

Usage: ssh_forward_automation_test.py <program> <driver URL> <data folder> <test sshd folder>
"""

import base64
import os
import sqlite3
import subprocess
import sys

from driven_page import answer, check, invoke_on_channel, open_session

program, driver_url, data, sshd_dir = sys.argv[1:5]


def read(name):
    with open(os.path.join(sshd_dir, name)) as f:
        return f.read()


env = dict(line.split("=", 1) for line in read("env").splitlines() if "=" in line)
port, user, remote_socket = int(env["port"]), env["user"], env["remote_socket"]
password = read("password")
keygen = subprocess.run(["ssh-keygen", "-lf", os.path.join(sshd_dir, "host_ed25519.pub")], check=True,
                        capture_output=True, text=True).stdout.split()
fingerprint = keygen[1]

driver = open_session(program, driver_url, script_timeout=90)
try:

    # The saved host, as the host commands store it (a credential written
    # before sealing is read as it is).
    db = sqlite3.connect(os.path.join(data, "tidewharf.db"))
    db.execute("INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, connection_type, "
               "runtime_preference) VALUES ('far', 'server', 'far', ?, '127.0.0.1', ?, 'password', 'ssh', 'auto')",
               (user, port))
    db.execute("INSERT INTO ssh_credentials (id, connection_id, credential) VALUES ('far-secret', 'far', ?)",
               (base64.b64encode(password.encode()).decode(),))
    db.commit()
    db.close()

    preview = answer(driver, "preview_ssh_host_key", {"hostId": "far"})
    check(preview == {"hostId": "far", "algorithm": "ssh-ed25519", "fingerprint": fingerprint}, f"preview {preview}")
    check(answer(driver, "trust_ssh_host_key", {"hostId": "far", "algorithm": preview["algorithm"],
                                                "fingerprint": preview["fingerprint"]}) is None, "trust")

    client = {"type": "remote", "data": {
        "username": user, "address": "127.0.0.1", "port": port,
        "auth": {"password": base64.b64encode(password.encode()).decode()},
        "socketPath": remote_socket, "socketPathExplicit": True, "connectionId": "far"}}
    result = invoke_on_channel(driver, "socket_forward", {"client": client}, "onEvent", "__first")
    check(result == {"ok": None}, f"socket_forward answered {result}")
    events = driver.execute_script("return window.__first")
    statuses = [e["data"]["status"] for e in events if e.get("success")]
    check(statuses == ["init", "authenticating", "authenticated", "connecting", "connected", "forwarding"],
          f"the steps were {events}")
    check(all(password not in str(e) for e in events), "an event holds the password")

    result = invoke_on_channel(driver, "socket_forward", {"client": client}, "onEvent", "__again")
    check(result == {"ok": None}, f"the second socket_forward answered {result}")
    again = driver.execute_script("return window.__again")
    check(again == [{"success": True, "data": {"status": "forwarding"}}], f"the reused forward said {again}")
    check(answer(driver, "unforward", {"client": client}) is None, "unforward")
finally:
    driver.quit()
