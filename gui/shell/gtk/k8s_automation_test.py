"""Drives the main window through WebKit's WebDriver against the Kubernetes
API stand-in: a cluster connected, its pods and overview read, an unknown
id's error object and an argument error's text; a log follow on a page
channel receives its entries and then its end, an event watch is stopped,
and a pod port-forward started from the page carries curl's request to the
pod's backend until it is stopped.

Usage: k8s_automation_test.py <program> <driver URL> <kubeconfig> <stand-in control URL>
"""

import http.server
import json
import socket
import subprocess
import sys
import threading
import time
import urllib.request

from driven_page import answer, check, invoke, open_channel, open_session, wait_for

program, driver_url, kubeconfig, control = sys.argv[1:5]


def control_post(path, body):
    data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
    urllib.request.urlopen(urllib.request.Request(control + path, data=data, method="POST")).read()


class PodNameHandler(http.server.BaseHTTPRequestHandler):
    """The pod's backend: every GET answers with the pod's name."""

    def do_GET(self):
        body = b"web-1"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def curl(port):
    return subprocess.run(["curl", "-s", "--max-time", "10", f"http://127.0.0.1:{port}/"],
                          capture_output=True, text=True)


def port_closed_within(port, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        except OSError:
            return True
        time.sleep(0.05)
    return False


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


EVENT = """apiVersion: v1
kind: Event
metadata: {name: started, namespace: shop}
involvedObject: {kind: Pod, name: web-1, namespace: shop, uid: u1}
reason: Started
message: started web
type: Normal
"""


# Calls a streaming command with the channel in window[name].
STREAM = """
const [cmd, args, name, done] = arguments;
window.__TIDEWHARF__.invoke(cmd, { ...args, channel: window[name] })
  .then((ok) => done({ ok }), (err) => done({ err }));
"""

FRAMES = "return window[arguments[0]].map((m) => typeof m === 'string' ? JSON.parse(m) : m);"

driver = open_session(program, driver_url, script_timeout=60)
try:
    check(answer(driver, "k8s_connect_cluster", {"clusterId": "c1", "path": kubeconfig}) is None, "connect")

    pods = answer(driver, "k8s_list_pods", {"clusterId": "c1", "namespace": "shop"})
    check([p["name"] for p in pods["items"]] == ["web-1"], f"the pods were {pods}")
    check(pods["truncated"] is False and pods["forbidden"] is False, f"the pod list flags {pods}")
    overview = answer(driver, "k8s_get_overview", {"clusterId": "c1"})
    check(isinstance(overview, dict) and "nodes" in json.dumps(overview), f"the overview was {overview}")

    unknown = invoke(driver, "k8s_list_pods", {"clusterId": "nope"})
    check(unknown.get("err", {}).get("type") == "ClusterNotFound", f"an unknown id answered {unknown}")
    bad = invoke(driver, "k8s_list_pods", {"clusterId": "c1", "namespace": 5})
    check(isinstance(bad.get("err"), str) and "namespace" in bad["err"], f"a bad namespace answered {bad}")

    # A log read to its end on a page channel: the entries, then "end".
    control_post("/logs", {"namespace": "shop", "pod": "web-1", "container": "web", "text": "one\ntwo\n"})
    open_channel(driver, "__logs", "__logChannel")
    args = {"clusterId": "c1", "namespace": "shop", "podName": "web-1", "option": {"follow": False}}
    started = driver.execute_async_script(STREAM, "k8s_stream_pod_logs", args, "__logChannel")
    check(started == {"ok": None}, f"k8s_stream_pod_logs answered {started}")
    wait_for(driver, "return window.__logs.some((m) => JSON.stringify(m).includes('\"end\"'))", "the log's end")
    frames = driver.execute_script(FRAMES, "__logs")
    data = [f for f in frames if f["type"] == "data"]
    messages = [e["message"] for f in data for e in f["payload"]]
    check(messages == ["one", "two"], f"the log frames were {frames}")
    check(frames[-1]["type"] == "end", f"the last log frame was {frames[-1]}")

    # An event watch gets its batch, then is stopped.
    control_post("/seed", EVENT)
    open_channel(driver, "__events", "__eventChannel")
    started = driver.execute_async_script(STREAM, "k8s_watch_events", {"clusterId": "c1", "namespace": "shop"},
                                          "__eventChannel")
    check(started == {"ok": None}, f"k8s_watch_events answered {started}")
    wait_for(driver, "return window.__events.some((m) => JSON.stringify(m).includes('started web'))",
             "the event batch")
    check(answer(driver, "stop_stream", {"scope": "k8s-events", "id": "c1:shop"}) is None, "stop_stream")
    batches = [f for f in driver.execute_script(FRAMES, "__events") if f["type"] == "data"]
    check(batches[0]["payload"]["type"] == "batch", f"the event frames were {batches}")

    # A pod forward from the page: the pod's port 8080 reaches a loopback
    # backend; curl through the forward's port, which the system picked.
    backend = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PodNameHandler)
    threading.Thread(target=backend.serve_forever, daemon=True).start()
    control_post("/forward", {"namespace": "shop", "pod": "web-1", "port": 8080,
                              "localPort": backend.server_address[1]})
    check(answer(driver, "k8s_dns_set_config", {"suffix": "k8s.local", "port": free_udp_port()}) is None,
          "k8s_dns_set_config")
    forward = answer(driver, "k8s_start_port_forward", {"clusterId": "c1", "namespace": "shop", "podName": "web-1",
                                                        "localPort": 0, "remotePort": 8080})
    check(forward["id"] == f"c1:shop:web-1:{forward['localPort']}" and forward["localPort"] != 0
          and forward["status"] == "active", f"the forward was {forward}")
    got = curl(forward["localPort"])
    check(got.returncode == 0 and got.stdout == "web-1", f"curl through the forward: {got}")
    listed = answer(driver, "k8s_list_port_forwards")
    check([f["id"] for f in listed] == [forward["id"]], f"the forwards listed were {listed}")
    dns = answer(driver, "k8s_dns_get_status")
    check([r["domain"] for r in dns["records"]] == ["web-1.shop.k8s.local"], f"the DNS status was {dns}")
    check(answer(driver, "k8s_stop_port_forward", {"id": forward["id"]}) is None, "k8s_stop_port_forward")
    check(answer(driver, "k8s_list_port_forwards") == [], "a forward was left after its stop")
    # The listener goes once its accept loop has seen the stop.
    check(port_closed_within(forward["localPort"], 2.0), "the forward's port still accepted 2 s after its stop")
    backend.shutdown()
finally:
    driver.quit()
