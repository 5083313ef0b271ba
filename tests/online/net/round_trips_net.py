#!/usr/bin/env python3
"""Round trips counted on hosts made of network namespaces: a server host (a redis-server and two
brimvale-rooms nodes sharing it) and a client host, joined by one link that delays every packet
the same in each direction (TCP's handshakes too), so that each message between a client and a
node takes one one-way delay. The link is a pair of TUN devices, one in each host, with this
script's relay between them holding each packet for the delay: the kernel of these machines has
no queueing disciplines, so netem cannot be had here.

  pairing  pair_timer, the game's own network client: a searcher ready on node 2 asks for a
           random room, which a host waits in on node 1; the time until both have the start
           event, through the redirect.
  turn     brimvale-script, two devices on node 1 in a random match: from the touch that starts
           a move on one device until the other device's turn begins, four times.

Each is timed with no delay and with the delay (the median of the pairings, the quickest of two
matches for each handover); the difference over the delay is the count of one-way delays (what a client and its frames take besides cancels out, and so does the move's
animation, the same move in both runs). With --check the counts must stay within their bounds
plus a margin: pairing 8, the turn 2.

Needs root (namespaces, TUN devices). Exits 77 (skipped) when namespaces cannot be made here.
Everything it makes is removed at the end.

Usage: round_trips_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT PAIR_TIMER [--delay MS] [--check]
"""

import argparse
import fcntl
import heapq
import os
import select
import struct
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
import script_devices  # noqa: E402

PAIRING_BOUND, TURN_BOUND, MARGIN = 8, 2, 0.75
SERVER, CLIENT = "10.27.0.1", "10.27.0.2"


def relay(a, b):
    """Moves packets between the TUN devices `a` and `b`, each held for the delay last read on
    standard input ("MS" lines); ends when standard input closes."""
    wait_ms = 0.0
    due = []  # (time, order, to, packet)
    order = 0
    while True:
        timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
        ready, _, _ = select.select([a, b, sys.stdin], [], [], timeout)
        now = time.monotonic()
        for fd in ready:
            if fd is sys.stdin:
                line = sys.stdin.readline()
                if not line:
                    return
                wait_ms = float(line)
                continue
            packet = os.read(fd, 65536)
            order += 1
            heapq.heappush(due, (now + wait_ms / 1000, order, b if fd == a else a, packet))
        while due and due[0][0] <= time.monotonic():
            _, _, to, packet = heapq.heappop(due)
            os.write(to, packet)


if len(sys.argv) == 4 and sys.argv[1] == "--relay":
    relay(int(sys.argv[2]), int(sys.argv[3]))
    sys.exit(0)

ap = argparse.ArgumentParser()
ap.add_argument("rooms")
ap.add_argument("game")
ap.add_argument("pair_timer")
ap.add_argument("--delay", type=float, default=100, help="one-way delay in ms (default 100)")
ap.add_argument("--pairings", type=int, default=5)
ap.add_argument("--check", action="store_true")
args = ap.parse_args()

tag = f"bvrt{os.getpid()}"
work = tempfile.mkdtemp(prefix="bv-round-trips.")
procs = []


def sh(*cmd, check=True):
    return subprocess.run(cmd, check=check, capture_output=True, text=True)


def on(host, *cmd):
    return ["ip", "netns", "exec", f"{tag}-{host}", *cmd]


def cleanup():
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait(10)
    for h in ("srv", "cli"):
        sh("ip", "netns", "del", f"{tag}-{h}", check=False)
    shutil.rmtree(work, ignore_errors=True)


link = None  # the relay between the hosts' TUN devices


def delay(ms):
    link.stdin.write(f"{ms}\n")
    link.stdin.flush()


def tun(name):
    """A TUN device made here (the fd stays attached when the device moves to a host)."""
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, 0x400454CA, struct.pack("16sH", name.encode(), 0x0001 | 0x1000))  # TUN, NO_PI
    return fd


def start(name, cmd, ready, seconds=15):
    log = os.path.join(work, name + ".log")
    with open(log, "w") as out:
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    procs.append(p)
    until = time.monotonic() + seconds
    while time.monotonic() < until and p.poll() is None:
        if ready in open(log, errors="replace").read():
            return p
        time.sleep(0.05)
    raise SystemExit(f"FAIL: {name} never said {ready!r}:\n" + open(log).read())


def setup():
    if sh("ip", "netns", "add", f"{tag}-srv", check=False).returncode != 0:
        print("skipped: network namespaces cannot be made here")
        sys.exit(77)
    global link
    sh("ip", "netns", "add", f"{tag}-cli")
    fds = []
    for h, dev, addr in (("srv", f"{tag}-s", SERVER), ("cli", f"{tag}-c", CLIENT)):
        fds.append(tun(dev))
        sh("ip", "link", "set", dev, "netns", f"{tag}-{h}")
        sh(*on(h, "ip", "addr", "add", f"{addr}/24", "dev", dev))
        sh(*on(h, "ip", "link", "set", dev, "up"))
        sh(*on(h, "ip", "link", "set", "lo", "up"))
    link = subprocess.Popen([sys.executable, __file__, "--relay", str(fds[0]), str(fds[1])],
                            pass_fds=fds, stdin=subprocess.PIPE, text=True)
    procs.append(link)
    for fd in fds:
        os.close(fd)
    start("redis", on("srv", "redis-server", "--bind", "127.0.0.1", "--port", "6379", "--dir",
                      work, "--save", "", "--appendonly", "no"), "Ready to accept connections")
    for i, port in enumerate((7351, 7352), 1):
        start(f"node-{i}", on("srv", args.rooms, "--host", "0.0.0.0", "--port", str(port),
                              "--redis", "redis://127.0.0.1:6379", "--node-address",
                              f"ws://{SERVER}:{port}"), f"serves ws://{SERVER}:{port}")
    # Each node lists the other once it has read the directory again.
    time.sleep(4)


