"""Drives the desktop program's main window through WebKit's WebDriver: a
program command, plug-in commands of the program and of the shell, a
channel, events, the pages' log records, a notification that reaches the
session's notification daemon, a question and a file chooser answered from
the keyboard, a screen that is not blank, the home-lab
system notification and a forwarded fleet command, a second start
with a link (main window shown again, "single-instance" and
"deep-link://new-url"), and a navigation to another origin that the window
refuses.

Usage: automation_test.py <program> <driver URL> <other origin> <watched folder> <notification daemon's output>
"""

import os
import subprocess
import sys
import time

from driven_page import answer, check, invoke, open_channel, open_session, wait_for

program, driver_url, other_origin, watched, daemon_output = sys.argv[1:6]



def press_in_window(title, key):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title], check=True,
                           capture_output=True, text=True, timeout=20)
    window = found.stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], check=True, timeout=20)


driver = open_session(program, driver_url)
try:
    page = driver.current_url
    check(page.startswith("tidewharf-app://localhost/"), f"the driven page is {page}")

    # A program command and plug-in commands, of the program and of the shell.
    check(answer(driver, "calculate_relative_path", {"path": "/a/b/c", "base": "/a"}) == "b/c", "relative path")
    check(answer(driver, "plugin:app|version") == "0.1.0", "plugin:app|version")
    check(answer(driver, "plugin:window|is_visible") is True, "the main window is not visible")
    size = answer(driver, "plugin:window|inner_size")
    check(size == {"width": 1200, "height": 800}, f"inner size {size}")
    check(sorted(answer(driver, "plugin:window|get_all_windows")) == ["main", "spotlight"], "window labels")
    views = answer(driver, "plugin:webview|get_all_webviews")
    check({"label": "main", "windowLabel": "main"} in views, f"web views {views}")
    # Not on the allow-list: refused before the shell acts.
    refused = invoke(driver, "plugin:window|show")
    check("err" in refused, f"plugin:window|show was admitted: {refused}")

    # A channel: a folder watch reports a file written into it.
    open_channel(driver, "__changes", "__watch")
    rid = driver.execute_async_script("""
      const [folder, done] = arguments;
      window.__TIDEWHARF__.invoke("plugin:fs|watch", { paths: [folder], options: {}, onEvent: window.__watch })
        .then(done, (err) => done({ err }));
    """, watched)
    check(isinstance(rid, int), f"plugin:fs|watch answered {rid}")
    with open(os.path.join(watched, "written.txt"), "w") as f:
        f.write("x")
    wait_for(driver, "return window.__changes.some((m) => JSON.stringify(m).includes('written.txt'))",
             "no channel message for the written file")

    # An event emitted by the page comes back to its listener, and a record
    # the page logs comes back as "log://record".
    driver.execute_async_script("""
      const done = arguments[0];
      window.__events = [];
      const bridge = window.__TIDEWHARF__;
      Promise.all([
        bridge.listen("x-auto", (e) => window.__events.push(e)),
        bridge.listen("log://record", (e) => window.__events.push(e)),
      ]).then(() => done(true));
    """)
    answer(driver, "plugin:event|emit", {"event": "x-auto", "payload": {"n": 2}})
    answer(driver, "plugin:event|emit_to", {"target": {"kind": "WebviewWindow", "label": "main"}, "event": "x-auto",
                                            "payload": {"n": 3}})
    answer(driver, "plugin:log|log", {"level": 4, "message": "from the driven page"})
    events = wait_for(driver, """
      const got = window.__events;
      const records = got.filter((e) => e.event === "log://record" && e.payload.message.includes("from the driven page"));
      return got.filter((e) => e.event === "x-auto").length === 2 && records.length === 1 ? got : null;
    """, "the emitted events and the log record")
    payloads = [e["payload"] for e in events if e["event"] == "x-auto"]
    check(payloads == [{"n": 2}, {"n": 3}], f"event payloads {payloads}")
    record = next(e["payload"] for e in events if e["event"] == "log://record")
    check(record["level"] == 4 and "][WARN][webview] from the driven page" in record["message"], f"record {record}")

    # A notification reaches the session's notification daemon.
    check(answer(driver, "plugin:notification|is_permission_granted") is True, "notification permission")
    answer(driver, "plugin:notification|notify", {"options": {"title": "Tidewharf test", "body": "from the page"}})
    # The daemon prints each notification it gets.
    for _ in range(200):
        with open(daemon_output) as f:
            if "Tidewharf test" in f.read():
                break
        time.sleep(0.05)
    else:
        raise SystemExit("FAIL: the notification daemon got no notification")

    # What is on the screen is not blank: the page is drawn (the optimised
    # build gets here before the view's first paint, so it is given 10 s).
    shot = os.path.join(watched, "..", "screen.png")
    for _ in range(50):
        subprocess.run(["import", "-window", "root", shot], check=True)
        colours = int(subprocess.run(["identify", "-format", "%k", shot], check=True, capture_output=True,
                                     text=True).stdout)
        if colours > 16:
            break
        time.sleep(0.2)
    check(colours > 16, f"the screenshot has {colours} colours")

    # A second start with a link, while the main window is hidden: it ends
    # with 0, the first instance shows its main window and tells the pages.
    driver.execute_async_script("""
      const done = arguments[0];
      const bridge = window.__TIDEWHARF__;
      Promise.all([
        bridge.listen("single-instance", (e) => window.__events.push(e)),
        bridge.listen("deep-link://new-url", (e) => window.__events.push(e)),
      ]).then(() => done(true));
    """)
    answer(driver, "plugin:window|hide")
    check(answer(driver, "plugin:window|is_visible") is False, "the hidden main window is visible")
    second = subprocess.run([program, "tidewharf://x"], cwd=watched, capture_output=True, timeout=60)
    check(second.returncode == 0, f"the second start ended with {second.returncode}: {second.stderr[-2000:]}")
    got = wait_for(driver, """
      const got = window.__events.filter((e) => e.event === "single-instance" || e.event === "deep-link://new-url");
      return got.length >= 2 ? got : null;
    """, "the second start's events")
    links = [e["payload"] for e in got if e["event"] == "deep-link://new-url"]
    check(links == [["tidewharf://x"]], f"deep links {links}")
    started = next(e["payload"] for e in got if e["event"] == "single-instance")
    check(started["args"][1:] == ["tidewharf://x"] and os.path.samefile(started["cwd"], watched),
          f"single-instance {started}")
    check(answer(driver, "plugin:window|is_visible") is True, "the second start did not show the main window")

    # Dialogs over the main window, answered from the keyboard.
    driver.execute_script("""
      const [folder] = arguments;
      const bridge = window.__TIDEWHARF__;
      window.__dialogs = [];
      const keep = (a) => window.__dialogs.push(a);
      bridge.invoke("plugin:dialog|ask", { message: "Go on?", title: "Question" }).then(keep, keep);
    """)
    press_in_window("^Question$", "Return")
    asked = wait_for(driver, "return window.__dialogs.length === 1 && window.__dialogs", "no answer of the question")
    check(asked == [True], f"ask answered {asked}")
    driver.execute_script("""
      const [path] = arguments;
      const keep = (a) => window.__dialogs.push(a);
      window.__TIDEWHARF__.invoke("plugin:dialog|save", { title: "Save as", defaultPath: path }).then(keep, keep);
    """, os.path.join(watched, "saved.txt"))
    press_in_window("^Save as$", "Return")
    saved = wait_for(driver, "return window.__dialogs.length === 2 && window.__dialogs[1]", "no answer of the file chooser")
    check(os.path.realpath(saved) == os.path.realpath(os.path.join(watched, "saved.txt")), f"save answered {saved}")

    # The built-in channel's test raises its event on the page without the
    # daemon; a fleet command is forwarded to the daemon the program starts.
    driver.execute_async_script("""
      const done = arguments[0];
      window.__homelab = [];
      window.__TIDEWHARF__.listen("homelab:system-notification", (e) => window.__homelab.push(e.payload))
        .then(() => done(true));
    """)
    check(answer(driver, "send_test_notification", {"channelId": "system-default"}) is None, "system channel test")
    shown = wait_for(driver, "return window.__homelab.length === 1 && window.__homelab", "no system notification event")
    check(shown == [{"title": "Tidewharf test", "body": "Homelab notifications are working"}], f"event {shown}")
    hosts = answer(driver, "fleet_hosts")
    check(isinstance(hosts, list) and hosts and hosts[0]["hostId"] == "LOCALHOST", f"fleet_hosts answered {hosts}")

    # Kubernetes clusters: the scripted k3d's cluster is listed, and k3d is
    # installed into the tool folder with its progress on a channel.
    clusters = answer(driver, "k8s_list_clusters")
    check([c["id"] for c in clusters] == ["k3d-dev"] and clusters[0]["status"] == "running", f"clusters {clusters}")
    open_channel(driver, "__k3d", "__k3dChannel")
    started = driver.execute_async_script("""
      const done = arguments[0];
      window.__TIDEWHARF__.invoke("k8s_install_k3d", { channel: window.__k3dChannel }).then(
        (ok) => done({ ok }), (err) => done({ err }));
    """)
    check(started == {"ok": None}, f"k8s_install_k3d answered {started}")
    frames = wait_for(driver, """
      const text = JSON.stringify(window.__k3d);
      return (text.includes('"done"') || text.includes('"error"')) && window.__k3d;
    """, "the k3d install did not end")
    text = str(frames)
    check("'done'" in text and "5.7.4" in text and "'installing'" in text, f"k3d install frames {frames}")
    status = answer(driver, "k8s_check_k3d")
    check(status == {"type": "installed", "data": {"version": "5.7.4", "source": "managed"}}, f"k8s_check_k3d {status}")

    # A main-frame navigation to another origin is refused, with its line:
    # the page stays.
    driver.execute_script("window.location.href = arguments[0]", other_origin + "/elsewhere.html?k=v")
    refusal = wait_for(driver, """
      const want = "refused a navigation to " + arguments[0];
      return window.__events.find((e) => e.event === "log://record" && e.payload.message.endsWith(want));
    """, "no refusal of the navigation", other_origin)
    check("k=v" not in refusal["payload"]["message"], "the refusal logs more than the origin")
    check(driver.current_url == page, f"the window went to {driver.current_url}")
    check(driver.execute_script("return !!window.__TIDEWHARF__ && document.title") == "Tidewharf test page",
          "the program's page is gone")
finally:
    driver.quit()
print("automation: all checks passed")
