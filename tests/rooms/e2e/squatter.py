#!/usr/bin/env python3
"""Another program on a room server's port, for the window's check of what answers there: it
listens on 127.0.0.1 (port 0: one the system picks), prints "listening on PORT", and serves every
connection on a thread of its own as MODE says:

  silent     accepts, reads, and never says a word
  http       answers any request as a web server would
  stranger   a WebSocket service whose answer to hello is a welcome that names no game
  otherver   this game's welcome, of another message-format version
  perfect    this game's welcome, word for word (run as another user, it stands in for the
             service as a hostile local user would)

It serves until it is killed.

Usage: squatter.py MODE [PORT]
"""

import base64
import hashlib
import json
import socket
import sys
import threading

MODE = sys.argv[1]
PORT = int(sys.argv[2]) if len(sys.argv) > 2 else 0
WELCOMES = {
    "stranger": {"t": "welcome", "v": 1, "rejoin": 30},
    "otherver": {"t": "welcome", "v": 2, "rejoin": 30, "service": "brimvale"},
    "perfect": {"t": "welcome", "v": 1, "rejoin": 30, "service": "brimvale"},
}


def frame(text):
    data = text.encode()
    head = bytes([0x81, len(data)]) if len(data) < 126 else bytes([0x81, 126]) + len(data).to_bytes(2, "big")
    return head + data


def serve(conn):
    with conn:
        conn.settimeout(30)
        try:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            if MODE == "silent":
                while conn.recv(4096):
                    pass
                return
            if MODE == "http":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello")
                return
            key = ""
            for line in request.decode(errors="replace").split("\r\n"):
                if line.lower().startswith("sec-websocket-key:"):
                    key = line.split(":", 1)[1].strip()
            accept = base64.b64encode(hashlib.sha1(
                (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
            conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          f"Connection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n").encode())
            # The first frame the client sends is its hello; whatever it is, the welcome follows.
            if conn.recv(4096):
                conn.sendall(frame(json.dumps(WELCOMES[MODE])))
            while conn.recv(4096):
                pass
        except OSError:
            pass


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", PORT))
    listener.listen(16)
    print(f"listening on {listener.getsockname()[1]}", flush=True)
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
