"""Writes a diagnostics bundle of one container of the test engine from the
desktop program's test page: the host id and save folder are read, the run's
progress arrives on a page channel, and the bundle holds the container's
files with its secret redacted.

Usage: diagnostic_bundle_test.py <program> <driver URL> <engine socket> <container> <bundle path>
"""

import json
import os
import sys
import zipfile

from driven_page import answer, check, choose_local_engine, invoke_on_channel, open_session, wait_for

program, driver_url, socket, container, bundle = sys.argv[1:6]

driver = open_session(program, driver_url, script_timeout=60)
try:
    # The engine of the test: chosen from the page as a user would.
    choose_local_engine(driver, socket)
    host = answer(driver, "get_current_host_id")
    check(host == "LOCALHOST:" + socket, f"host id {host}")
    folder = answer(driver, "default_diagnostic_save_dir")
    check(isinstance(folder, str) and os.path.isabs(folder), f"save folder {folder}")
    request = {"hostId": host, "target": {"kind": "container", "containerId": container}, "window": "last15m",
               "redactEnv": True, "savePath": bundle, "overwrite": False}
    started = invoke_on_channel(driver, "create_diagnostic_bundle", {"request": request}, "channel", "__diag")
    check(started == {"ok": None}, f"create_diagnostic_bundle answered {started}")
    frames = wait_for(driver, """
      const last = window.__diag[window.__diag.length - 1];
      return last && (last.type === "end" || last.type === "error") && window.__diag;
    """, "the bundle run did not end", timeout=60)
    check(frames[-1]["type"] == "end", f"the run failed: {frames[-1]}")
    check([f["seq"] for f in frames] == list(range(len(frames))), "frames numbered from 0")
    check(frames[0]["payload"] == {"phase": "started", "totalContainers": 1}, f"first frame {frames[0]}")
    with zipfile.ZipFile(bundle) as z:
        check(z.testzip() is None, "the bundle reads back whole")
        names = z.namelist()
        check(names == ["manifest.json", "system.json", f"{container}/inspect.json", f"{container}/logs.txt",
                        f"{container}/stats.json", "events.json"], f"entries {names}")
        manifest = json.loads(z.read("manifest.json"))
        check(manifest["hostId"] == host and manifest["redactedEnvKeyCount"] >= 1, f"manifest {manifest}")
        check(b"started" in z.read(f"{container}/logs.txt"), "the container's log")
        check(all(b"wd-secret-91f3" not in z.read(n) for n in names), "the secret is redacted")
finally:
    driver.quit()
