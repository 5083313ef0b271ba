#!/usr/bin/env python3
"""Two devices of brimvale-script play a random match through a real brimvale-rooms process on a
free port of 127.0.0.1, and the server gets into trouble mid-match:

  kill  the server is killed with SIGKILL and started again on the same port within the rejoin
        window: both devices show "Reconnecting..." and then the abandoned match's notice, and
        are back in the lobby with neither statistic changed.
  stop  the server is stopped with SIGSTOP for 20 s and continued: both devices reconnect, the
        match resumes, and a move made after it lands on both boards.
  stall-move  as stop, with the server stopped just after a move reached both boards: after
        the rejoins both devices agree whose turn it is, and the match goes on.
  stop-long  the server is stopped for 45 s, as long as its idle timeout and rejoin window
        together: both windows ran out while both players were away, which the server judges
        by the clock when it goes on, and both devices end alike, with the abandoned match's
        notice and back in the lobby with nothing counted.
  gone  the server (which keeps a dropped place 8 s) is killed and never comes back: once the
        rejoin window it told the devices has run out, the match is abandoned, counted for
        neither (an outage is no one's defeat), and both are back in the lobby.

The script is fed to brimvale-script on its standard input as the test goes, so that the test
acts on the server between its commands. Every wait is bounded; nothing may hang.

Usage: server_trouble_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT kill|stop|stall-move|stop-long|gone
"""

import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

rooms, game, scenario = sys.argv[1:4]
work = tempfile.mkdtemp()
problems = []


def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: expected {want!r}, got {got!r}")


flags = ["--rejoin-window", "8"] if scenario == "gone" else []


def start_server(port):
    """A server on 127.0.0.1:port (0: a free one), its output appended to the log."""
    path = os.path.join(work, "server.log")
    start = os.path.getsize(path) if os.path.exists(path) else 0
    with open(path, "a") as log:
        p = subprocess.Popen([rooms, "--host", "127.0.0.1", "--port", str(port)] + flags,
                             stderr=log)
    until = time.monotonic() + 15
    while time.monotonic() < until and p.poll() is None:
        with open(path) as log:
            log.seek(start)
            for line in log:
                if "listening on ws://127.0.0.1:" in line:
                    return p, int(line.rsplit(":", 1)[1])
        time.sleep(0.1)
    raise SystemExit("FAIL: the server never said where it listens")


server, port = start_server(0)
script_err = open(os.path.join(work, "script.err"), "w")
devices = subprocess.Popen(
    [game, "--devices", "2", "--room-server", f"ws://127.0.0.1:{port}"],
    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=script_err, text=True, bufsize=1)


def send(*lines):
    for line in lines:
        devices.stdin.write(line + "\n")
    devices.stdin.flush()


def dump(within=60):
    """Asks for a dump once the commands sent so far have run; the two devices' state."""
    send("dump")
    ready, _, _ = select.select([devices.stdout], [], [], within)
    line = devices.stdout.readline() if ready else ""
    if not line:
        raise SystemExit("FAIL: no dump within %d s" % within)
    return json.loads(line)


def dump_until(done, seconds):
    """Dumps every half second until done(dump) holds for both devices, for `seconds` at most;
    the first dump that shows it, else the last."""
    d = None
    for _ in range(int(seconds * 2)):
        send("wait 0.5")
        d = dump()
        if all(done(d[w]) for w in "AB"):
            break
    return d


def kill_server():
    """Kills the server with SIGKILL mid-match; the devices' state 2 s later, when both must be
    reconnecting."""
    server.send_signal(signal.SIGKILL)
    server.wait(15)
    send("wait 2")
    lost = dump()
    for w in "AB":
        expect(f"{w}'s connection after the kill", lost[w].get("connection"), "reconnecting")
    return lost


def expect_abandoned(what, within, connection=None):
    """Both devices show the abandoned match's notice within `within` s, then are back in the
    lobby, their connection line showing `connection`, with no match under way and neither
    statistic changed."""
    over = dump_until(lambda d: d["screenState"] != "game", within)
    for w in "AB":
        expect(f"{w}'s screen {what}", over[w]["screenState"], "disconnected")
        expect(f"{w}'s notice {what}", over[w].get("notice"), "Match abandoned")
    lobby = dump_until(lambda d: d["screenState"] == "online", 10)
    for w in "AB":
        expect(f"{w}'s screen after the notice", lobby[w]["screenState"], "online")
        expect(f"{w}'s connection in the lobby", lobby[w].get("connection"), connection)
        expect(f"{w}'s match flag in the lobby",
               lobby[w]["network"]["multiplayerMatchStarted"], False)
        expect(f"{w}'s matches played", lobby[w]["prefs"].get("matchesPlayed", 0), 0)
        expect(f"{w}'s matches won", lobby[w]["prefs"].get("matchesWon", 0), 0)


def board(d):
    return " ".join("".join(f"{c['type'][0]}{c['height']}" if c else ".." for c in column)
                    for column in d["board"] or [])


