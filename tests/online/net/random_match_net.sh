#!/usr/bin/env bash
# Two devices of brimvale-script play random-match.script through a real brimvale-rooms process
# on a free port of 127.0.0.1. The dumps must show both devices in one room with the colours they
# chose, the same board after each move, and, once B has left, A's win and A's statistics.
#
# Usage: random_match_net.sh BRIMVALE_ROOMS BRIMVALE_SCRIPT
set -euo pipefail
rooms=$1
game=$2
here=$(dirname "$0")
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill "$server"; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/server.log" ] && sed 's/^/  server: /' "$work/server.log" >&2
  [ -f "$work/script.err" ] && sed 's/^/  script: /' "$work/script.err" >&2
  exit 1
}
command -v python3 >/dev/null || fail "python3 is needed to read the dumps"

# The log exists before the server starts, so that the first look at it cannot race the
# server's own redirection.
: >"$work/server.log"
"$rooms" --host 127.0.0.1 --port 0 2>"$work/server.log" &
server=$!
port=""
for _ in $(seq 150); do  # up to 15 s for the server to listen
  port=$(sed -n 's|.*listening on ws://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the server ended before it listened"
  sleep 0.1
done
[ -n "$port" ] || fail "the server never said where it listens"

timeout 300 "$game" --devices 2 --room-server "ws://127.0.0.1:$port" "$here/random-match.script" \
  >"$work/dumps.txt" 2>"$work/script.err" || fail "brimvale-script ended with status $?"
[ -s "$work/script.err" ] && fail "brimvale-script wrote errors"

python3 - "$work/dumps.txt" <<'PY' || fail "the dumps do not tell one finished match"
import json, sys

dumps = [json.loads(line) for line in open(sys.argv[1])]
problems = []
def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: expected {want!r}, got {got!r}")

def board(d):
    return " ".join("".join(f"{c['type'][0]}{c['height']}" if c else ".." for c in column)
                    for column in d["board"] or [])

expect("dumps", len(dumps), 3)
if len(dumps) == 3:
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
    expect("A's board after a move each",  board(a),
           "b1w1..w1b1w1 ..b1w1b1w1b1 b1w1b2w1b1w1 w2b1w1b1w1b1 b1w1b1w1b1w1 w1b1w1b1w1b1")
    expect("B's board after a move each", board(b), board(a))
    expect("A's state after a move each", a["game"]["gameState"], "playerPlaying")
    a, b = left["A"], left["B"]
    expect("B's screen after leaving", b["screenState"], "menu")
    expect("A's win panel", a["game"]["shown"]["WinUIObject"], True)
    expect("A's matches played", a["prefs"].get("matchesPlayed"), 1)
    expect("A's matches won", a["prefs"].get("matchesWon"), 1)
    expect("B's matches won", b["prefs"].get("matchesWon", 0), 0)
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "random match over the room server passed"
