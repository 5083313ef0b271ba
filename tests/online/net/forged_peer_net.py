#!/usr/bin/env python3
"""A tampered device against an honest one, through a real brimvale-rooms process: two devices
of brimvale-script meet at random on a server of their own (one pair a server, so that the
pairs run side by side and never meet each other), and in A's turn B sends one forged message:
a turn passing with no move, a restart nobody asked for, an absence the server does not show, a
turn limit A's clock does not show, or a selection or move at 1e30, -1, 6, NaN or as a string.

Each time A's turn, board and statistics stay as they were, no panel covers A's board, the
refusal is in A's log, and A's next move lands on both boards. Run on the sanitizer build, the
devices' standard error must hold no sanitizer report.

Usage: forged_peer_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT
"""

import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time

rooms, game = sys.argv[1:3]
work = tempfile.mkdtemp()

# (what, B's command, the start of A's log line: "Refused" for a broken rule held against B,
# "Dropped" for a report dropped without holding it against anybody, None when the message
# may not leave B at all: a value that is not a number has no form on the wire)
CASES = [
    ("turn passing with no move", "@B raise 11", "Refused"),
    ("restart nobody asked for", "@B raise 42", "Refused"),
    ("absence the server does not show", "@B raise 50", "Dropped"),
    ("turn limit at once", "@B raise 52", "Refused"),
    ("selection at 1e30", "@B forge RPC_OnSelectSeed 1e30 1e30", "Refused"),
    ("selection at -1", "@B forge RPC_OnSelectSeed -1 0", "Refused"),
    ("selection at 6", "@B forge RPC_OnSelectSeed 6 0", "Refused"),
    ("selection at NaN", "@B forge RPC_OnSelectSeed nan 0", None),
    ("selection as a string", '@B forge RPC_OnSelectSeed "1 0"', "Refused"),
    ("move to 1e30", "@B forge RPC_TranslateSeedBetweenPoint 1e30 1e30", "Refused"),
]

INTO_A_MATCH = [
    "wait 9", "type Ada", "press PlayerNameSubmitted", "@B type Bo",
    "@B press PlayerNameSubmitted", "wait 1", "press OnlineButtonPressed",
    "@B press OnlineButtonPressed", "wait 1", "press RandomMatchButtonPressed", "wait 7",
    "@B press RandomMatchButtonPressed", "wait 4", "press WhiteSeedButtonPressed",
    "press SubmitSeedType", "wait 1", "@B press BlackSeedButtonPressed", "@B press SubmitSeedType",
    "wait 2", "dump",
]


def start_server(log_path):
    log = open(log_path, "w")
    p = subprocess.Popen([rooms, "--host", "127.0.0.1", "--port", "0"], stderr=log)
    until = time.monotonic() + 30
    while time.monotonic() < until and p.poll() is None:
        with open(log_path) as f:
            for line in f:
                if "listening on ws://127.0.0.1:" in line:
                    return p, int(line.rsplit(":", 1)[1])
        time.sleep(0.1)
    p.kill()
    raise RuntimeError("the server never said where it listens")


def board(d):
    return " ".join("".join(f"{c['type'][0]}{c['height']}" if c else ".." for c in column)
                    for column in d["board"] or [])


def run(index, case):
    what, forgery, line = case
    problems = []
    server, port = start_server(os.path.join(work, f"server{index}.log"))
    err_path = os.path.join(work, f"script{index}.err")
    try:
        script = "\n".join(INTO_A_MATCH + [forgery, "wait 4", "dump",
                                           "seed 1 0", "wait 0.5", "seed 3 0", "wait 4", "dump"])
        with open(err_path, "w") as err:
            out = subprocess.run(
                [game, "--devices", "2", "--room-server", f"ws://127.0.0.1:{port}"],
                input=script + "\n", stdout=subprocess.PIPE, stderr=err, text=True, timeout=240)
        dumps = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
        if len(dumps) != 3:
            return [f"{what}: expected 3 dumps, got {len(dumps)}"]
        before, after, moved = dumps

        def expect(name, got, want):
            if got != want:
                problems.append(f"{what}: {name}: expected {want!r}, got {got!r}")

        expect("A in a match before", before["A"]["screenState"], "game")
        expect("A on turn before", before["A"]["game"]["gameState"], "playerPlaying")
        a = after["A"]
        expect("A's turn", a["game"]["gameState"], "playerPlaying")
        expect("A's board", board(a), board(before["A"]))
        expect("A's touches", a["game"]["canInteractWithSeed"], True)
        expect("A's reconnect panel", a["reconnectPanel"], False)
        expect("A's opponent panel", a["opponentPanel"], False)
        if line is not None:
            expect(f"A's log has a line \"{line} from player 2\"",
                   any(l.startswith(f"{line} from player 2") for l in a["log"]), True)
        expect("A's next move on A's board", board(moved["A"]) != board(before["A"]), True)
        expect("A's next move on B's board", board(moved["B"]), board(moved["A"]))
        expect("B's turn after A's move", moved["B"]["game"]["gameState"], "playerPlaying")
        expect("A's matches played", moved["A"]["prefs"].get("matchesPlayed", 0), 0)
        with open(err_path) as err:
            reports = [l for l in err if "runtime error" in l or "Sanitizer" in l]
        expect("sanitizer reports", reports, [])
    except (subprocess.TimeoutExpired, RuntimeError, json.JSONDecodeError) as e:
        problems.append(f"{what}: {e}")
    finally:
        server.kill()
        server.wait()
    return problems


with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
    results = list(pool.map(run, range(len(CASES)), CASES))
problems = [p for r in results for p in r]
for p in problems:
    print("FAIL:", p)
if problems:
    print("logs in", work)
    sys.exit(1)
print(f"ok: {len(CASES)} forged messages refused through a real server, A played on each time")
