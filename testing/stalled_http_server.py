"""A catalogue server that stalls: every request gets a head announcing a
long body and the body's first bytes, then nothing more, the connection held
open. Prints its port once listening, then "asked <target>" for each request.

Usage: stalled_http_server.py <address>
"""

import socket
import sys
import threading

held = []


def serve(conn):
    request = b""
    while b"\r\n\r\n" not in request:
        piece = conn.recv(65536)
        if not piece:
            return
        request += piece
    target = request.split(b" ", 2)[1].decode("ascii", "replace")
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n{\"templates\":")
    print(f"asked {target}", flush=True)
    held.append(conn)


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((sys.argv[1], 0))
listener.listen()
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
