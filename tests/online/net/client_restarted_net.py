#!/usr/bin/env python3
"""Two brimvale-script processes, each with its own preference file, play a random match through
a real brimvale-rooms process on a free port of 127.0.0.1, and one of them (the victim, black) is
killed with SIGKILL mid-match and started again on the same preference file.

  rejoin  killed twice: once just after sending its own move, while the move still travels on
          its board, and once while on turn. Each time the started game goes straight back into
          the match after the loading screen: both boards agree and so does the turn, the match
          goes on, nothing is counted at the launch, and the seat's secret never appears in
          any output or log.
  stale   killed, and the server is killed and started again (the room is gone) before the
          victim starts again: the victim's match ends as "Match abandoned", counted for
          neither player.
  refused not killed: the server keeps only four entries of a room's replay, and refuses the
          second touch of the victim's move, which the victim's board ran as it sent it. The
          victim takes its seat back as a restarted game would and rebuilds the board from
          the room's replay: both boards agree again, the victim is still on turn, and nothing
          is counted.
  second  a second copy of the victim's game is started on the victim's preference file while
          the victim plays: it opens on the menu, takes up nothing and counts nothing, and the
          mark of the victim's match stays in the file; the victim's match goes on, and the
          victim killed and started again (the second copy still running) goes back into it.
  forged  white, off turn, forges a pick between black's pick and black's move, which both
          boards refuse; black is then killed and started again, and its board rebuilt from
          the room's replay passes over the forged pick as the live boards did: the rebuilt
          board is the live one, and white's.

Each script is fed on the process's standard input as the test goes. Every wait is bounded.

Usage: client_restarted_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT rejoin|stale|refused|second|forged
"""

import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
import script_devices  # noqa: E402

rooms, game, scenario = sys.argv[1:4]
work = tempfile.mkdtemp()
problems = []
outputs = []  # everything the games printed, to look for the secret in


def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: expected {want!r}, got {got!r}")


server_log = os.path.join(work, "server.log")


def start_server(port, extra=()):
    start = os.path.getsize(server_log) if os.path.exists(server_log) else 0
    with open(server_log, "a") as log:
        p = subprocess.Popen([rooms, "--host", "127.0.0.1", "--port", str(port),
                              "--rejoin-window", "30", *extra], stderr=log)
    until = time.monotonic() + 15
    while time.monotonic() < until and p.poll() is None:
        with open(server_log) as log:
            log.seek(start)
            for line in log:
                if "listening on ws://127.0.0.1:" in line:
                    return p, int(line.rsplit(":", 1)[1])
        time.sleep(0.05)
    raise SystemExit("FAIL: the server never said where it listens")


def wait_for_log(text, seconds, after=0):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        with open(server_log) as log:
            log.seek(after)
            if text in log.read():
                return True
        time.sleep(0.05)
    return False


# The board (one entry) and white's first move (two calls) fill all but one.
server, port = start_server(0, ["--max-replay-log", "4"] if scenario == "refused" else [])
address = f"ws://127.0.0.1:{port}"


class Device(script_devices.Devices):
    """One device in a brimvale-script process of its own, on its own preference file; `run`
    counts its starts."""

    def __init__(self, name, run=0):
        self.name = name
        self.prefs = os.path.join(work, name + ".json")
        super().__init__(game, [address], os.path.join(work, f"{name}.{run}.err"), count=1,
                         seed=len(name) + 3 + run, prefs=self.prefs)

    def dump(self, within=60):
        self.send("dump")
        ready, _, _ = select.select([self.p.stdout], [], [], within)
        line = self.p.stdout.readline() if ready else ""
        if not line:
            raise SystemExit(f"FAIL: no dump of {self.name} within {within} s")
        outputs.append(line)
        return json.loads(line)["A"]

    def kill(self):
        self.p.send_signal(signal.SIGKILL)
        self.p.wait(15)


def board(d):
    return " ".join("".join(f"{c['type'][0]}{c['height']}" if c else ".." for c in column)
                    for column in d["board"] or [])


def both(done, seconds):
    """Half a second at a time until done(dump) holds on both devices, for `seconds` at most;
    the last dumps."""
    for _ in range(int(seconds * 2)):
        for d in (white, black):
            d.send("wait 0.5")
        dw, db = white.dump(), black.dump()
        if done(dw) and done(db):
            break
    return dw, db


def restart_black(run):
    """Kills the victim, waits until the server has noticed, and starts it again on the same
    preference file; the new process, past its loading screen."""
    mark = os.path.getsize(server_log)
    black.kill()
    if not wait_for_log("dropped from", 15, mark):
        raise SystemExit("FAIL: the server never noticed the dropped connection")
    again = Device(black.name, run)
    again.send("wait 9")
    return again


