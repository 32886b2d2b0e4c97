#!/usr/bin/python3
"""An independent v4.channel.k8s.io client for the stand-in's exec and
port-forward: ws_client.py URL CA TOKEN CONTROL_PORT CASE, printing what it
saw as one JSON object."""
import json
import socket
import ssl
import sys
import threading
import time
import urllib.request

import websocket

url, ca, token, control_port, case = sys.argv[1:6]
base = url.replace("https://", "wss://")


def connect(path):
    return websocket.create_connection(
        base + path,
        subprotocols=["v4.channel.k8s.io"],
        header=["Authorization: Bearer " + token],
        sslopt={"ca_certs": ca, "cert_reqs": ssl.CERT_REQUIRED},
        timeout=20,
    )


def exec_path(command, tty=False, stdin=True):
    args = "&".join("command=" + urllib.request.quote(c, safe="") for c in command)
    return ("/api/v1/namespaces/default/pods/web/exec?" + args +
            "&stdout=true&stderr=true&stdin=%s&tty=%s" % (str(stdin).lower(), str(tty).lower()))


def collect(ws):
    """Every channel's bytes until the server closes."""
    seen = {}
    while True:
        try:
            frame = ws.recv()
        except websocket.WebSocketConnectionClosedException:
            break
        if not frame:
            break
        if isinstance(frame, str):
            frame = frame.encode()
        seen.setdefault(frame[0], b"")
        seen[frame[0]] += frame[1:]
    return {str(k): v.decode(errors="replace") for k, v in seen.items()}


result = {}
if case == "echo":
    ws = connect(exec_path(["sh", "-c", "read line; echo got $line; echo oops >&2"]))
    ws.send_binary(b"\x00hello\n")
    result = collect(ws)
elif case == "exit":
    ws = connect(exec_path(["sh", "-c", "exit 3"], stdin=False))
    result = collect(ws)
elif case == "resize":
    ws = connect(exec_path(["sh", "-c", "read x; stty size"], tty=True))
    ws.send_binary(b"\x04" + json.dumps({"Width": 100, "Height": 40}).encode())
    ws.send_binary(b"\x00go\n")
    result = collect(ws)
elif case == "forward":
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)

    def serve():
        conn, _ = listener.accept()
        data = conn.recv(100)
        conn.sendall(b"pong:" + data)
        conn.close()

    threading.Thread(target=serve, daemon=True).start()
    request = urllib.request.Request(
        "http://127.0.0.1:%s/forward" % control_port, method="POST",
        data=json.dumps({"namespace": "default", "pod": "web", "port": 8080,
                         "localPort": listener.getsockname()[1]}).encode())
    urllib.request.urlopen(request).read()
    ws = connect("/api/v1/namespaces/default/pods/web/portforward?ports=8080")
    headers = [ws.recv(), ws.recv()]
    ws.send_binary(b"\x00ping")
    reply = ws.recv()
    ws.close()
    result = {"headers": [list(h) for h in headers], "reply": list(reply)}
elif case == "missing":
    ws = connect(exec_path(["no-such-shell"], tty=True))
    result = collect(ws)
elif case in ("forward-end", "forward-refused"):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    if case == "forward-end":
        def answer_once():
            conn, _ = listener.accept()
            conn.sendall(b"bye")
            conn.close()
        threading.Thread(target=answer_once, daemon=True).start()
    else:
        listener.close()
    request = urllib.request.Request(
        "http://127.0.0.1:%s/forward" % control_port, method="POST",
        data=json.dumps({"namespace": "default", "pod": "web", "port": 8080,
                         "localPort": port}).encode())
    urllib.request.urlopen(request).read()
    ws = connect("/api/v1/namespaces/default/pods/web/portforward?ports=8080")
    # Nothing is sent: the server alone ends the session. The port's two
    # bytes come as a message of their own, however soon the pod answers.
    first = ws.recv()
    result = collect(ws)
    result["first"] = list(first)
    # The server's side ends just after its close frame.
    for _ in range(40):
        stats = json.loads(urllib.request.urlopen("http://127.0.0.1:%s/stats" % control_port).read())
        if stats["openChannelSessions"] == 0:
            break
        time.sleep(0.05)
    result["stats"] = stats
print(json.dumps(result))
