"""Starts a sync of a template source whose server stalls after the
answer's head, waits until the server has the request, then sends SIGTERM:
the program must end with 0 within 10 s.

Usage: apps_sync_exit_test.py <program wrapper> <driver URL> <work folder> <catalogue URL>
The wrapper writes the program's pid to <work>/gui.pid and, once it ended,
its exit status to <work>/gui.status; the stand-in logs "asked <target>" to
<work>/stand-in.log.
"""

import os
import sys
import time

from selenium.common.exceptions import WebDriverException

from driven_page import answer, check, invoke_on_channel, open_session, read_text, sigterm_ends_program, wait_until

program, driver_url, work, catalogue = sys.argv[1:5]
bound = 10


def read(name):
    return read_text(os.path.join(work, name)).strip()


driver = open_session(program, driver_url)
try:
    source = answer(driver, "add_template_source", {"name": "Stalled", "url": catalogue, "format": "tidewharf"})
    started = invoke_on_channel(driver, "sync_template_source", {"id": source["id"]}, "channel", "__sync")
    check(started == {"ok": None}, f"sync_template_source answered {started}")
    check(wait_until(lambda: "asked /catalog.json" in read("stand-in.log"), 20), "the stand-in was never asked")
    # The transfer is in the middle of the stalled body now.
    time.sleep(0.5)
    sigterm_ends_program(work, bound)
finally:
    try:
        driver.quit()
    except WebDriverException:
        pass  # the program, and with it the session, has ended
