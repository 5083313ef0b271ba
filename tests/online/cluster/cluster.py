"""A room service of several nodes on this machine, for the tests: a real redis-server and real
brimvale-rooms processes on free ports of 127.0.0.1, each with its log in a scratch folder, and a
raw WebSocket client of the message format that follows the service's redirects as a game client
does.

Every wait is bounded; everything started here is stopped by Cluster.stop().
"""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

GAME_VERSION = "1.0.0"
RANDOM_FILTER = {"random_room": {"i": 1}}
RANDOM_OPTIONS = {"max": 2, "open": True, "visible": True, "props": RANDOM_FILTER,
                  "lobby": ["random_room"]}
HOSTED_OPTIONS = {"max": 2, "open": True, "visible": False, "props": {}, "lobby": []}
WATCHED_OPTIONS = dict(HOSTED_OPTIONS, watchers=True)


class Failure(Exception):
    pass


def free_port():
    """A port nothing listens on now. Another program may take it first: a start on it then
    fails to listen, and Cluster tries another."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(done, seconds, step=0.05):
    """done() every `step` until it is true, for `seconds` at most; its last value."""
    until = time.monotonic() + seconds
    while True:
        value = done()
        if value or time.monotonic() >= until:
            return value
        time.sleep(step)


class Process:
    """A child process with its output in a log file."""

    def __init__(self, name, args, log):
        self.name, self.args, self.log = name, args, log
        with open(log, "a") as out:
            self.p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL)

    def alive(self):
        return self.p.poll() is None

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait_line(self, text, seconds=15):
        return wait_for(lambda: text in self.log_text() or not self.alive(), seconds) and \
            text in self.log_text()

    def signal(self, sig):
        try:
            self.p.send_signal(sig)
        except ProcessLookupError:
            pass

    def stop(self):
        if self.alive():
            self.signal(signal.SIGCONT)
            # At once: SIGTERM would drain a node, which keeps its rooms until they end.
            self.signal(signal.SIGINT)
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                self.p.kill()
        self.p.wait(10)


class Cluster:
    """Redis and `nodes` brimvale-rooms processes. Node i is self.nodes[i]; its address is
    self.address(i)."""

    def __init__(self, rooms, nodes, node_flags=()):
        self.rooms = rooms
        self.node_flags = list(node_flags)
        self.work = tempfile.mkdtemp(prefix="brimvale-cluster-test.")
        self.redis = None
        self.redis_port = 0
        self.nodes = []
        self.ports = []
        try:
            self.start_redis()
            for i in range(nodes):
                self.nodes.append(None)
                self.ports.append(0)
                self.start_node(i)
        except BaseException:
            self.stop(keep=True)
            raise

    def redis_url(self):
        return f"redis://127.0.0.1:{self.redis_port}"

    def address(self, i):
        return f"ws://127.0.0.1:{self.ports[i]}"

    def _start(self, name, make_args, ready, port=0):
        """Starts a process on `port`, or on a free one (up to five tries, in case another
        program takes the port first)."""
        for _ in range(1 if port else 5):
            p_port = port or free_port()
            log = os.path.join(self.work, name + ".log")
            p = Process(name, make_args(p_port), log)
            if p.wait_line(ready):
                return p, p_port
            p.stop()
        raise Failure(f"{name} did not start:\n" + open(log, errors="replace").read()[-3000:])

    def start_redis(self, port=0):
        """Redis on `port` (0: a free one), keeping nothing on disk."""
        folder = os.path.join(self.work, "redis")
        os.makedirs(folder, exist_ok=True)
        self.redis, self.redis_port = self._start(
            "redis", lambda p: ["redis-server", "--bind", "127.0.0.1", "--port", str(p), "--dir",
                                folder, "--save", "", "--appendonly", "no", "--daemonize", "no"],
            "Ready to accept connections", port or self.redis_port)

    def start_node(self, i, port=0):
        self.nodes[i], self.ports[i] = self._start(
            f"node-{i + 1}",
            lambda p: [self.rooms, "--host", "127.0.0.1", "--port", str(p), "--redis",
                       self.redis_url(), "--node-address", f"ws://127.0.0.1:{p}"] +
            self.node_flags,
            # Registered in the directory, not only listening: ready to be sent clients.
            "serves ws://127.0.0.1:", port)

    def redis_cli(self, *args):
        """A command to Redis; its answer as text, or None when Redis does not answer."""
        try:
            r = subprocess.run(["redis-cli", "-h", "127.0.0.1", "-p", str(self.redis_port)] +
                               list(args), capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return None
        return r.stdout if r.returncode == 0 else None

    def node_key(self, i):
        """The liveness key node i renews in Redis (the one that holds its address)."""
        for key in (self.redis_cli("--scan", "--pattern", "bv:node:*") or "").split():
            if (self.redis_cli("GET", key) or "").strip() == self.address(i):
                return key
        return None

    def logs(self):
        out = []
        for name in sorted(os.listdir(self.work)):
            if name.endswith(".log"):
                for line in open(os.path.join(self.work, name), errors="replace"):
                    out.append(f"  {name}: {line.rstrip()}")
        return "\n".join(out)

    def stop(self, keep=False):
        for p in self.nodes + [self.redis]:
            if p:
                p.stop()
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)


class Client:
    """A raw client of the message format, from `source` (an address of the loopback range)
    when given. It follows a redirect as the game's client does: to the named node, hello, then
    the join with the reservation (or the rejoin with its token), keeping the connection that
    sent it open until that join is answered."""

    def __init__(self, address, seconds=10, source=None):
        self.seconds = seconds
        self.source = source
        self.sock = None
        self.aside = None  # the connection that sent the redirect being followed
        self.token = ""
        self.room = None
        self.hops = []  # the addresses of the nodes it was sent to
        self.entry = address
        self.connect(address)

    # --- the wire ---

    def connect(self, address, keep=False):
        if keep:
            self.close_aside()
            self.aside, self.sock = self.sock, None
        self.close()
        host, port = address[len("ws://"):].split(":")
        self.address = address
        try:
            self.sock = socket.create_connection(
                (host, int(port)), timeout=self.seconds,
                source_address=(self.source, 0) if self.source else None)
        except OSError as e:
            raise Failure(f"{address} cannot be reached: {e}") from e
        self.sock.settimeout(self.seconds)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self._read()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise Failure(f"{address} refused the WebSocket handshake: {head[:80]!r}")
        self.send({"t": "hello", "v": 1, "game": GAME_VERSION})
        self.expect("welcome")

    def _read(self):
        try:
            chunk = self.sock.recv(65536)
        except OSError as e:
            raise Failure(f"{self.address}: {e or 'timed out'}") from e
        if not chunk:
            raise Failure(f"{self.address} closed the connection")
        self.buf += chunk

    def send(self, message):
        data = json.dumps(message).encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        else:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self):
        """The next text message as a dict (pings answered, close frames reported)."""
        while True:
            while len(self.buf) < 2:
                self._read()
            op, n = self.buf[0] & 0x0F, self.buf[1] & 0x7F
            at = 2
            if n == 126:
                while len(self.buf) < 4:
                    self._read()
                n, at = struct.unpack(">H", self.buf[2:4])[0], 4
            elif n == 127:
                while len(self.buf) < 10:
                    self._read()
                n, at = struct.unpack(">Q", self.buf[2:10])[0], 10
            while len(self.buf) < at + n:
                self._read()
            payload, self.buf = self.buf[at:at + n], self.buf[at + n:]
            if op == 0x8:
                raise Failure(f"{self.address} closed the connection: {payload[2:]!r}")
            if op == 0x1:
                return json.loads(payload)

    def expect(self, *types):
        """Skips pongs and room traffic until a message of one of `types`; that message."""
        until = time.monotonic() + self.seconds
        while time.monotonic() < until:
            self.sock.settimeout(max(0.1, until - time.monotonic()))
            m = self.receive()
            if m["t"] in types:
                return m
        raise Failure(f"no {'/'.join(types)} from {self.address} within {self.seconds} s")

    def close(self):
        if self.sock:
            try:
                self.sock.close()
            except OSError:
                pass
        self.sock = None

    def close_aside(self):
        if self.aside:
            self.aside.close()
        self.aside = None

    # --- matchmaking, following redirects ---

    def answer(self):
        """The answer to the join just sent: joined or join_failed, after any redirects."""
        for _ in range(4):
            m = self.expect("joined", "join_failed", "redirect")
            if m["t"] != "redirect":
                self.close_aside()
                if m["t"] == "joined":
                    self.room = m["room"]
                    self.token = m["token"]
                return m
            self.hops.append(m["address"])
            self.connect(m["address"], keep=True)
            if m["kind"] == "rejoin":
                self.send({"t": "rejoin", "name": m["room"], "token": self.token})
            elif m["kind"] == "watch":
                self.send({"t": "watch", "name": m["room"]})
            else:
                self.send({"t": "join", "name": m["room"], "reservation": m["reservation"]})
        raise Failure("redirected more than three times")

    def join_random(self):
        self.send({"t": "join_random", "filter": RANDOM_FILTER, "max": 2})
        return self.answer()

    def create(self, name, options):
        self.send({"t": "create", "name": name, "options": options})
        return self.answer()

    def join(self, name):
        self.send({"t": "join", "name": name})
        return self.answer()

    def watch(self, name):
        self.send({"t": "watch", "name": name})
        return self.answer()

    def call(self, view, method, x, y):
        self.send({"t": "call", "view": view, "method": method, "args": [{"v2": [x, y]}]})

    def search(self, rounds=3):
        """What the game does on a random match: a random join, and on no match the
        searcher's own listed room, which joins a waiting room instead when there is one; a
        round that still fails is tried again a moment later, as the game does, `rounds`
        times at most. The last answer; self.rounds counts the rounds it took."""
        for self.rounds in range(1, rounds + 1):
            if self.rounds > 1:
                self.connect(self.entry)  # afresh, where it first came in
            m = self.join_random()
            if m["t"] == "join_failed":
                m = self.create("", RANDOM_OPTIONS)
            if m["t"] == "joined" or m.get("code") == 12:
                return m
            time.sleep(0.5)
        return m

    def event(self, code, text):
        self.send({"t": "event", "code": code, "content": [{"s": text}], "to": "others"})

    def expect_event(self, code):
        while True:
            m = self.expect("event")
            if m["code"] == code:
                return m
