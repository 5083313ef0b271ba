#!/usr/bin/env python3
"""A rolling restart of a room service under live matches: real brimvale-rooms nodes sharing a
real redis-server on 127.0.0.1, and MATCHES private matches played by brimvale-script devices
(each match's host on one node, its guest entering by the next). While every match goes on
making moves, RESTARTED of the nodes are restarted one after the other: SIGTERM, the node hands
its live rooms over to the others and stops by itself, and it is started again on its port
before the next one goes. Then every match makes a few more moves.

What must hold: every restarted node stopped by itself (exit status 0, "drained: no rooms
left") well inside its drain timeout, having handed its rooms over; no match was lost (both
devices stay on the game screen all along, no notice, nothing counted); and both devices of
each match end with the same board, the one the moves made from the test's own copy of the
rules give, so that no move was lost or made twice on the way. The reconnect indicator may
show for a moment; the devices' dumps say how often it did.

  rolling_restart_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT MATCHES NODES RESTARTED

CI runs a short version (3 matches, 2 nodes, one restarted); the whole one (50 matches, three
nodes, all three restarted) takes a few minutes and is the ctest labelled long. Every wait is
bounded; every process is stopped at the end.
"""

import os
import random
import signal
import sys
import threading
import time

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
from cluster import Cluster, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
import script_devices  # noqa: E402

DEVICES_PER_PROGRAM = 26  # brimvale-script's devices are the letters A to Z
DRAIN_TIMEOUT = 60        # a node that has not stopped by then kept a room it should have moved
MOVES_AFTER = 2           # rounds of moves once every restart is done

rooms, game = sys.argv[1:3]
matches, node_count, restarted = (int(a) for a in sys.argv[3:6])
problems = []
lock = threading.Lock()


def expect(what, got, want):
    if got != want:
        with lock:
            problems.append(f"{what}: expected {want!r}, got {got!r}")


# --- the rules, as the test's own copy: enough to choose legal moves and to foresee the board ---

def board_of(d):
    """A device's board as {(x, y): (colour, height)}; None when it shows none."""
    columns = d.get("board")
    if not columns:
        return None
    return {(x, y): (c["type"], c["height"]) for x, column in enumerate(columns)
            for y, c in enumerate(column) if c}


def square(x, y):
    return "black" if (x + y) % 2 == 0 else "white"


def dominant(board, x, y):
    colour, _ = board[(x, y)]
    for line in ([(i, y) for i in range(6)], [(x, j) for j in range(6)]):
        own = max((board[p][1] for p in line if p in board and board[p][0] == colour), default=0)
        other = max((board[p][1] for p in line if p in board and board[p][0] != colour),
                    default=0)
        if own < other:
            return False
    return True


def moves(board, colour):
    """Every legal move of `colour`: (from, to)."""
    out = []
    for (x, y), (c, h) in sorted(board.items()):
        if c != colour or not dominant(board, x, y):
            continue
        for tx in range(6):
            for ty in range(6):
                if (tx, ty) == (x, y):
                    continue
                t = board.get((tx, ty))
                if (t and t == (c, h) and h <= 5) or (not t and h >= 2 and square(tx, ty) == c):
                    out.append(((x, y), (tx, ty)))
    return out


def after(board, move):
    (x, y), to = move
    colour, h = board[(x, y)]
    b = dict(board)
    if to in b:  # hands one piece over
        b[to] = (colour, b[to][1] + 1)
        if h > 1:
            b[(x, y)] = (colour, h - 1)
        else:
            del b[(x, y)]
    else:  # the whole seed moves
        b[to] = (colour, h)
        del b[(x, y)]
    return b


# --- the matches ---

class Match:
    def __init__(self, index, host, guest):
        self.index, self.host, self.guest = index, host, guest
        self.model = None    # the board the moves made so far give
        self.moves = 0
        self.ended = False   # by the rules, on both devices alike
        self.indicator = 0   # dumps in which a device showed the reconnect indicator
        self.name = f"match {index + 1} ({host}{guest})"