white, black = Device("Ada"), Device("Bo")
try:
    for d, name in ((white, "Ada"), (black, "Bo")):
        d.send("wait 9", "type " + name, "press PlayerNameSubmitted", "wait 1",
               "press OnlineButtonPressed", "wait 1")
    white.dump()
    black.dump()
    white.send("press RandomMatchButtonPressed")
    black.send("press RandomMatchButtonPressed")
    for d in (white, black):
        d.send("wait 9")
    dw, db = white.dump(), black.dump()
    if not (dw["room"] or {}).get("master"):
        white, black = black, white
        dw, db = db, dw
    for w, d in (("white", dw), ("black", db)):
        expect(f"{w}'s screen after both searched", d["screenState"], "game")
    if problems:
        raise SystemExit(1)
    # The room's creator plays white and moves first.
    white.send("press WhiteSeedButtonPressed", "press SubmitSeedType")
    black.send("wait 1", "press BlackSeedButtonPressed", "press SubmitSeedType")
    dw, db = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 10)
    expect("white's state at the start", dw["game"]["gameState"], "playerPlaying")
    white.send("seed 1 0", "wait 0.5", "seed 3 0", "wait 3")
    black.send("wait 3.5")
    dw, db = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 5)
    expect("black's state after white's move", db["game"]["gameState"], "playerPlaying")
    expect("black's board after white's move", board(db), board(dw))

    if scenario == "rejoin":
        # Black's merge leaves, and black is killed while it still travels on black's board.
        before = board(db)
        black.send("seed 0 2", "wait 0.5", "seed 0 4", "frames 6")
        black.dump()
        black = restart_black(1)
        white.send("wait 9")
        dw, db = both(lambda d: d["screenState"] == "game" and d.get("connection") is None and
                      not d["opponentPanel"], 15)
        expect("black's screen after the restart", db["screenState"], "game")
        expect("black's colour after the restart", db["game"]["playerSeedType"], "black")
        expect("black's board after the restart", board(db), board(dw))
        expect("black's own move on the board", board(db) != before, True)
        expect("white's state after black's move", dw["game"]["gameState"], "playerPlaying")
        expect("black's state after its move", db["game"]["gameState"], "enemyPlaying")
        expect("no panel on white", dw["opponentPanel"] or dw["reconnectPanel"], False)
        expect("no panel on black", db["opponentPanel"] or db["reconnectPanel"], False)
        expect("black's matches played at the launch", db["prefs"].get("matchesPlayed", 0), 0)
        # The match goes on: white's move reaches the restarted board.
        white.send("seed 5 0", "wait 0.5", "seed 5 2", "wait 3")
        black.send("wait 3.5")
        dw, db = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 5)
        expect("black's board after white's next move", board(db), board(dw))
        expect("black's state after white's next move", db["game"]["gameState"], "playerPlaying")
        # Killed on turn: back on turn, and its move reaches the other board (the seat was
        # taken back with the secret the first rejoin gave).
        black = restart_black(2)
        white.send("wait 9")
        dw, db = both(lambda d: d["screenState"] == "game" and d.get("connection") is None, 15)
        expect("black's board after the second restart", board(db), board(dw))
        expect("black's state after the second restart", db["game"]["gameState"],
               "playerPlaying")
        expect("white's state after the second restart", dw["game"]["gameState"],
               "enemyPlaying")
        black.send("seed 4 4", "wait 0.5", "seed 4 2", "wait 3")
        white.send("wait 3.5")
        dw, db = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 5)
        expect("white's board after black's move", board(dw), board(db))
        expect("white's state after black's move", dw["game"]["gameState"], "playerPlaying")
        expect("black's matches played", db["prefs"].get("matchesPlayed", 0), 0)
        with open(black.prefs) as f:
            token = json.load(f)["values"]["liveOnlineSlot"]["string"].split(" ")[4]
        expect("a seat's secret in the store", len(token) >= 16, True)
        logs = "".join(outputs)
        for name in os.listdir(work):
            if name.endswith(".err") or name == "server.log":
                logs += open(os.path.join(work, name), errors="replace").read()
        expect("the secret in an output or log", token in logs, False)
        # Leaving the match on purpose drops the seat.
        black.send("press MainMenuButtonPressed", "wait 0.5", "press MainMenuConfirmedPressed",
                   "wait 3")
        black.dump()
        with open(black.prefs) as f:
            kept = json.load(f)["values"].get("liveOnlineSlot", {}).get("string", "")
        expect("the seat after leaving", kept, "")
    elif scenario == "stale":
        black.kill()
        server.send_signal(signal.SIGKILL)
        server.wait(15)
        server, _ = start_server(port)
        black = Device(black.name, 1)
        black.send("wait 9")
        db = black.dump()
        for _ in range(20):
            if db["screenState"] == "disconnected":
                break
            black.send("wait 0.5")
            db = black.dump()
        expect("black's screen with its room gone", db["screenState"], "disconnected")
        expect("black's notice", db.get("notice"), "Match abandoned")
        expect("black's matches played", db["prefs"].get("matchesPlayed", 0), 0)
        dw = white.dump()
        for _ in range(40):
            if dw["screenState"] != "game":
                break
            white.send("wait 0.5")
            dw = white.dump()
        expect("white's notice", dw.get("notice"), "Match abandoned")
        expect("white's matches played", dw["prefs"].get("matchesPlayed", 0), 0)
        expect("white's matches won", dw["prefs"].get("matchesWon", 0), 0)
    elif scenario == "refused":
        before = board(db)
        mark = len(outputs)
        black.send("seed 0 2", "wait 0.5", "seed 0 4", "wait 4")
        white.send("wait 4.5")
        dw, db = both(lambda d: d["screenState"] == "game" and d.get("connection") is None and
                      d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 15)
        said = "".join(outputs[mark:])
        expect("black's log of the refused move", "did not take this device's move" in said, True)
        expect("black's board after its refused move", board(db), board(dw))
        expect("the board after the refused move", board(db), before)
        expect("black's state after its refused move", db["game"]["gameState"], "playerPlaying")
        expect("white's state after black's refused move", dw["game"]["gameState"],
               "enemyPlaying")
        for w, d in (("white", dw), ("black", db)):
            expect(f"{w}'s matches played", d["prefs"].get("matchesPlayed", 0), 0)
    elif scenario == "second":
        def marked():
            with open(black.prefs) as f:
                return json.load(f)["values"].get("liveOnlineMatch", {}).get("string", "")
        room = marked()
        expect("the victim's mark of its match", room != "", True)
        second = Device(black.name, 5)
        try:
            second.send("wait 9")
            ds = second.dump()
            expect("the second copy's screen", ds["screenState"], "menu")
            expect("the second copy's matches played", ds["prefs"].get("matchesPlayed", 0), 0)
            expect("the mark after the second copy started", marked(), room)
            black.send("seed 0 2", "wait 0.5", "seed 0 4", "wait 3")
            white.send("wait 3.5")
            dw, db = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 5)
            expect("white's board after black's move", board(dw), board(db))
            expect("white's state after black's move", dw["game"]["gameState"], "playerPlaying")
            black = restart_black(1)
            white.send("wait 9")
            dw, db = both(lambda d: d["screenState"] == "game" and d.get("connection") is None, 15)
            expect("black's screen after its restart", db["screenState"], "game")
            expect("black's board after its restart", board(db), board(dw))
            expect("black's matches played", db["prefs"].get("matchesPlayed", 0), 0)
            ds = second.dump()
            expect("the second copy's screen at the end", ds["screenState"], "menu")
        finally:
            second.close()
    elif scenario == "forged":
        black.send("seed 0 2")
        black.dump()
        time.sleep(0.3)
        white.send("forge RPC_OnSelectSeed 0 3")
        white.dump()
        time.sleep(0.3)
        black.send("wait 0.5", "seed 0 4", "wait 3")
        white.send("wait 3.5")
        dw, db = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 6)
        live = board(db)
        expect("the boards after black's move beside the forged pick", board(dw), live)
        expect("white's state after black's move", dw["game"]["gameState"], "playerPlaying")
        black = restart_black(1)
        white.send("wait 9")
        dw, db = both(lambda d: d["screenState"] == "game" and d.get("connection") is None, 20)
        expect("black's rebuilt board", board(db), live)
        expect("white's board after black's rebuild", board(dw), live)
        expect("black's state after its rebuild", db["game"]["gameState"], "enemyPlaying")
    else:
        raise SystemExit(
            "usage: client_restarted_net.py ROOMS SCRIPT rejoin|stale|refused|second|forged")
finally:
    for d in (white, black):
        d.close()
    server.send_signal(signal.SIGKILL)
    if problems:
        print("files in " + work, file=sys.stderr)
        for name in sorted(os.listdir(work)):
            if name.endswith(".err") or name == "server.log":
                for line in open(os.path.join(work, name), errors="replace"):
                    print(f"  {name}: {line.rstrip()}", file=sys.stderr)

for p in problems:
    print(p, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"a client killed and started again mid-match ({scenario}) passed")
