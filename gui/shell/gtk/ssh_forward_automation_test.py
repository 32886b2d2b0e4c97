"""Drives the main window through WebKit's WebDriver to choose a remote
engine: a saved host of the test sshd is previewed (the key `ssh-keygen -lf`
prints), pinned, and connected to with socket_forward on a page channel,
which receives init, authenticating, authenticated, connecting, connected
and forwarding; a second call reuses the forward; unforward drops it.

Usage: ssh_forward_automation_test.py <program> <driver URL> <data folder> <test sshd folder>
"""

import sys

from driven_page import answer, check, invoke_on_channel, open_session, remote_client, save_ssh_host, test_sshd

program, driver_url, data, sshd_dir = sys.argv[1:5]
sshd = test_sshd(sshd_dir)
password, fingerprint = sshd["password"], sshd["fingerprint"]

driver = open_session(program, driver_url, script_timeout=90)
try:
    save_ssh_host(data, sshd, "far")

    preview = answer(driver, "preview_ssh_host_key", {"hostId": "far"})
    check(preview == {"hostId": "far", "algorithm": "ssh-ed25519", "fingerprint": fingerprint}, f"preview {preview}")
    check(answer(driver, "trust_ssh_host_key", {"hostId": "far", "algorithm": preview["algorithm"],
                                                "fingerprint": preview["fingerprint"]}) is None, "trust")

    client = remote_client(sshd, "far")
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
