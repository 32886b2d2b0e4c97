#!/usr/bin/python3
"""Backends for the reverse proxy tests: one mode per behaviour a backend can
show. Listens on 127.0.0.1 at a port the system picks, prints the port on
the first line of its output and serves until killed.

  proxy_backend.py MODE [FILE]

record FILE        appends every request's raw bytes (head and body as sent)
                   to FILE and answers 200 with the decoded body's length
big                answers 200 with a length, 3000000 bytes, keeping the
                   connection
close-delimited    answers 200 without a length, 100000 bytes, then closes
interim            answers 102 Processing, then 200 "done"
ws-echo            WebSocket: answers 101 with a first text frame "hello" in
                   the same write, then echoes every text frame
half-close FILE    answers 101, ends its sending side at once, then appends
                   what the client still sends to FILE
reply-after-eof    answers 101, reads until the client ends its sending side,
                   then sends what it read back reversed and closes
switch-bare        answers 101 without Upgrade, then "raw-after", and closes
slow [FILE]        reads the request's head (appended to FILE when given)
                   and never answers
quiet-stream       answers 200 as an event stream (no length), then nothing
quiet-chunked      answers a chunked 200 with one chunk "tick", then nothing
quiet-upgrade      answers 101, reads until the client ends its sending
                   side, then holds the connection without a word
deaf-upgrade       answers 101, then neither reads nor writes
drip               answers 200 "drip" with its length, the four bytes 0.7 s
                   apart
"""
import base64
import hashlib
import socket
import struct
import sys
import threading
import time

MODE = sys.argv[1]
FILE = sys.argv[2] if len(sys.argv) > 2 else None


def read_head(conn, buf):
    while b"\r\n\r\n" not in buf:
        data = conn.recv(65536)
        if not data:
            return None, buf
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    return head + b"\r\n\r\n", rest


def header(head, name):
    for line in head.split(b"\r\n")[1:]:
        if b":" in line:
            key, value = line.split(b":", 1)
            if key.strip().lower() == name:
                return value.strip()
    return None


def read_exact(conn, buf, n):
    while len(buf) < n:
        data = conn.recv(65536)
        if not data:
            raise EOFError
        buf += data
    return buf[:n], buf[n:]


def read_line(conn, buf):
    while b"\r\n" not in buf:
        data = conn.recv(65536)
        if not data:
            raise EOFError
        buf += data
    line, rest = buf.split(b"\r\n", 1)
    return line + b"\r\n", rest


def read_body(conn, head, buf):
    """The raw body bytes as sent, the decoded length and what follows."""
    if (header(head, b"transfer-encoding") or b"").lower().endswith(b"chunked"):
        raw, size = b"", 0
        while True:
            line, buf = read_line(conn, buf)
            raw += line
            n = int(line.split(b";")[0], 16)
            if n == 0:
                line, buf = read_line(conn, buf)
                raw += line
                return raw, size, buf
            data, buf = read_exact(conn, buf, n + 2)
            raw += data
            size += n
    length = int(header(head, b"content-length") or b"0")
    data, buf = read_exact(conn, buf, length)
    return data, length, buf


def append(data):
    with open(FILE, "ab") as f:
        f.write(data)


def ws_frame(payload, opcode=1):
    if len(payload) < 126:
        return bytes([0x80 | opcode, len(payload)]) + payload
    return bytes([0x80 | opcode, 126]) + struct.pack("!H", len(payload)) + payload


def ws_echo(conn, head, buf):
    key = header(head, b"sec-websocket-key")
    accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n" + ws_frame(b"hello"))
    while True:
        first, buf = read_exact(conn, buf, 2)
        opcode, n = first[0] & 0x0F, first[1] & 0x7F
        if n == 126:
            ext, buf = read_exact(conn, buf, 2)
            n = struct.unpack("!H", ext)[0]
        elif n == 127:
            ext, buf = read_exact(conn, buf, 8)
            n = struct.unpack("!Q", ext)[0]
        mask, buf = read_exact(conn, buf, 4)
        data, buf = read_exact(conn, buf, n)
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        if opcode == 8:
            conn.sendall(ws_frame(payload, 8))
            return
        conn.sendall(ws_frame(payload, opcode))


def serve(conn):
    buf = b""
    try:
        while True:
            head, buf = read_head(conn, buf)
            if head is None:
                return
            if MODE == "record":
                raw, size, buf = read_body(conn, head, buf)
                append(head + raw)
                body = str(size).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
            elif MODE == "big":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n" + b"y" * 3000000)
            elif MODE == "close-delimited":
                conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + b"x" * 100000)
                return
            elif MODE == "interim":
                conn.sendall(b"HTTP/1.1 102 Processing\r\n\r\n")
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone")
            elif MODE == "ws-echo":
                ws_echo(conn, head, buf)
                return
            elif MODE == "half-close":
                conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\n")
                conn.shutdown(socket.SHUT_WR)
                if buf:
                    append(buf)
                while True:
                    data = conn.recv(65536)
                    if not data:
                        return
                    append(data)
            elif MODE == "reply-after-eof":
                conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\n")
                got = buf
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    got += data
                conn.sendall(got[::-1])
                return
            elif MODE == "switch-bare":
                conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\n\r\nraw-after")
                return
            elif MODE == "slow":
                if FILE:
                    append(head)
                time.sleep(60)
                return
            elif MODE == "quiet-stream":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n")
                time.sleep(60)
                return
            elif MODE == "quiet-chunked":
                conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ntick\r\n")
                time.sleep(60)
                return
            elif MODE == "quiet-upgrade":
                conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\n")
                while conn.recv(65536):
                    pass
                time.sleep(60)
                return
            elif MODE == "deaf-upgrade":
                conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\n")
                time.sleep(60)
                return
            elif MODE == "drip":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n")
                for byte in b"drip":
                    time.sleep(0.7)
                    conn.sendall(bytes([byte]))
    except (EOFError, ConnectionError, OSError):
        return
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