class Program:
    """One brimvale-script with the devices of up to 13 matches."""

    def __init__(self, cluster, first, count, seed):
        self.matches = []
        servers = []
        for k in range(count):
            i = first + k
            host, guest = chr(ord("A") + 2 * k), chr(ord("A") + 2 * k + 1)
            self.matches.append(Match(i, host, guest))
            servers += [cluster.address(i % node_count), cluster.address((i + 1) % node_count)]
        self.err = os.path.join(cluster.work, f"script-{seed}.log")
        self.devices = script_devices.Devices(game, servers, self.err, count=2 * count,
                                              seed=seed)
        self.rng = random.Random(seed)
        self.thread = None

    def send(self, *lines):
        self.devices.send(*lines)

    def start_matches(self):
        """Names, the lobby, each host's private match and its guest's join, colours. Each step
        waits for what it needs to show (bounded), since a loaded machine takes its time."""
        send = self.send
        hosts = "".join(m.host for m in self.matches)
        guests = "".join(m.guest for m in self.matches)
        send("wait 9")
        for m in self.matches:
            for w, name in ((m.host, "Host"), (m.guest, "Guest")):
                send(f"@{w} type {name}{m.index + 1}", f"@{w} press PlayerNameSubmitted")
        send("wait 1")
        for m in self.matches:
            send(f"@{m.host} press OnlineButtonPressed", f"@{m.guest} press OnlineButtonPressed")
        send("wait 1")
        for m in self.matches:
            send(f"@{m.host} press PrivateMatchButtonPressed",
                 f"@{m.host} press HostMatchButtonPressed")
        hosted = self.devices.dump_until(lambda s: (s.get("room") or {}).get("name"), 30, hosts)
        for m in self.matches:
            code = hosted[m.host]["room"].get("name")
            send(f"@{m.guest} press PrivateMatchButtonPressed",
                 f"@{m.guest} press JoinMatchButtonPressed", f"@{m.guest} type {code}",
                 f"@{m.guest} press StartJoinMatchButtonPressed")
        self.devices.dump_until(lambda s: s["lobby"].get("startButton", {}).get("interactable"),
                                30, hosts)
        for m in self.matches:
            send(f"@{m.host} press StartHostedMatchButtonPressed")
        self.devices.dump_until(lambda s: "WhiteSeedButtonPressed" in s.get("buttons", []), 30,
                                hosts + guests)
        for m in self.matches:
            send(f"@{m.host} press WhiteSeedButtonPressed", f"@{m.host} press SubmitSeedType")
        send("wait 1")
        for m in self.matches:
            send(f"@{m.guest} press BlackSeedButtonPressed", f"@{m.guest} press SubmitSeedType")
        d = self.devices.dump_until(
            lambda s: (s.get("game") or {}).get("gameState") in ("playerPlaying", "enemyPlaying"), 30,
            hosts + guests)
        for m in self.matches:
            for w in (m.host, m.guest):
                expect(f"{m.name}: {w}'s screen at the start", d[w]["screenState"], "game")
                expect(f"{m.name}: {w}'s room at the start", d[w]["room"].get("players"), 2)
            m.model = board_of(d[m.host])
            expect(f"{m.name}: the boards at the start", board_of(d[m.guest]), m.model)
        return d

    def check(self, d, when):
        """What must hold in every dump: both devices in their match, no notice."""
        for m in self.matches:
            for w in (m.host, m.guest):
                s = d[w]
                if s["screenState"] != "game" or s.get("notice"):
                    expect(f"{m.name}: {w}'s screen {when}", (s["screenState"], s.get("notice")),
                           ("game", None))
                    m.ended = True
                if s.get("connection") or s["reconnectPanel"]:
                    m.indicator += 1

    def round(self, d):
        """One move in every match whose two devices agree on the board and whose turn it is."""
        for m in self.matches:
            if m.ended:
                continue
            host, guest = d[m.host], d[m.guest]
            states = (host["game"]["gameState"], guest["game"]["gameState"])
            if set(states) <= {"win", "gameOver"} and states[0] != states[1]:
                # Decided by the rules, alike on both devices.
                m.ended = True
                continue
            if board_of(host) != m.model or board_of(guest) != m.model:
                continue  # a move still on its way
            if states == ("playerPlaying", "enemyPlaying"):
                mover, colour = m.host, "white"
            elif states == ("enemyPlaying", "playerPlaying"):
                mover, colour = m.guest, "black"
            else:
                continue
            legal = moves(m.model, colour)
            if not legal:
                continue
            (x, y), (tx, ty) = self.rng.choice(legal)
            # A seed to merge with, or the highlight cell of an empty point.
            target = "seed" if (tx, ty) in m.model else "cell"
            self.send(f"@{mover} seed {x} {y}", "wait 0.3", f"@{mover} {target} {tx} {ty}")
            m.model = after(m.model, ((x, y), (tx, ty)))
            m.moves += 1
        self.send("wait 3")

    def play(self, restarts_done):
        """Rounds of moves until the restarts are done, and MOVES_AFTER rounds more."""
        try:
            self.check(self.start_matches(), "at the start")
            after_rounds = 0
            until = time.monotonic() + 900
            while after_rounds < MOVES_AFTER and time.monotonic() < until:
                if restarts_done.is_set():
                    after_rounds += 1
                d = self.devices.dump()
                self.check(d, "during the restarts")
                self.round(d)
            # Settled: every board where the moves put it.
            d = self.devices.dump_until(
                lambda s: s.get("connection") is None and not s["reconnectPanel"], 20)
            self.send("wait 3")
            d = self.devices.dump()
            self.check(d, "at the end")
            for m in self.matches:
                for w in (m.host, m.guest):
                    expect(f"{m.name}: {w}'s board at the end ({m.moves} moves)",
                           board_of(d[w]), m.model)
                    expect(f"{m.name}: {w}'s room at the end", d[w]["room"].get("players"), 2)
                    if not m.ended:
                        expect(f"{m.name}: {w}'s matches played",
                               d[w]["prefs"].get("matchesPlayed", 0), 0)
                expect(f"{m.name}: made moves after the restarts", m.moves >= 2, True)
        except Exception as e:  # noqa: BLE001 - a thread's failure is the test's
            expect("a program of devices", repr(e), None)
        finally:
            self.devices.close()
        text = open(self.err, errors="replace").read()
        expect(f"brimvale-script's errors ({os.path.basename(self.err)})", text, "")


