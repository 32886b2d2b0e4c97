"""Makes a Local Domain for a container of the test engine from the desktop
program's test page, fetches the container's page through the proxy, reads
the service status, holds a crowd of connections on the proxy that send no
head (while the program answers its endpoint, the proxy and its engine, and
closes them all in time), deletes the domain and sees the proxy stop.

Usage: local_domain_test.py <program> <driver URL> <container> <proxy port> <data folder> <engine socket>
"""

import http.client
import json
import os
import select
import socket
import sys
import threading
import time

from driven_page import answer, check, invoke_on_channel, open_session

program, driver_url, container, proxy_port, data, sock = sys.argv[1:7]

# How long the proxy waits for a head, and the slack allowed beyond it.
HEAD_BOUND = 10
SLACK = 15


def request(port, method, path, headers, body=None):
    """The status and body of one request on a connection of its own, or None
    and the error."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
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


def endpoint(path, body=None):
    """A call on the program's endpoint (ipc.json)."""
    with open(os.path.join(data, "ipc.json")) as f:
        ipc = json.load(f)
    headers = {"Authorization": "Bearer " + ipc["token"], "Content-Type": "application/json"}
    return request(ipc["port"], "GET" if body is None else "POST", path, headers, body)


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
    check(answer(driver, "delete_local_domain", {"id": created["id"]}) is None, "delete answers null")
    check(answer(driver, "list_local_domains") == [], "the list after the delete")
    check(fetch("web.tidewharf.localhost")[0] is None, "the proxy stopped with its last record")
finally:
    driver.quit()