def pairing():
    r = subprocess.run(on("cli", args.pair_timer, f"ws://{SERVER}:7352", f"ws://{SERVER}:7351",
                          str(args.pairings)), capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise SystemExit("FAIL: pair_timer: " + r.stderr)
    times = []
    for line in r.stdout.splitlines():
        if "(redirected)" not in line:
            raise SystemExit("FAIL: a pairing was not redirected: " + line)
        times.append(float(line.split()[1]))
    return statistics.median(times)


class Match(script_devices.Devices):
    """Two devices of brimvale-script on node 1, in the client host, polled frame by frame."""

    def __init__(self, name):
        self.err = open(os.path.join(work, name + ".err"), "w")
        self.p = subprocess.Popen(on("cli", args.game, "--devices", "2", "--seed", "1",
                                     "--room-server", f"ws://{SERVER}:7351"),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                  text=True, bufsize=1)
        procs.append(self.p)

    def poll_until(self, what, done, seconds=30):
        """Runs frame by frame until done(dump) holds; the time it held, by this clock."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.send("frames 1")
            d = self.dump()
            if done(d):
                return time.monotonic()
        raise SystemExit(f"FAIL: {what} not within {seconds} s")


def state(d, w):
    return d[w]["game"]["gameState"]


# One device's seed touches, then the other's, from the scripts' match: merges of equal length.
MOVES = [("A", "1 0", "3 0"), ("B", "0 2", "0 4"), ("A", "5 0", "5 2"), ("B", "4 4", "4 2")]


def turns(name):
    m = Match(name)
    try:
        m.send("wait 9", "type Ada", "press PlayerNameSubmitted", "@B type Bo",
               "@B press PlayerNameSubmitted", "wait 1", "press OnlineButtonPressed",
               "@B press OnlineButtonPressed", "wait 1", "press RandomMatchButtonPressed")
        # A's search finds nothing and A opens a room, where B's search finds it.
        m.poll_until("A's own room", lambda d: (d["A"].get("room") or {}).get("players") == 1)
        m.send("@B press RandomMatchButtonPressed")
        m.poll_until("the match's start",
                     lambda d: d["A"]["screenState"] == "game" and d["B"]["screenState"] == "game")
        m.send("wait 2", "press WhiteSeedButtonPressed", "press SubmitSeedType", "wait 1",
               "@B press BlackSeedButtonPressed", "@B press SubmitSeedType")
        m.poll_until("the first turn", lambda d: state(d, "A") == "playerPlaying" and
                     state(d, "B") == "enemyPlaying")
        took = []
        for mover, first, second in MOVES:
            other = "B" if mover == "A" else "A"
            at = "" if mover == "A" else "@B "
            m.send(f"{at}seed {first}", "wait 1")
            m.dump()
            start = time.monotonic()
            m.send(f"{at}seed {second}")
            end = m.poll_until(f"{other}'s turn", lambda d: state(d, other) == "playerPlaying")
            took.append((end - start) * 1000)
            # The mover passes its turn on the other's report, later: both settled first.
            m.poll_until(f"{mover}'s turn over", lambda d: state(d, mover) == "enemyPlaying")
        return took
    finally:
        m.close()


try:
    setup()
    results = {}
    for ms in (0, args.delay):
        delay(ms)
        # Each handover's quickest of two matches: a busy machine only ever adds time.
        runs = [turns(f"turns-{ms}-{k}") for k in range(2)]
        results[ms] = {"pairing": pairing(), "turns": [min(t) for t in zip(*runs)]}
    base, slow = results[0], results[args.delay]
    pairing_count = (slow["pairing"] - base["pairing"]) / args.delay
    turn_counts = [(s - b) / args.delay for s, b in zip(slow["turns"], base["turns"])]
    print(f"one-way delay {args.delay:g} ms")
    print(f"pairing through a redirect: {base['pairing']:.0f} ms without delay, "
          f"{slow['pairing']:.0f} ms with it: {pairing_count:.1f} one-way delays")
    print("turn passed: " + ", ".join(
        f"{b:.0f} -> {s:.0f} ms ({c:.1f})"
        for b, s, c in zip(base["turns"], slow["turns"], turn_counts)) +
        f": at most {max(turn_counts):.1f} one-way delays")
    problems = []
    if args.check:
        if pairing_count > PAIRING_BOUND + MARGIN:
            problems.append(f"pairing took {pairing_count:.1f} one-way delays, over "
                            f"{PAIRING_BOUND} + {MARGIN}")
        if max(turn_counts) > TURN_BOUND + MARGIN:
            problems.append(f"the turn took {max(turn_counts):.1f} one-way delays, over "
                            f"{TURN_BOUND} + {MARGIN}")
    for p in problems:
        print("FAIL: " + p, file=sys.stderr)
    sys.exit(1 if problems else 0)
finally:
    cleanup()
