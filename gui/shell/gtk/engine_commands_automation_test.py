"""Drives the main window through WebKit's WebDriver over the engine
commands: cli_status before and after install_cli_for_user (the per-user
copy, its marker and the link in ~/.local/bin), a Colima status stream on a
page channel ended by stop_stream, setup_docker_engine without WSL (the
"Detecting" text, then the error frame) and the Apple container panel.

Usage: engine_commands_automation_test.py <program> <driver URL> <home folder>
"""

import os
import sys
import time

from driven_page import answer, check, invoke, open_session, wait_for

program, driver_url, home = sys.argv[1:4]

# Invokes `cmd` with a fresh page channel under "channel", its messages kept
# in window[name].
WITH_CHANNEL = """
const [cmd, args, name, done] = arguments;
window[name] = [];
const channel = new window.__TIDEWHARF__.Channel();
channel.onmessage = (m) => window[name].push(m);
window.__TIDEWHARF__.invoke(cmd, { ...args, channel }).then((ok) => done({ ok }), (err) => done({ err }));
"""

driver = open_session(program, driver_url, script_timeout=60)
try:
    before = answer(driver, "cli_status")
    check(before["bundled"]["type"] == "found", f"the carried copy: {before['bundled']}")
    check(before["userInstall"]["type"] == "missing", f"before the install: {before['userInstall']}")
    installed = answer(driver, "install_cli_for_user")
    target = installed["userInstall"]["path"]
    check(target == os.path.join(os.environ["XDG_DATA_HOME"], "Tidewharf", "bin", "tidewharf"), f"the copy {target}")
    link = os.path.join(home, ".local", "bin", "tidewharf")
    check(os.access(target, os.X_OK), f"no executable copy at {target}: {installed}")
    check(os.path.islink(link) and os.readlink(link) == target, f"the link {link}")
    after = answer(driver, "cli_status")
    check(after["userInstall"]["type"] == "installed", f"after the install: {after['userInstall']}")
    check(after["userInstall"]["version"] == before["bundled"]["version"], f"versions {after} {before}")

    result = driver.execute_async_script(WITH_CHANNEL, "managed_engine_status_stream", {"engine": "colima"},
                                         "__status")
    check(result == {"ok": None}, f"the status stream answered {result}")
    first = wait_for(driver, "return window.__status[0]", "the first status")
    check(first["seq"] == 0 and first["type"] == "data", f"the first frame {first}")
    check(first["payload"]["engine"] == "colima" and first["payload"]["cliInstalled"] is False,
          f"the status {first['payload']}")
    check(answer(driver, "stop_stream", {"scope": "managed-engine-status", "id": "colima"}) is None, "stop_stream")
    count = driver.execute_script("return window.__status.length")
    answer(driver, "managed_engine_status", {"engine": "colima"})
    time.sleep(0.5)
    check(driver.execute_script("return window.__status.length") == count, "a stopped stream sent again")
    refused = invoke(driver, "managed_engine_start", {"engine": "docker"})
    check("err" in refused, f"an unknown engine was accepted: {refused}")

    result = driver.execute_async_script(WITH_CHANNEL, "setup_docker_engine", {}, "__setup")
    check(result == {"ok": None}, f"the set-up answered {result}")
    frames = wait_for(driver, "return window.__setup.some((f) => f.type === 'error') && window.__setup",
                      "the set-up's error frame")
    check(frames[0] == {"seq": 0, "type": "data", "payload": "Detecting"}, f"the set-up's frames {frames}")
    check(frames[-1]["type"] == "error" and "WSL is not installed" in frames[-1]["payload"]["message"],
          f"the set-up's end {frames}")

    apple = answer(driver, "detect_apple_container")
    check(apple == {"eligible": False, "eligibilityReason": "notMacos", "installed": False, "running": False,
                    "version": None}, f"the Apple panel {apple}")
    refused = invoke(driver, "start_apple_container")
    check(refused.get("err", {}).get("message") == "Apple container is only available on macOS", f"{refused}")
finally:
    driver.quit()
