"""Makes two Local Domains in front of one container of the test engine from
the desktop program's test page (its page on port 80; on port 81 a WebSocket
that echoes, requests never answered and a slow download), fetches the page
through the proxy, reads the service status, and holds crowds on the proxy
while the program, at 1,024 descriptors, answers its endpoint, its engine and
the proxy: connections that send no head (closed in time), 600 idle
WebSockets, then 600 requests the backend never answers (the proxy holds
what its budget lets it, the rest wait in its listener's queue, and a
request gets through once one held exchange ends). A WebSocket and a slow
download begun before them are not cut, the program's descriptors stay well
below its limit and nothing logs "Too many open files". Then it deletes the
domains and sees the proxy stop.

Usage: local_domain_test.py <program> <driver URL> <container> <proxy port> <data folder> <engine socket> <work folder>
"""

import glob
import http.client
import json
import os
import resource
import select
import socket
import struct
import subprocess
import sys
import threading
import time

from driven_page import answer, check, invoke_on_channel, open_session

program, driver_url, container, proxy_port, data, sock, work = sys.argv[1:8]

# The limit the program runs at, the proxy's budget under it (a quarter:
# proxy_descriptor_budget) and what each of its connections holds of it.
LIMIT = 1024
BUDGET = LIMIT // 4
PER_CONNECTION = 2
# How many the crowds open at once, and how long a ping may take.
CROWD = 600
PING_BOUND = 2

# This side holds both crowds and more: past the usual soft limit.
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

# How long the proxy waits for a head, and the slack allowed beyond it.
HEAD_BOUND = 10
SLACK = 15


def request(port, method, path, headers, body=None, timeout=10):
    """The status and body of one request on a connection of its own, or None
    and the error."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, response.read().decode()
    except OSError as e:
        return None, str(e)
    finally:
        connection.close()


def fetch(host):
    return request(int(proxy_port), "GET", "/", {"Host": host})


def fetch_within(host, seconds):
    """The page once it comes within `seconds`, else the last answer."""
    until = time.monotonic() + seconds
    while True:
        got = fetch(host)
        if got[0] == 200 or time.monotonic() >= until:
            return got
        time.sleep(0.2)


def endpoint(path, body=None, timeout=10):
    """A call on the program's endpoint (ipc.json)."""
    with open(os.path.join(data, "ipc.json")) as f:
        ipc = json.load(f)
    headers = {"Authorization": "Bearer " + ipc["token"], "Content-Type": "application/json"}
    return request(ipc["port"], "GET" if body is None else "POST", path, headers, body, timeout)


def program_descriptors():
    """How many descriptors the program holds now."""
    with open(os.path.join(work, "gui.pid")) as f:
        pid = int(f.read().strip())
    return len(os.listdir(f"/proc/{pid}/fd"))


def docker(*args):
    """Runs the docker client on the test engine."""
    return subprocess.run(["docker", "-H", "unix://" + sock, *args], check=True, capture_output=True, text=True,
                          timeout=30).stdout


def endpoint_answers(what):
    """Eight authorised pings, each within PING_BOUND seconds, and
    list_container, all answered."""
    slow = []
    for _ in range(8):
        began = time.monotonic()
        status, _ = endpoint("/_ipc/ping", timeout=PING_BOUND)
        took = time.monotonic() - began
        if status != 200 or took > PING_BOUND:
            slow.append(f"{status} in {took:.1f} s")
        time.sleep(0.25)
    check(not slow, f"pings of the endpoint {what}: {len(slow)} of 8 failed or slow: {slow}")
    status, listed = endpoint("/v1/call/list_container", '{"params":{"all":true},"confirm":false}')
    names = [n for c in json.loads(listed) for n in c.get("Names", [])] if status == 200 else []
    check(container in names, f"list_container {what}: {status} {listed[:300]}")


def received(s, limit, enough):
    """What came on `s` until `enough` of it holds, the connection ends or
    `limit` seconds pass without a byte."""
    s.settimeout(limit)
    got = b""
    try:
        while not enough(got):
            data = s.recv(4096)
            if not data:
                break
            got += data
    except (socket.timeout, ConnectionError):
        pass
    return got


def head_of(s, limit):
    """What came on `s` up to the end of an answer's head, within `limit`
    seconds; b"" when nothing did."""
    return received(s, limit, lambda got: b"\r\n\r\n" in got)


def app(path, extra=""):
    """A request for the second domain's backend, on a connection of its own."""
    s = socket.create_connection(("127.0.0.1", int(proxy_port)))
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: app.tidewharf.localhost\r\n{extra}\r\n".encode())
    return s


def upgrade():
    return app("/ws", "Upgrade: websocket\r\nConnection: Upgrade\r\n")


def reset(sockets):
    """Closes each with a reset: it leaves the listener's queue at once."""
    for s in sockets:
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        s.close()


