#!/usr/bin/env python3
"""Reads the dumps of random-match.script played by two devices through a room service, and
says what they do not show: both devices in one room with the colours they chose, the same
board after each move, and, once B has left, A's win and A's statistics.

Usage: random_match_check.py DUMPS (exit status 1 and a line a problem when one is missing)
"""

import json
import sys


def board(d):
    return " ".join("".join(f"{c['type'][0]}{c['height']}" if c else ".." for c in column)
                    for column in d["board"] or [])


def problems(path):
    dumps = [json.loads(line) for line in open(path)]
    found = []

    def expect(what, got, want):
        if got != want:
            found.append(f"{what}: expected {want!r}, got {got!r}")

    expect("dumps", len(dumps), 3)
    if len(dumps) != 3:
        return found
    chosen, moved, left = dumps
    a, b = chosen["A"], chosen["B"]
    expect("A's screen after the colours", a["screenState"], "game")
    expect("B's screen after the colours", b["screenState"], "game")
    expect("B's room", b["room"].get("name"), a["room"].get("name"))
    expect("players in A's room", a["room"].get("players"), 2)
    expect("A's colour", a["game"]["playerSeedType"], "white")
    expect("B's colour", b["game"]["playerSeedType"], "black")
    expect("A's state after the colours", a["game"]["gameState"], "playerPlaying")
    expect("B's state after the colours", b["game"]["gameState"], "enemyPlaying")
    expect("B's board at the start", board(b), board(a))
    a, b = moved["A"], moved["B"]
    expect("A's board after a move each", board(a),
           "b1w1..w1b1w1 ..b1w1b1w1b1 b1w1b2w1b1w1 w2b1w1b1w1b1 b1w1b1w1b1w1 w1b1w1b1w1b1")
    expect("B's board after a move each", board(b), board(a))
    expect("A's state after a move each", a["game"]["gameState"], "playerPlaying")
    a, b = left["A"], left["B"]
    expect("B's screen after leaving", b["screenState"], "menu")
    expect("A's win panel", a["game"]["shown"]["WinUIObject"], True)
    expect("A's matches played", a["prefs"].get("matchesPlayed"), 1)
    expect("A's matches won", a["prefs"].get("matchesWon"), 1)
    expect("B's matches won", b["prefs"].get("matchesWon", 0), 0)
    return found


if __name__ == "__main__":
    found = problems(sys.argv[1])
    for p in found:
        print(p, file=sys.stderr)
    sys.exit(1 if found else 0)
