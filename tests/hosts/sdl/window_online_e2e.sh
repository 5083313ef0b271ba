#!/usr/bin/env bash
# Two real windows on one machine find each other by a hosted code, driven from outside the game
# with xdotool under an X server (xvfb-run) that keeps its screen in DIR/Xvfb_screen0. Window A
# is started first on a free port of 127.0.0.1, which nothing serves, so A starts brimvale-rooms
# there in the background; window B, given the same address, uses that server. A enters a name,
# goes online and hosts a private match; B enters a name and joins by typing the code A shows;
# A starts the match and both windows must reach the colour choice. Each game keeps its state in
# a file (--state): the test reads where buttons are drawn and the code A shows from there.
# Closing both windows must end both games with status 0.
#
# Usage: window_online_e2e.sh BRIMVALE SCREEN_DIR ARTIFACT_DIR
set -euo pipefail
game=$1
screen_dir=$2
artifacts=$3
tools="$(dirname "$0")/window_tools.py"
screen="$screen_dir/Xvfb_screen0"
work=$(mktemp -d)
pid_a=""
pid_b=""
# The games' data folder, where the background server keeps its log.
export XDG_DATA_HOME="$work/data"
server_log() { find "$XDG_DATA_HOME" -name brimvale-rooms.log 2>/dev/null | head -1; }
cleanup() {
  for p in $pid_a $pid_b; do
    if kill -0 "$p" 2>/dev/null; then kill "$p"; fi
  done
  # The server a window started outlives it; this test stops it.
  local log server
  log=$(server_log)
  server=$([ -n "$log" ] && sed -n 's/.*Z process \([0-9]*\);.*/\1/p' "$log" | head -1)
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for w in a b; do
    [ -f "$work/$w.log" ] && sed "s/^/  game $w: /" "$work/$w.log" >&2
    [ -f "$work/$w.state" ] && echo "  state $w: $(cat "$work/$w.state")" >&2
  done
  exit 1
}
mkdir -p "$artifacts"

# A port of 127.0.0.1 that nothing listens on now.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address="ws://127.0.0.1:$port"

# Reads the state file of window W: "target OP" prints the centre of the topmost shown target
# bound to OP, "code" the code the hosting lobby shows, "screen" the menu screen.
query() {  # W WHAT [OP]
  python3 - "$work/$1.state" "$2" "${3:-}" <<'PY'
import json, sys
try:
    state = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
what, op = sys.argv[2], sys.argv[3]
if what == "target":
    found = [t for t in state["targets"] if t["operation"] == op]
    if not found:
        sys.exit(1)
    print(found[-1]["x"], found[-1]["y"])
elif what == "code":
    lobby = state["online"]["lobby"]
    code = lobby.get("matchCode") or ""
    if not code or lobby.get("hostCode") != code:
        sys.exit(1)
    print(code)
elif what == "screen":
    print(state["screenState"])
PY
}
# Waits (up to a minute, however slow the machine) until query W ... answers; prints the answer.
wait_for() {  # W WHAT [OP]
  local pid
  [ "$1" = a ] && pid=$pid_a || pid=$pid_b
  for _ in $(seq 300); do
    if query "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "game $1 ended while waiting for $2 ${3:-}"
    sleep 0.2
  done
  fail "game $1 never showed $2 ${3:-}"
}
declare -A wid
launch() {  # W NAME_FOR_PREFS X_OF_WINDOW
  local others
  others=$(xdotool search --onlyvisible --name '^Brimvale$' 2>/dev/null | sort || true)
  # In a sanitizer build, leak checking stays off for the window process: the system's X, D-Bus
  # and driver libraries keep allocations to the end that it would report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy \
    "$game" --prefs "$work/$1.json" --seed 7 --room-server "$address" --state "$work/$1.state" \
    2>"$work/$1.log" &
  if [ "$1" = a ]; then pid_a=$!; else pid_b=$!; fi
  local w=""
  for _ in $(seq 100); do
    w=$(comm -13 <(echo "$others") <(xdotool search --onlyvisible --name '^Brimvale$' 2>/dev/null | sort) | head -1)
    [ -n "$w" ] && break
    sleep 0.2
  done
  [ -n "$w" ] || fail "no window for game $1"
  wid[$1]=$w
  xdotool windowmove --sync "$w" "$3" 0 || true
}
click() {  # W "x y" in frame pixels (the window shows the frame one to one)
  read -r cx cy <<<"$2"
  xdotool mousemove --window "${wid[$1]}" "$cx" "$cy" click 1
}
press() {  # W OP: waits for the target, then clicks it
  local at
  at=$(wait_for "$1" target "$2")
  click "$1" "$at"
}
type_text() {  # W TEXT
  xdotool windowfocus --sync "${wid[$1]}"
  xdotool type --delay 60 "$2"
}
to_lobby() {  # W NAME
  wait_for "$1" target PlayerNameSubmitted >/dev/null
  type_text "$1" "$2"
  press "$1" PlayerNameSubmitted
  press "$1" OnlineButtonPressed
  press "$1" PrivateMatchButtonPressed
}
save() {  # W PNG
  eval "$(xdotool getwindowgeometry --shell "${wid[$1]}")"  # X Y WIDTH HEIGHT
  python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$2"
}

launch a Ada 0
to_lobby a Ada
press a HostMatchButtonPressed
code=$(wait_for a code)
echo "window A hosts $code"
grep -q "brimvale-rooms in the background for $address" "$work/a.log" ||
  fail "window A did not say it started a server for $address"

launch b Bo 540
to_lobby b Bo
press b JoinMatchButtonPressed
wait_for b target StartJoinMatchButtonPressed >/dev/null
type_text b "$code"
press b StartJoinMatchButtonPressed
# A may start once B is in its room.
press a StartHostedMatchButtonPressed
for w in a b; do
  wait_for "$w" target WhiteSeedButtonPressed >/dev/null
  save "$w" "$artifacts/window-online-colour-$w.png"
done
if grep -q "in the background for" "$work/b.log"; then fail "window B started a server too"; fi
echo "both windows show the colour choice"

for w in a b; do python3 "$tools" close "${wid[$w]}"; done
for w in a b; do
  [ "$w" = a ] && p=$pid_a || p=$pid_b
  timeout 10 tail --pid="$p" -f /dev/null || fail "game $w did not end after its window was closed"
  status=0
  wait "$p" || status=$?
  [ "$status" = 0 ] || fail "game $w ended with status $status"
done
pid_a=""
pid_b=""
echo "online window test passed"