def answered_within(sockets, limit):
    """Which of the sockets have an answer's head within `limit` seconds."""
    waiting = {s.fileno(): s for s in sockets}
    heads = {}
    poller = select.poll()
    for fd in waiting:
        poller.register(fd, select.POLLIN)
    until = time.monotonic() + limit
    while waiting and time.monotonic() < until:
        for fd, _ in poller.poll(max(0, int((until - time.monotonic()) * 1000))):
            try:
                data = waiting[fd].recv(4096, socket.MSG_DONTWAIT)
            except BlockingIOError:
                continue
            except ConnectionError:
                data = b""
            heads[fd] = heads.get(fd, b"") + data
            if not data or b"\r\n\r\n" in heads[fd]:
                poller.unregister(fd)
                del waiting[fd]
    return [s for s in sockets if b"\r\n\r\n" in heads.get(s.fileno(), b"")]


def echoes(s, text):
    s.sendall(text)
    return received(s, 5, lambda got: len(got) >= len(text)) == text


def budget_checks():
    """The proxy's descriptor budget against the two crowds; gives back the
    most descriptors the program held meanwhile."""
    most = program_descriptors()
    # Begun before the crowds, and still going after them.
    ws = upgrade()
    check(head_of(ws, 10).startswith(b"HTTP/1.1 101 "), "the WebSocket before the crowds was not switched")
    check(echoes(ws, b"before"), "the WebSocket before the crowds does not echo")
    download = app("/drip")
    began = head_of(download, 10)
    check(began.startswith(b"HTTP/1.1 200 "), "the slow download did not begin")
    body = began.split(b"\r\n\r\n", 1)[1]

    # Idle WebSockets: the proxy switches as many as its budget holds; the
    # rest wait in its listener's queue.
    idle = [upgrade() for _ in range(CROWD)]
    switched = answered_within(idle, 6)
    most = max(most, program_descriptors())
    check(BUDGET // PER_CONNECTION // 4 <= len(switched) <= BUDGET // PER_CONNECTION,
          f"{len(switched)} of {CROWD} idle WebSockets switched under a budget of {BUDGET} descriptors")
    print(f"{len(switched)} of {CROWD} idle WebSockets switched, the program at {program_descriptors()} descriptors")
    endpoint_answers("beside the idle WebSockets")
    check(echoes(ws, b"during"), "the WebSocket before the crowds was cut by the idle ones")
    most = max(most, program_descriptors())
    reset(idle)
    check(fetch_within("web.tidewharf.localhost", 20) == (200, "hello\n"), "the page once the WebSockets went")

    # Requests the backend never answers: held as the budget allows (each
    # one held has a sleep in the container), the rest queued.
    held = [app("/hold") for _ in range(CROWD)]
    holding = settled(lambda: len(docker("exec", container, "pidof", "sleep").split()))
    most = max(most, program_descriptors())
    print(f"{holding} of {CROWD} requests never answered held, the program at {program_descriptors()} descriptors")
    check(BUDGET // PER_CONNECTION // 4 <= holding <= BUDGET // PER_CONNECTION,
          f"{holding} of {CROWD} requests never answered held under a budget of {BUDGET} descriptors")
    check(not answered_within(held, 0.5), "a request the backend never answers was answered")
    endpoint_answers("beside the requests never answered")
    most = max(most, program_descriptors())
    # The proxy took them in their order: the first ones are held, those
    # after still queued. These give up (they reset their connections: gone
    # at once once taken), and a request behind them waits until one held
    # exchange ends, its client giving up too.
    reset(held[holding:])
    queued = upgrade()
    check(head_of(queued, 2) == b"", "a request past the budget was answered while every held one was held")
    reset(held[:1])
    check(head_of(queued, 30).startswith(b"HTTP/1.1 101 "), "a request once one held exchange ended")
    check(echoes(queued, b"through"), "the request let through does not echo")
    queued.close()
    reset(held[1:holding])
    check(echoes(ws, b"after"), "the WebSocket before the crowds was cut")
    ws.close()
    docker("exec", container, "touch", "/tmp/drip-release")
    body += received(download, 10, lambda got: len(body) + len(got) >= 100)
    check(body.startswith(b"d") and body == b"d" * len(body), f"the slow download's body {body[:120]!r}")
    check(len(body) == 100, f"the slow download came with {len(body)} of its 100 bytes")
    download.close()
    # The backends of the exchanges that ended.
    docker("exec", container, "sh", "-c", "kill $(pidof sleep) 2>/dev/null; true")
    return most


def settled(count):
    """The count once it has stayed the same for a second (within 20 s)."""
    last = count()
    until = time.monotonic() + 20
    while time.monotonic() < until:
        time.sleep(1)
        now = count()
        if now == last:
            return now
        last = now
    return last


