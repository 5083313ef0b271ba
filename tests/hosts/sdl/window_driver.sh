# Sourced by the window tests: starts real games, each keeping its state in a file (--state),
# and drives their windows with xdotool under the X server the test runs in. Each game names the
# X window it shows in that file; a search by title could find a window SDL has already replaced
# while it set up its renderer. Every xdotool call is checked, and a test that ends in failure
# prints every game's log and last state file.
#
# The games play online through $room_server, a free port of 127.0.0.1: the first game starts
# brimvale-rooms there in the background, which outlives the games; the test stops it at the end.
#
# Expects $game (the brimvale program). Gives $work (a scratch folder), $room_server, server_log,
# launch, query, wait_for, xdo, click, press, type_text, to_online, to_lobby, window_geometry,
# place, close_window and fail.
set -euo pipefail

work=$(mktemp -d)
# The games' data folder, where the background server keeps its log.
export XDG_DATA_HOME="$work/data"
server_log() { find "$XDG_DATA_HOME" -name brimvale-rooms.log 2>/dev/null | head -1; }
room_server="ws://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
declare -A pid=()
# Further arguments for the games launched next.
launch_args=()
declare -A wid=()

dump_games() {
  local w
  for w in "${!pid[@]}"; do
    if [ -f "$work/$w.log" ]; then sed "s/^/  game $w: /" "$work/$w.log" >&2; fi
    if [ -f "$work/$w.state" ]; then echo "  state $w: $(cat "$work/$w.state")" >&2; fi
  done
}
finish() {
  local status=$?
  pkill -P "$watchdog" 2>/dev/null || true
  kill "$watchdog" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then dump_games; fi
  local w
  for w in "${!pid[@]}"; do
    if [ -n "${pid[$w]}" ] && kill -0 "${pid[$w]}" 2>/dev/null; then kill "${pid[$w]}"; fi
  done
  local log server
  log=$(server_log)
  if [ -n "$log" ]; then
    if [ "$status" -ne 0 ]; then sed 's/^/  server: /' "$log" >&2; fi
    server=$(sed -n 's/.*Z process \([0-9]*\);.*/\1/p' "$log" | head -1)
    if [ -n "$server" ] && kill "$server" 2>/dev/null; then
      timeout 10 tail --pid="$server" -f /dev/null || true
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
# ctest ends a test that outruns its time limit with SIGKILL, which prints nothing; the test
# gives up a little before that, through fail, so that the logs are printed. (A signal waits for
# the command in the foreground, and every one of those is bounded.)
{ sleep 230; kill -USR1 $$; } >/dev/null 2>&1 &
watchdog=$!
trap finish EXIT
trap 'fail "still running after 230 s"' USR1
# Inside $(...) this ends only the subshell; the caller's failed assignment then ends the test,
# and the EXIT trap prints the logs.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
xdo() {  # ARGS...: xdotool, which must succeed in time
  timeout 30 xdotool "$@" || fail "xdotool $* failed with status $?"
}

# Reads the state file of game W: "window" prints the X window id, "target OP" the centre of the
# topmost shown target bound to OP, "code" the code the hosting lobby shows, "screen" the menu
# screen ("screen NAME": only once it is NAME), "network FLAG" yes once the matchmaking flag FLAG
# is true, "replay FIELD" a field of the open replay screen, "connection" the trouble the connection line shows (none when there is none). Fails
# while the file (or the answer) is not there yet.
query() {  # W WHAT [OP]
  python3 - "$work/$1.state" "$2" "${3:-}" <<'PY'
import json, sys
try:
    state = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
what, op = sys.argv[2], sys.argv[3]
if what == "window":
    if not state.get("window"):
        sys.exit(1)
    print(state["window"])
elif what == "target":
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
    if op and state["screenState"] != op:
        sys.exit(1)
    print(state["screenState"])
elif what == "network":
    if not state["online"]["network"].get(op):
        sys.exit(1)
    print("yes")
elif what == "replay":
    if "replay" not in state:
        sys.exit(1)
    print(state["replay"][op])
elif what == "connection":
    print(state["online"].get("connection", "none"))
else:
    sys.exit("unknown query " + what)
PY
}
# Waits (up to a minute of the wall clock, however slow the machine) until query W ... answers;
# prints the answer.
wait_for() {  # W WHAT [OP]
  local until=$((SECONDS + 60)) answer again
  while ((SECONDS < until)); do
    if answer=$(query "$@"); then
      # A target is listed where its button is now, also while a screen's list slides in: its
      # place counts once it holds still.
      if [ "$2" != target ]; then
        echo "$answer"
        return 0
      fi
      sleep 0.25
      if again=$(query "$@") && [ "$again" = "$answer" ]; then
        echo "$answer"
        return 0
      fi
      continue
    fi
    kill -0 "${pid[$1]}" 2>/dev/null || fail "game $1 ended while waiting for $2 ${3:-}"
    sleep 0.2
  done
  fail "game $1 never showed $2 ${3:-}"
}

launch() {  # W: starts game W on its own preference and state files, waits for its window
  local w=$1
  # In a sanitizer build, leak checking stays off for the window process: the system's X, D-Bus
  # and driver libraries keep allocations to the end that it would report (the unit tests check
  # ours).
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy \
    "$game" --prefs "$work/$w.json" --seed 7 --state "$work/$w.state" --room-server "$room_server" \
    "${launch_args[@]}" 2>"$work/$w.log" &
  pid[$w]=$!
  local id shown until=$((SECONDS + 20))
  id=$(wait_for "$w" window)
  # Input can only go to a window that is mapped.
  while ((SECONDS < until)); do
    shown=$(xdotool search --onlyvisible --name '^Brimvale$' 2>/dev/null || true)
    if grep -qx "$id" <<<"$shown"; then
      wid[$w]=$id
      return 0
    fi
    sleep 0.2
  done
  fail "game $w's window $id was never shown"
}
# Clicks W's target bound to OP, once it shows.
press() {  # W OP: waits for the target, then clicks it
  local at
  at=$(wait_for "$1" target "$2")
  click "$1" "$at"
}
# From the name entry to the private match screen, as NAME.
to_lobby() {  # W NAME
  wait_for "$1" target PlayerNameSubmitted >/dev/null
  type_text "$1" "$2"
  press "$1" PlayerNameSubmitted
  to_online "$1"
  press "$1" PrivateMatchButtonPressed
}
# Opens the online screen from the main menu. Just after the name entry closes, the menu's list
# is still settling, and the place its state file last gave may be empty by the time the click
# comes: the button is looked up again and clicked again until the online screen shows.
to_online() {  # W
  local at until=$((SECONDS + 30))
  while ((SECONDS < until)); do
    at=$(wait_for "$1" target OnlineButtonPressed)
    click "$1" "$at"
    for _ in 1 2 3 4 5; do
      if query "$1" screen online >/dev/null; then return 0; fi
      sleep 0.2
    done
  done
  fail "game $1 never opened the online screen"
}
window_geometry() {  # W: sets X Y WIDTH HEIGHT of game W's window
  local shell
  shell=$(xdo getwindowgeometry --shell "${wid[$1]}")
  eval "$shell"
}
# Moves game W's window to (X_OF_WINDOW, 0); windows side by side leave every click its own.
place() {  # W X_OF_WINDOW
  local until=$((SECONDS + 20))
  xdo windowmove "${wid[$1]}" "$2" 0
  while ((SECONDS < until)); do
    window_geometry "$1"
    if [ "$X" = "$2" ] && [ "$Y" = 0 ]; then return 0; fi
    sleep 0.1
  done
  fail "game $1's window stays at $X,$Y, not at $2,0"
}
click() {  # W "x y" in frame pixels (the window shows the frame one to one)
  local cx cy
  read -r cx cy <<<"$2"
  xdo mousemove --window "${wid[$1]}" "$cx" "$cy" click 1
}
type_text() {  # W TEXT
  xdo windowfocus --sync "${wid[$1]}"
  xdo type --delay 60 "$2"
}
# Closes game W's window as a window manager would; the game must then end with status 0.
close_window() {  # W
  python3 "$(dirname "${BASH_SOURCE[0]}")/window_tools.py" close "${wid[$1]}" ||
    fail "cannot close game $1's window"
  timeout 10 tail --pid="${pid[$1]}" -f /dev/null || fail "game $1 did not end after its window was closed"
  local status=0
  wait "${pid[$1]}" || status=$?
  pid[$1]=""
  [ "$status" = 0 ] || fail "game $1 ended with status $status"
}
