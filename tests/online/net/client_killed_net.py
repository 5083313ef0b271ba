#!/usr/bin/env python3
"""Two brimvale-script processes, one device each, press random match in the same second and
meet through a real brimvale-rooms process on a free port of 127.0.0.1. Mid-match B's process is
killed with SIGKILL. A shows the opponent-disconnected line within 1 s of the server noticing
the dropped connection, wins by disconnection once the server's rejoin window has run out (and
not before), and leaves the result screen with its main-menu button.

Each script is fed on the process's standard input as the test goes. Every wait is bounded.

Usage: client_killed_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
import script_devices  # noqa: E402

rooms, game = sys.argv[1:3]
REJOIN_WINDOW = 6
work = tempfile.mkdtemp()
problems = []


def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: expected {want!r}, got {got!r}")


server_log = os.path.join(work, "server.log")
with open(server_log, "w") as log:
    server = subprocess.Popen([rooms, "--host", "127.0.0.1", "--port", "0", "--rejoin-window",
                               str(REJOIN_WINDOW)], stderr=log)


def wait_for_log(text, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until and server.poll() is None:
        with open(server_log) as log:
            for line in log:
                if text in line:
                    return line
        time.sleep(0.05)
    return None


listening = wait_for_log("listening on ws://127.0.0.1:", 15)
if not listening:
    raise SystemExit("FAIL: the server never said where it listens")
address = "ws://127.0.0.1:" + listening.rsplit(":", 1)[1].strip()


class Device(script_devices.Devices):
    """One device in a brimvale-script process of its own."""

    def __init__(self, name):
        super().__init__(game, [address], os.path.join(work, name + ".err"), count=1,
                         seed=len(name) + 3)

    def dump(self, within=60):
        return super().dump(within)["A"]


a, b = Device("Ada"), Device("Bo")
try:
    for d, name in ((a, "Ada"), (b, "Bo")):
        d.send("wait 9", "type " + name, "press PlayerNameSubmitted", "wait 1",
               "press OnlineButtonPressed", "wait 1")
    # Both dumps come back once both devices are in the lobby; then both press in one second.
    a.dump()
    b.dump()
    a.send("press RandomMatchButtonPressed")
    b.send("press RandomMatchButtonPressed")
    for d in (a, b):
        d.send("wait 9")
    da, db = a.dump(), b.dump()
    for w, d in (("A", da), ("B", db)):
        expect(f"{w}'s screen after both searched", d["screenState"], "game")
        expect(f"{w}'s room after both searched", (d["room"] or {}).get("players"), 2)
    if problems:
        raise SystemExit(1)
    creator, other = (a, b) if da["room"]["master"] else (b, a)
    # The creator plays white and moves first; the other plays black.
    creator.send("press WhiteSeedButtonPressed", "press SubmitSeedType")
    other.send("wait 1", "press BlackSeedButtonPressed", "press SubmitSeedType")
    for d in (a, b):
        d.send("wait 2")
    a.dump()
    b.dump()
    # The one still playing is the creator (A or B); the other's process is killed.
    survivor, victim = creator, other
    victim.p.send_signal(signal.SIGKILL)
    victim.p.wait(15)
    if not wait_for_log("dropped from", 15):
        raise SystemExit("FAIL: the server never noticed the dropped connection")
    survivor.send("wait 1")
    told = survivor.dump()
    notices = told.get("boardNotices", [])
    expect("the line within 1 s of the server noticing",
           any(n.startswith("Opponent disconnected") for n in notices), True)
    expect("no result before the window has run out", told["game"]["shown"]["WinUIObject"], False)
    won = told
    for _ in range(4 * REJOIN_WINDOW):
        survivor.send("wait 0.5")
        won = survivor.dump()
        if won["game"] and won["game"]["shown"]["WinUIObject"]:
            break
    expect("the win after the rejoin window", bool(won["game"]) and
           won["game"]["shown"]["WinUIObject"], True)
    expect("the win is counted", won["prefs"].get("matchesWon"), 1.0)
    expect("no line on the result", won.get("boardNotices"), None)
    expect("no watchdog panel on the result", won["opponentPanel"] or won["reconnectPanel"],
           False)
    survivor.send("press MainMenuButtonPressed", "wait 1")
    left = survivor.dump()
    expect("the screen after Main menu", left["screenState"], "menu")
finally:
    for d in (a, b):
        d.close()
    server.send_signal(signal.SIGKILL)
    if problems:
        for name in ("server.log", "Ada.err", "Bo.err"):
            for line in open(os.path.join(work, name), errors="replace"):
                print(f"  {name}: {line.rstrip()}", file=sys.stderr)

for p in problems:
    print(p, file=sys.stderr)
if problems:
    sys.exit(1)
print("a client killed mid-match over the room server passed")
