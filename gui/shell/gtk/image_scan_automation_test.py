"""Scans an image with the scripted scanner from the desktop program's test
page, its frames on a page channel, then adds an image-upgrade watch and
checks it at once.

Usage: image_scan_automation_test.py <program> <driver URL>
"""

import json
import sys

from driven_page import answer, check, open_channel, open_session, wait_for

program, driver_url = sys.argv[1:3]

driver = open_session(program, driver_url)
try:
    driver.set_script_timeout(30)
    open_channel(driver, "__scan", "__scanChannel")
    started = driver.execute_async_script("""
      const done = arguments[0];
      window.__TIDEWHARF__.invoke("scan_image", { image: "alpine:3.19", channel: window.__scanChannel }).then(
        (ok) => done({ ok }), (err) => done({ err }));
    """)
    check(started == {"ok": None}, f"scan_image answered {started}")
    frames = wait_for(driver, """
      const text = JSON.stringify(window.__scan);
      return (text.includes('"end"') || text.includes('"error"')) && window.__scan;
    """, "the scan did not end")
    payloads = [f.get("payload") for f in frames if isinstance(f, dict) and f.get("payload") is not None]
    kinds = [p.get("type") for p in payloads]
    check(kinds == ["Scanning", "Progress", "Progress", "Result"], f"scan frames {json.dumps(frames)}")
    result = payloads[-1]
    check(result["target"] == "img (alpine 3.19)" and result["summary"]["high"] == 1, f"scan result {result}")

    watch = answer(driver, "add_image_upgrade_watch", {"hostId": "LOCALHOST", "imageRef": "tw-unused-image:1"})
    checked = answer(driver, "check_image_upgrade_now", {"id": watch["id"]})
    check(checked["status"] == "orphaned" and checked["remoteDigest"] is None and checked["errorMessage"] is None,
          f"check_image_upgrade_now {checked}")
    history = answer(driver, "list_image_upgrade_checks", {"watchId": watch["id"]})
    check(len(history) == 1 and history[0]["checkedAt"] == checked["lastCheckedAt"] and history[0]["trigger"] == "manual",
          f"check history {history}")
    missing = driver.execute_async_script("""
      const done = arguments[0];
      window.__TIDEWHARF__.invoke("check_image_upgrade_now", { id: "no-such-watch" }).then(
        (ok) => done({ ok }), (err) => done({ err }));
    """)
    check(missing.get("err", {}).get("type") == "NotFound", f"an unknown watch answered {missing}")
finally:
    driver.quit()
