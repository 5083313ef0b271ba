#!/usr/bin/env python3
"""Reads the dumps of watch-match.script, played by three devices through a room service, and
says what they do not show: C watching the room of A and B from the second move on with no
seat, the players told "1 watching", C's board the players' board after every move, what C
sends refused by the service and unseen by the players, and nobody watching once C is back.

Usage: watch_check.py DUMPS (exit status 1 and a line a problem when one is missing)
"""

import json
import sys


def rows(columns):
    """A dump's board (columns x = 0..5 of y = 0..5) in the rules' notation, top row first."""
    return [" ".join("." if columns[x][y] is None else
                     f"{columns[x][y]['type'][0]}{columns[x][y]['height']}" for x in range(6))
            for y in range(5, -1, -1)]


def problems(path):
    dumps = [json.loads(line) for line in open(path)]
    found = []

    def expect(what, got, want):
        if got != want:
            found.append(f"{what}: expected {want!r}, got {got!r}")

    expect("dumps", len(dumps), 6)
    if len(dumps) != 6:
        return found
    *watched, back = dumps
    for k, d in enumerate(watched):
        a, b, c = d["A"], d["B"], d["C"]
        what = f"dump {k + 1}"
        expect(f"{what}: C's screen", c["screenState"], "watch")
        room = c.get("room") or {}
        expect(f"{what}: C in the room with no seat", (room.get("name"), room.get("actor"),
                                                        room.get("watching")),
               ("ada4884", 0, True))
        for p in (a, b):
            expect(f"{what}: the players' count of watchers", (p["room"] or {}).get("watchers"), 1)
            expect(f"{what}: the players' line", p.get("watcherLine"), "1 watching")
        w = c.get("watch") or {}
        expect(f"{what}: C's names", w.get("names"), "Ada (white) against Bo (black)")
        if a["board"] is None or b["board"] is None:
            found.append(f"{what}: a player has no board")
            continue
        expect(f"{what}: the players' boards agree", rows(a["board"]), rows(b["board"]))
        expect(f"{what}: C's board is the players' board", w.get("board"), rows(a["board"]))
        for p, name in ((a, "A"), (b, "B")):
            refused = [l for l in p["log"] if "Refused" in l]
            expect(f"{what}: what {name} was sent from C", refused, [])
    # C came in after two moves and saw the position of that moment.
    expect("moves C saw on coming in", watched[0]["C"].get("watch", {}).get("moves"), 2)
    turns = [d["C"].get("watch", {}).get("turn", "") for d in watched]
    expect("whose turn C is shown", [t.split(",")[0] for t in turns],
           ["Ada (white) to move", "Bo (black) to move", "Ada (white) to move",
            "Ada (white) to move", "Bo (black) to move"])
    if not all(t.endswith(" s left") for t in turns):
        found.append(f"the turn lines lack the countdown: {turns}")
    expect("C's refusals", watched[3]["C"]["log"],
           ["Refused by the room service (code 7): a watcher cannot send events",
            "Refused by the room service (code 7): a watcher cannot send remote calls"])
    expect("the board after C's forged move", watched[3]["C"]["watch"]["board"],
           watched[2]["C"]["watch"]["board"])
    expect("C back on the online screen", back["C"]["screenState"], "online")
    for name in ("A", "B"):
        expect(f"{name}'s watchers once C is back", (back[name]["room"] or {}).get("watchers"), None)
        expect(f"{name}'s line once C is back", back[name].get("watcherLine"), None)
    return found


if __name__ == "__main__":
    found = problems(sys.argv[1])
    for p in found:
        print(p, file=sys.stderr)
    sys.exit(1 if found else 0)