def crowd_checks():
    """400 connections that send nothing and 20 that send a head a byte every
    2 s: the program answers meanwhile and the proxy closes every one within
    its head bound and some slack."""
    port = int(proxy_port)
    silent = [socket.create_connection(("127.0.0.1", port)) for _ in range(400)]
    trickling = [socket.create_connection(("127.0.0.1", port)) for _ in range(20)]
    opened = time.monotonic()
    done = threading.Event()

    def trickle():
        head = b"GET / HTTP/1.1\r\nHost: web.tidewharf.localhost\r\n\r\n"
        open_ones = list(trickling)
        for i in range(len(head)):
            for s in list(open_ones):
                try:
                    s.send(head[i:i + 1])
                except OSError:
                    open_ones.remove(s)
            if not open_ones or done.wait(2):
                return

    trickler = threading.Thread(target=trickle)
    trickler.start()
    try:
        pings = 0
        for _ in range(9):
            pings += endpoint("/_ipc/ping")[0] == 200
            time.sleep(0.5)
        check(pings == 9, f"{pings} of 9 pings of the endpoint answered beside the crowd")
        check(fetch("web.tidewharf.localhost") == (200, "hello\n"), "the page through the proxy beside the crowd")
        status, listed = endpoint("/v1/call/list_container", '{"params":{"all":true},"confirm":false}')
        names = [n for c in json.loads(listed) for n in c.get("Names", [])] if status == 200 else []
        check(container in names, f"list_container beside the crowd: {status} {listed[:300]}")

        # Every one closed by the proxy, none by this side.
        waiting = {s.fileno(): s for s in silent + trickling}
        poller = select.poll()
        for fd in waiting:
            poller.register(fd, select.POLLIN)
        deadline = opened + HEAD_BOUND + SLACK
        while waiting and time.monotonic() < deadline:
            for fd, _ in poller.poll(max(0, int((deadline - time.monotonic()) * 1000))):
                try:
                    closed = waiting[fd].recv(4096) == b""
                except ConnectionResetError:
                    closed = True
                check(closed, "the proxy answered a connection that sent no whole head")
                poller.unregister(fd)
                del waiting[fd]
        check(not waiting, f"{len(waiting)} of 420 connections without a head open after {HEAD_BOUND + SLACK} s")
    finally:
        done.set()
        trickler.join()
        for s in silent + trickling:
            s.close()


driver = open_session(program, driver_url)
try:
    driver.set_script_timeout(30)
    # The endpoint's calls go to the current engine: the test engine.
    connected = invoke_on_channel(driver, "socket_forward", {"client": {"type": "local", "data": {"socketPath": sock}}},
                                  "onEvent", "__connect")
    check(connected == {"ok": None}, f"socket_forward answered {connected}")
    check(answer(driver, "list_local_domains") == [], "a fresh data folder lists no Local Domain")
    created = answer(driver, "create_local_domain", {"hostId": "LOCALHOST", "containerName": container,
                                                      "subdomain": "Web", "containerPort": 80, "protocol": "tcp"})
    check(created["domain"] == "web.tidewharf.localhost" and created["targetState"] == "ready", f"created {created}")
    check(fetch("web.tidewharf.localhost") == (200, "hello\n"), "the container's page through the proxy")
    status = answer(driver, "local_domain_service_get_status")
    check(status == {"setup": "notRequired", "runtime": "listening", "actions": [], "hasRecords": True,
                     "port": int(proxy_port)}, f"status {status}")
    crowd_checks()
    check(fetch("web.tidewharf.localhost") == (200, "hello\n"), "the page through the proxy after the crowd")
    second = answer(driver, "create_local_domain", {"hostId": "LOCALHOST", "containerName": container,
                                                     "subdomain": "App", "containerPort": 81, "protocol": "tcp"})
    check(second["domain"] == "app.tidewharf.localhost" and second["targetState"] == "ready", f"created {second}")
    baseline = program_descriptors()
    most = budget_checks()
    print(f"the program held {baseline} descriptors before the crowds and at most {most} beside them")
    check(most <= baseline + BUDGET + 64, f"the program held {most} descriptors ({baseline} before the crowds)")
    check(most < LIMIT * 3 // 4, f"the program held {most} of its {LIMIT} descriptors")
    check(fetch_within("web.tidewharf.localhost", 20) == (200, "hello\n"), "the page after the crowds")
    logs = [os.path.join(work, "out.log")] + glob.glob(os.path.join(data, "**", "*.log*"), recursive=True)
    shortages = [line for path in logs for line in open(path, errors="replace") if "Too many open files" in line]
    check(not shortages, f"{len(shortages)} lines of the log say 'Too many open files', the first: {shortages[:1]}")
    check(answer(driver, "delete_local_domain", {"id": second["id"]}) is None, "delete answers null")
    check(answer(driver, "delete_local_domain", {"id": created["id"]}) is None, "delete answers null")
    check(answer(driver, "list_local_domains") == [], "the list after the delete")
    check(fetch("web.tidewharf.localhost")[0] is None, "the proxy stopped with its last record")
finally:
    driver.quit()