try:
    # Into a random match: A opens the room, B finds it; A plays white and is on turn.
    send("wait 9", "type Ada", "press PlayerNameSubmitted", "@B type Bo",
         "@B press PlayerNameSubmitted", "wait 1", "press OnlineButtonPressed",
         "@B press OnlineButtonPressed", "wait 1", "press RandomMatchButtonPressed", "wait 7",
         "@B press RandomMatchButtonPressed", "wait 4", "press WhiteSeedButtonPressed",
         "press SubmitSeedType", "wait 1", "@B press BlackSeedButtonPressed",
         "@B press SubmitSeedType", "wait 2")
    playing = dump()
    for w in "AB":
        expect(f"{w}'s screen before the trouble", playing[w]["screenState"], "game")
        expect(f"{w}'s room before the trouble", playing[w]["room"].get("players"), 2)
    if problems:
        raise SystemExit(1)

    if scenario == "kill":
        lost = kill_server()
        for w in "AB":
            expect(f"{w}'s reconnect panel after the kill", lost[w]["reconnectPanel"], True)
            expect(f"{w}'s match after the kill", lost[w]["network"]["multiplayerMatchEnded"],
                   False)
        # The new server on the same port knows no room: the match cannot go on.
        server, _ = start_server(port)
        expect_abandoned("once the room is found gone", 20)
    elif scenario == "stop":
        server.send_signal(signal.SIGSTOP)
        send("wait 20")
        frozen = dump()
        for w in "AB":
            expect(f"{w}'s connection while frozen", frozen[w].get("connection"), "reconnecting")
        server.send_signal(signal.SIGCONT)
        back = dump_until(lambda d: d.get("connection") is None and not d["reconnectPanel"], 20)
        for w in "AB":
            expect(f"{w}'s connection after the freeze", back[w].get("connection"), None)
            expect(f"{w}'s reconnect panel after the freeze", back[w]["reconnectPanel"], False)
            expect(f"{w}'s room after the freeze", back[w]["room"].get("players"), 2)
            expect(f"{w}'s match after the freeze", back[w]["network"]["multiplayerMatchEnded"],
                   False)
        expect("A's state after the freeze", back["A"]["game"]["gameState"], "playerPlaying")
        # The match resumes: A's move lands on both boards and the turn passes.
        send("seed 1 0", "wait 0.5", "seed 3 0", "wait 4")
        moved = dump()
        expect("A's board after its move", board(moved["A"]) != board(playing["A"]), True)
        expect("B's board after A's move", board(moved["B"]), board(moved["A"]))
        expect("B's state after A's move", moved["B"]["game"]["gameState"], "playerPlaying")
    elif scenario == "stall-move":
        # A's move has reached both boards when the server freezes: the two reports of its end
        # (event 11) are left for dead connections, and without them each device would wait
        # for the other's for ever.
        send("seed 1 0", "wait 0.5", "seed 3 0", "wait 0.3")
        dump()
        server.send_signal(signal.SIGSTOP)
        send("wait 20")
        frozen = dump()
        for w in "AB":
            expect(f"{w}'s connection while frozen", frozen[w].get("connection"), "reconnecting")
        server.send_signal(signal.SIGCONT)
        dump_until(lambda d: d.get("connection") is None and not d["reconnectPanel"], 20)
        send("wait 2")
        back = dump()
        expect("B's board after the freeze", board(back["B"]), board(back["A"]))
        expect("A's board after the freeze", board(back["A"]) != board(playing["A"]), True)
        expect("A's state after the freeze", back["A"]["game"]["gameState"], "enemyPlaying")
        expect("B's state after the freeze", back["B"]["game"]["gameState"], "playerPlaying")
        # The match goes on: B's answer lands on both boards and the turn comes back to A.
        send("@B seed 0 2", "wait 0.5", "@B seed 0 4", "wait 4")
        moved = dump()
        expect("A's board after B's move", board(moved["A"]), board(moved["B"]))
        expect("B's board after its move", board(moved["B"]) != board(back["B"]), True)
        expect("A's state after B's move", moved["A"]["game"]["gameState"], "playerPlaying")
        expect("B's state after its move", moved["B"]["game"]["gameState"], "enemyPlaying")
    elif scenario == "stop-long":
        # Frozen for 45 s: each device counts to the deadline its slot has on the server (its
        # last word, the idle timeout and the rejoin window: 45 s) and a little past it, so
        # both are still trying when the server goes on; the server finds both windows over,
        # with both players away, and tells both that the room is gone.
        server.send_signal(signal.SIGSTOP)
        send("wait 45")
        frozen = dump()
        for w in "AB":
            expect(f"{w}'s connection while frozen", frozen[w].get("connection"), "reconnecting")
            expect(f"{w}'s screen while frozen", frozen[w]["screenState"], "game")
        server.send_signal(signal.SIGCONT)
        expect_abandoned("once the server goes on", 20)
    elif scenario == "gone":
        lost = kill_server()
        # Counted from the drop: the 8 s window less the 2 s since, and a second past the
        # server's deadline.
        for w in "AB":
            expect(f"{w}'s seconds left to rejoin", 0 < lost[w].get("secondsLeftToRejoin", 0) <= 7,
                   True)
        expect_abandoned("once the window ran out", 20, "offline")
    else:
        raise SystemExit("usage: server_trouble_net.py ROOMS SCRIPT kill|stop|stall-move|stop-long|gone")
finally:
    try:
        devices.stdin.close()
        devices.wait(30)
    except (subprocess.TimeoutExpired, BrokenPipeError):
        devices.kill()
    for sig in (signal.SIGCONT, signal.SIGKILL):
        try:
            server.send_signal(sig)
        except ProcessLookupError:
            pass
    if problems:
        for name in ("server.log", "script.err"):
            for line in open(os.path.join(work, name), errors="replace"):
                print(f"  {name}: {line.rstrip()}", file=sys.stderr)

for p in problems:
    print(p, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"server {scenario} mid-match over the room server passed")
