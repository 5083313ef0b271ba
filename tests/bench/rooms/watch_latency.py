#!/usr/bin/env python3
"""How late a watcher sees a move, against the other player, through a real brimvale-rooms on
127.0.0.1: a host, a guest and a watcher in one room; the host sends 500 events one after the
other, each to the others, and every one is timed from its send to its arrival at the guest and
at the watcher. A figure, not a test: nothing is asserted.

Usage: watch_latency.py BRIMVALE_ROOMS [EVENTS]
"""

import base64
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

rooms = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 500


class Client:
    """The least WebSocket client: text frames, masked, one message a frame."""

    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port))
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                        f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.s.recv(4096)
        self.buf = self.buf.split(b"\r\n\r\n", 1)[1]

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        n = len(data)
        head += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n)
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def recv(self):
        while True:
            if len(self.buf) >= 2:
                n = self.buf[1] & 0x7F
                at = 2
                if n == 126:
                    n, at = struct.unpack(">H", self.buf[2:4])[0], 4
                elif n == 127:
                    n, at = struct.unpack(">Q", self.buf[2:10])[0], 10
                if len(self.buf) >= at + n:
                    text = self.buf[at:at + n].decode()
                    self.buf = self.buf[at + n:]
                    return text
            self.buf += self.s.recv(65536)

    def until(self, word):
        while True:
            m = self.recv()
            if word in m:
                return m


log = tempfile.NamedTemporaryFile(mode="w+", delete=False)
server = subprocess.Popen([rooms, "--host", "127.0.0.1", "--port", "0",
                           "--messages-per-second", "100000", "--message-burst", "100000"],
                          stderr=log)
port = None
for _ in range(150):
    log.seek(0)
    for line in log:
        if "listening on ws://127.0.0.1:" in line:
            port = int(line.rsplit(":", 1)[1])
    if port:
        break
    time.sleep(0.1)
try:
    hello = '{"t":"hello","v":1,"game":"1.0.0"}'
    host, guest, watcher = Client(port), Client(port), Client(port)
    for c in (host, guest, watcher):
        c.send(hello)
        c.until("welcome")
    host.send('{"t":"create","name":"watched","options":{"max":2,"open":true,'
              '"visible":false,"props":{},"lobby":[],"watchers":true}}')
    host.until('"joined"')
    guest.send('{"t":"join","name":"watched"}')
    guest.until('"joined"')
    watcher.send('{"t":"watch","name":"watched"}')
    watcher.until('"joined"')
    to_guest, to_watcher = [], []
    for i in range(count):
        sent = time.perf_counter()
        host.send('{"t":"event","code":11,"content":[],"to":"others"}')
        guest.until('"event"')
        to_guest.append(time.perf_counter() - sent)
        watcher.until('"event"')
        to_watcher.append(time.perf_counter() - sent)

    def figures(xs):
        xs = sorted(x * 1000 for x in xs)
        return (f"p50 {statistics.median(xs):.3f} ms, p99 {xs[int(len(xs) * 0.99) - 1]:.3f} ms, "
                f"max {xs[-1]:.3f} ms")

    print(f"{count} moves: to the other player {figures(to_guest)}; "
          f"to the watcher {figures(to_watcher)}")
finally:
    server.kill()
    server.wait()
    os.unlink(log.name)