def restart(cluster, i):
    """SIGTERM to node i, its drain waited for, and the node started again on its port."""
    node = cluster.nodes[i]
    node.signal(signal.SIGTERM)
    stopped = wait_for(lambda: not node.alive(), DRAIN_TIMEOUT + 10, 0.1)
    expect(f"node {i + 1} stopped by itself", stopped, True)
    if not stopped:
        node.stop()
    text = node.log_text()
    expect(f"node {i + 1}'s exit status", node.p.wait(10), 0)
    expect(f"node {i + 1} drained, not timed out", "drained: no rooms left" in text, True)
    cluster.start_node(i, cluster.ports[i])


def main():
    # Every device comes from 127.0.0.1, one address group: the seats held for its guests on
    # their way to their hosts' nodes would otherwise stop at two at a time.
    cluster = Cluster(rooms, node_count, ["--node-expiry", "3", "--drain-timeout",
                                          str(DRAIN_TIMEOUT), "--max-reservations-per-address",
                                          "1000"])
    programs = []
    try:
        for first in range(0, matches, DEVICES_PER_PROGRAM // 2):
            count = min(DEVICES_PER_PROGRAM // 2, matches - first)
            programs.append(Program(cluster, first, count, seed=len(programs) + 1))
        done = threading.Event()
        for p in programs:
            p.thread = threading.Thread(target=p.play, args=(done,))
            p.thread.start()
        # Every match under way first: past its start and its first rounds of moves.
        wait_for(lambda: all(m.moves >= 1 or m.ended for p in programs for m in p.matches), 120,
                 0.5)
        started = time.monotonic()
        for i in range(restarted):
            restart(cluster, i)
        print(f"{restarted} of {node_count} nodes restarted in {time.monotonic() - started:.1f} s "
              f"under {matches} matches", flush=True)
        done.set()
        for p in programs:
            p.thread.join(900)
        taken = sum(open(os.path.join(cluster.work, n), errors="replace").read()
                    .count("taken over from another node")
                    for n in os.listdir(cluster.work) if n.startswith("node-"))
        print(f"rooms handed over: {taken} taken over; reconnect indicator shown in "
              f"{sum(m.indicator for p in programs for m in p.matches)} device dumps; moves "
              f"made: {sum(m.moves for p in programs for m in p.matches)}", flush=True)
        # Each match's room is on its host's node: those on a restarted node moved at least
        # once.
        moved = sum(1 for i in range(matches) if i % node_count < restarted)
        expect("rooms taken over by another node", taken >= moved, True)
    finally:
        if problems:
            print(cluster.logs()[-20000:])
        cluster.stop(keep=bool(problems))
    if problems:
        for line in problems:
            print("FAIL:", line)
        raise SystemExit(1)
    print("ok")


main()
