"""Log exports into a pipe from the desktop program's test page.

More exports than the program has runtime threads go into a pipe whose
reader holds it open without reading: the endpoint's ping and the other
commands still answer. The reader leaves: each export fails with "Broken
pipe". A reader that reads gets the whole log. Another export waits on a
reader that does not read, and SIGTERM ends the program with 0 within its
bound, the pipe still a pipe.

Usage: log_export_pipe_test.py <program wrapper> <driver URL> <work folder> <engine socket> <container>
The wrapper writes the program's pid to <work>/gui.pid and, once it ended,
its exit status to <work>/gui.status.
"""

import fcntl
import json
import os
import stat
import struct
import sys
import termios
import threading
import time
import urllib.request

from selenium.common.exceptions import WebDriverException

from driven_page import answer, check, choose_local_engine, open_session, sigterm_ends_program, wait_until

program, driver_url, work, socket, container = sys.argv[1:6]
fifo = os.path.join(work, "export.log")
data = os.path.join(work, "data", "app.tidewharf")
bound = 20

# Starts the exports without waiting for them: their answers collect in
# window.__exports, one entry each ({ok} or {err}) as it comes.
START_EXPORTS = """
const [count, args] = arguments;
window.__exports = window.__exports || [];
for (let i = 0; i < count; ++i) {
  window.__TIDEWHARF__.invoke("handle_export_logs", args).then(
    (ok) => window.__exports.push({ ok }), (err) => window.__exports.push({ err }));
}
"""


def pipe_bytes(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def ping():
    """The endpoint's ping, authorised, within 10 s; its status or the failure."""
    with open(os.path.join(data, "ipc.json")) as f:
        endpoint = json.load(f)
    request = urllib.request.Request(f"http://127.0.0.1:{endpoint['port']}/_ipc/ping",
                                     headers={"Authorization": f"Bearer {endpoint['token']}"})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status
    except OSError as e:
        return str(e)


def exports_answered(driver):
    return driver.execute_script("return window.__exports.slice()")


# The last 10,000 lines: far more than a pipe holds.
args = {"containerId": container, "savePath": fifo, "option": {"format": "text", "tail": "10000"}}
os.mkfifo(fifo, 0o600)
driver = open_session(program, driver_url, script_timeout=60)
try:
    choose_local_engine(driver, socket)

    # One more export than the runtime has threads, into a pipe held unread
    # (its writers leave it nearly full: their pieces do not pack it whole).
    held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    count = (os.cpu_count() or 2) + 1
    driver.execute_script(START_EXPORTS, count, args)
    check(wait_until(lambda: pipe_bytes(held) >= 48 * 1024, 30),
          f"the exports never filled the pipe ({pipe_bytes(held)} bytes): {exports_answered(driver)}")
    time.sleep(0.5)
    for _ in range(3):
        status = ping()
        check(status == 200, f"the endpoint's ping while the exports wait: {status}")
        listed = answer(driver, "list_container", {})
        check(isinstance(listed, list), f"list_container while the exports wait: {listed}")
    check(exports_answered(driver) == [], f"exports answered before the pipe was read: {exports_answered(driver)}")

    # The reader leaves without reading: every export fails, none hangs.
    os.close(held)
    check(wait_until(lambda: len(exports_answered(driver)) == count, 30), "the exports did not all end")
    for result in exports_answered(driver):
        check("err" in result and "Failed to write file: Broken pipe" in json.dumps(result["err"]),
              f"an export whose reader left: {result}")

    # A reader that reads gets the whole log, line after line.
    got = bytearray()
    def drain():
        with open(fifo, "rb") as f:
            while chunk := f.read(65536):
                got.extend(chunk)
    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    finished = driver.execute_async_script(
        "const [args, done] = arguments; window.__TIDEWHARF__.invoke('handle_export_logs', args)"
        ".then((ok) => done({ ok }), (err) => done({ err }));", args)
    reader.join(30)
    check(finished == {"ok": None}, f"the export with a reader answered {finished}")
    lines = got.decode().splitlines()
    check(len(lines) == 10000 and lines[-1].endswith("[stdout] done")
          and lines[-2].endswith("[stdout] line 29999 of a log that fills a pipe many times over"),
          f"the log read from the pipe: {len(lines)} lines, last {lines[-2:]}")

    # An export waits on a reader that does not read; the program still ends.
    held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    driver.execute_script("window.__exports = [];")
    driver.execute_script(START_EXPORTS, 1, args)
    check(wait_until(lambda: pipe_bytes(held) >= 48 * 1024, 30),
          f"the last export never filled the pipe ({pipe_bytes(held)} bytes): {exports_answered(driver)}")
    sigterm_ends_program(work, bound)
    check(stat.S_ISFIFO(os.stat(fifo).st_mode), "the pipe is still a pipe")
    os.close(held)
finally:
    try:
        driver.quit()
    except WebDriverException:
        pass  # the program, and with it the session, has ended
