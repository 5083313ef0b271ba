#!/usr/bin/env python3
"""A real brimvale-rooms node behind Debian's haproxy (send-proxy-v2) and nginx (X-Forwarded-For),
both trusted with --trusted-proxy, and raw clients from several loopback addresses: every
per-address limit counts each player's own address, not the proxy's, a client that writes its
own X-Forwarded-For is still counted as itself, and a peer that is no trusted proxy cannot name
an address with a PROXY header.

Everything runs on free ports of 127.0.0.1 (clients from 127.0.0.2 and up) in a scratch folder,
and is stopped and removed at the end. Exits 77 (skipped) without haproxy or nginx.

Usage: proxies_net.py BRIMVALE_ROOMS
"""

import base64
import os
import shutil
import socket
import sys
import tempfile

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "online", "cluster"))
from cluster import GAME_VERSION, Client, Failure, Process, free_port, wait_for  # noqa: E402

HAPROXY = shutil.which("haproxy") or "/usr/sbin/haproxy"
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
PER_ADDRESS = 2  # the node's --max-connections-per-address


class From(Client):
    """A client of the message format that connects from a given loopback address, with extra
    request headers."""

    def __init__(self, port, source, headers=""):
        self.headers = headers
        super().__init__(f"ws://127.0.0.1:{port}", seconds=5, source=source)

    def connect(self, address):
        self.close()
        port = int(address.rsplit(":", 1)[1])
        self.address = address
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=self.seconds,
                                             source_address=(self.source, 0))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\n{self.headers}"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self._read()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise Failure(f"no upgrade: {head[:60]!r}")
        self.send({"t": "hello", "v": 1, "game": GAME_VERSION})
        self.expect("welcome")


def served(port, source, headers=""):
    """A greeted client, or None when the node (or the proxy for it) closed the connection."""
    try:
        return From(port, source, headers)
    except (Failure, OSError):
        return None


def main():
    rooms = sys.argv[1]
    for program in (HAPROXY, NGINX):
        if not os.access(program, os.X_OK):
            print(f"skipped: {program} is missing (scripts/setup installs it)")
            return 77
    scratch = tempfile.mkdtemp(prefix="bv-proxies-25-")
    started, problems = [], []

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: expected {want!r}, got {got!r}")

    try:
        node_port = free_port()
        node = Process("node", [rooms, "--host", "127.0.0.1", "--port", str(node_port),
                                "--trusted-proxy", "127.0.0.1/32",
                                "--max-connections-per-address", str(PER_ADDRESS)],
                       os.path.join(scratch, "node.log"))
        started.append(node)
        if not node.wait_line("listening on"):
            raise Failure("the node did not start")

        haproxy_port = free_port()
        with open(os.path.join(scratch, "haproxy.cfg"), "w") as f:
            f.write("defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n"
                    "  timeout server 60s\n"
                    f"frontend rooms\n  bind 127.0.0.1:{haproxy_port}\n  default_backend node\n"
                    f"backend node\n  server n1 127.0.0.1:{node_port} send-proxy-v2\n")
        haproxy = Process("haproxy", [HAPROXY, "-db", "-f", os.path.join(scratch, "haproxy.cfg")],
                          os.path.join(scratch, "haproxy.log"))
        started.append(haproxy)

        nginx_port = free_port()
        prefix = os.path.join(scratch, "nginx")
        os.makedirs(prefix)
        temp = "".join(f"  {k}_temp_path {prefix}/{k};\n"
                       for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(prefix, "nginx.conf"), "w") as f:
            f.write(f"pid {prefix}/nginx.pid;\nerror_log {prefix}/error.log;\n"
                    "events {}\nhttp {\n  access_log off;\n" + temp +
                    f"  server {{\n    listen 127.0.0.1:{nginx_port};\n    location / {{\n"
                    f"      proxy_pass http://127.0.0.1:{node_port};\n"
                    "      proxy_http_version 1.1;\n"
                    "      proxy_set_header Upgrade $http_upgrade;\n"
                    "      proxy_set_header Connection upgrade;\n"
                    "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
                    "    }\n  }\n}\n")
        nginx = Process("nginx", [NGINX, "-p", prefix, "-c", os.path.join(prefix, "nginx.conf"),
                                  "-g", "daemon off;"], os.path.join(scratch, "nginx.log"))
        started.append(nginx)

        def listening(port):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                return False
        for name, port in (("haproxy", haproxy_port), ("nginx", nginx_port)):
            if not wait_for(lambda: listening(port), 15):
                raise Failure(f"{name} did not listen")

        for name, port, first in (("haproxy", haproxy_port, 2), ("nginx", nginx_port, 20)):
            # Players on their own addresses, more of them than one address may have: all in.
            crowd = [served(port, f"127.0.0.{first + i}") for i in range(PER_ADDRESS + 2)]
            expect(f"{name}: players from {PER_ADDRESS + 2} addresses served",
                   sum(c is not None for c in crowd), PER_ADDRESS + 2)
            # One address over its limit: the limit sees it, not the proxy.
            same = [served(port, f"127.0.0.{first + 10}") for _ in range(PER_ADDRESS + 1)]
            expect(f"{name}: connections from one address served",
                   sum(c is not None for c in same), PER_ADDRESS)
            for c in crowd + same:
                if c:
                    c.close()
        for client in ("127.0.0.2", "127.0.0.20"):
            if not node.wait_line(f"client {client} via 127.0.0.1:", 5):
                problems.append(f"expected the node's log to name {client} behind its proxy")

        # A client that writes its own X-Forwarded-For behind nginx is counted as itself.
        liars = [served(nginx_port, "127.0.0.40", "X-Forwarded-For: 198.51.100.1\r\n")
                 for _ in range(PER_ADDRESS + 1)]
        expect("liars behind nginx served", sum(c is not None for c in liars), PER_ADDRESS)
        if "198.51.100.1 via" in node.log_text():
            problems.append("a client's own X-Forwarded-For was taken as its address")

        # A peer that is no trusted proxy cannot name an address.
        with socket.create_connection(("127.0.0.1", node_port), timeout=5,
                                      source_address=("127.0.0.50", 0)) as s:
            s.sendall(b"PROXY TCP4 203.0.113.9 127.0.0.1 5555 7350\r\n")
            try:
                expect("an untrusted PROXY header: the connection", s.recv(100), b"")
            except OSError as e:
                problems.append(f"an untrusted PROXY header: expected a close, got {e}")
        if not node.wait_line("a PROXY header from a peer that is no trusted proxy", 5):
            problems.append("expected the untrusted PROXY header refused in the log")
    except Failure as e:
        problems.append(str(e))
    finally:
        for p in reversed(started):
            p.stop()
        if problems:
            for p in started:
                print(f"--- {p.name} log (end) ---\n{p.log_text()[-3000:]}")
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print("behind haproxy and nginx, every limit counted each player's own address")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
