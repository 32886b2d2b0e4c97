"""What the WebDriver tests of the desktop program share: a session that
starts the program and waits for its page and bridge, a check that ends the
test with its reason, calls through the page's bridge, a wait for a
script's answer, and the test sshd saved as a host and connected to."""

import base64
import os
import signal
import sqlite3
import subprocess
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options


# Calls the bridge and gives back {"ok": answer} or {"err": rejection}.
INVOKE = """
const [cmd, args, done] = arguments;
window.__TIDEWHARF__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));
"""


def check(condition, what):
    if not condition:
        raise SystemExit("FAIL: " + what)


def invoke(driver, cmd, args=None):
    return driver.execute_async_script(INVOKE, cmd, args or {})


def answer(driver, cmd, args=None):
    result = invoke(driver, cmd, args)
    check("ok" in result, f"{cmd} was refused: {result}")
    return result["ok"]


def open_channel(driver, messages, channel):
    """A new channel in window[channel] whose messages collect in window[messages]."""
    driver.execute_script("""
      const [messages, name] = arguments;
      window[messages] = [];
      const channel = new window.__TIDEWHARF__.Channel();
      channel.onmessage = (m) => window[messages].push(m);
      window[name] = channel;
    """, messages, channel)


# Calls the bridge with a new channel under args[key], its messages kept in
# window[messages]; gives back {"ok": answer} or {"err": rejection}.
INVOKE_ON_CHANNEL = """
const [cmd, args, key, messages, done] = arguments;
window[messages] = [];
const channel = new window.__TIDEWHARF__.Channel();
channel.onmessage = (m) => window[messages].push(m);
window.__TIDEWHARF__.invoke(cmd, { ...args, [key]: channel }).then((ok) => done({ ok }), (err) => done({ err }));
"""


def invoke_on_channel(driver, cmd, args, key, messages):
    return driver.execute_async_script(INVOKE_ON_CHANNEL, cmd, args, key, messages)


def wait_for(driver, script, what, *args, timeout=20):
    """The script's first truthy answer within `timeout` seconds."""
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: d.execute_script(script, *args))
    except WebDriverException as e:
        raise SystemExit(f"FAIL: {what} ({e.msg})")


def open_session(program, driver_url, script_timeout=20):
    """Starts `program` through the driver and waits for its page's bridge."""
    options = Options()
    options.binary_location = program
    options.set_capability("browserName", "tidewharf_gui")
    driver = webdriver.Remote(command_executor=driver_url, options=options)
    driver.set_script_timeout(script_timeout)
    wait_for(driver, "return document.readyState === 'complete' && !!window.__TIDEWHARF__", "the page and its bridge")
    return driver


def read_text(path):
    """The file's text; "" while it does not exist."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(probe, seconds):
    """Whether `probe` answers truthy within `seconds`."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if probe():
            return True
        time.sleep(0.05)
    return False


def sigterm_ends_program(work, bound):
    """Sends SIGTERM to the program the wrapper started (its pid in
    <work>/gui.pid) and checks that it ends with 0 (<work>/gui.status)
    within `bound` seconds."""
    def read(name):
        return read_text(os.path.join(work, name)).strip()
    pid = int(read("gui.pid"))
    asked = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    check(wait_until(lambda: read("gui.status") != "", bound), f"the program did not end within {bound} s of SIGTERM")
    check(read("gui.status") == "0", f"the program ended with {read('gui.status')}")
    print(f"ended {time.monotonic() - asked:.1f} s after SIGTERM")


def choose_local_engine(driver, socket):
    """The engine on `socket` chosen from the page as a user would, through
    socket_forward, once it reports success."""
    chosen = invoke_on_channel(driver, "socket_forward", {"client": {"type": "local", "data": {"socketPath": socket}}},
                               "onEvent", "__choice")
    check("ok" in chosen, f"socket_forward answered {chosen}")
    wait_for(driver, "return window.__choice.some((m) => m.success === true)", "the engine choice did not succeed")


def wait_for_file(path, what, timeout=20):
    """The file's text, stripped, once it holds any within `timeout` seconds."""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        text = read_text(path).strip()
        if text:
            return text
        time.sleep(0.05)
    raise SystemExit(f"FAIL: {what}")


def test_sshd(folder):
    """The test sshd of `folder` (testing/sshd/start-sshd.sh): its port, user,
    remote engine socket and password, and the fingerprint `ssh-keygen -lf`
    prints for its ed25519 host key."""
    def read(name):
        with open(os.path.join(folder, name)) as f:
            return f.read()
    env = dict(line.split("=", 1) for line in read("env").splitlines() if "=" in line)
    keygen = subprocess.run(["ssh-keygen", "-lf", os.path.join(folder, "host_ed25519.pub")], check=True,
                            capture_output=True, text=True).stdout.split()
    return {"port": int(env["port"]), "user": env["user"], "remote_socket": env["remote_socket"],
            "password": read("password"), "fingerprint": keygen[1]}


def save_ssh_host(data, sshd, host_id, pinned=False, socket_path=None):
    """The test sshd saved as host `host_id` in the program's database (in the
    data folder `data`) as the host commands store it (a credential written
    before sealing is read as it is), pinned to its ed25519 key or not."""
    pin = ("ssh-ed25519", sshd["fingerprint"]) if pinned else (None, None)
    db = sqlite3.connect(os.path.join(data, "tidewharf.db"))
    db.execute("INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, connection_type, "
               "socket_path, runtime_preference, host_key_algorithm, host_key_fingerprint) VALUES "
               "(?, 'server', ?, ?, '127.0.0.1', ?, 'password', 'ssh', ?, 'auto', ?, ?)",
               (host_id, host_id, sshd["user"], sshd["port"], socket_path, *pin))
    db.execute("INSERT INTO ssh_credentials (id, connection_id, credential) VALUES (?, ?, ?)",
               (f"{host_id}-secret", host_id, base64.b64encode(sshd["password"].encode()).decode()))
    db.commit()
    db.close()


def remote_client(sshd, host_id):
    """The socket_forward client of saved host `host_id` of the test sshd, on
    its remote engine's socket."""
    return {"type": "remote", "data": {
        "username": sshd["user"], "address": "127.0.0.1", "port": sshd["port"],
        "auth": {"password": base64.b64encode(sshd["password"].encode()).decode()},
        "socketPath": sshd["remote_socket"], "socketPathExplicit": True, "connectionId": host_id}}
