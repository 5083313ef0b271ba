#!/usr/bin/env bash
# The name entry of the real window takes Enter: for each of Return and the keypad's Enter, a
# fresh game (no stored name) is launched under an X server (Xvfb), a name is typed into it
# with xdotool and the key pressed; the game must reach the main menu and store the name. The
# window's --state file tells what it shows. Every xdotool call is checked; on a failure the
# game's log and its last state are printed.
#
# Usage: window_enter_e2e.sh BRIMVALE
set -euo pipefail
game=$1
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/game.log" ] && sed 's/^/  game: /' "$work/game.log" >&2
  [ -f "$work/state.json" ] && sed 's/^/  state: /' "$work/state.json" >&2
  exit 1
}
xdo() { xdotool "$@" || fail "xdotool $* failed"; }
# Waits (bounded, however slow the machine) until the state file matches the Python test.
wait_state() {  # PYTHON_CONDITION_ON_d WHAT
  for _ in $(seq 600); do
    if [ -f "$work/state.json" ] && python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if ($1) else 1)" "$work/state.json" 2>/dev/null; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the game ended while waiting for $2"
    sleep 0.1
  done
  fail "the window never showed $2"
}

for key in Return KP_Enter; do
  rm -f "$work/prefs.json" "$work/state.json"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy \
    "$game" --prefs "$work/prefs.json" --state "$work/state.json" --seed 7 2>"$work/game.log" &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Brimvale$' | head -1) || fail "no window"
  [ -n "$wid" ] || fail "no window"
  wait_state 'any(t["operation"] == "PlayerNameSubmitted" for t in d["targets"])' "the name entry"
  xdo windowfocus --sync "$wid"
  xdo type --delay 60 "Enid"
  xdo key "$key"
  wait_state 'd["screenState"] == "menu"' "the main menu after $key"
  kill "$pid"
  wait "$pid" || true
  pid=""
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["values"]["playerName"]["string"] == "Enid" else 1)' "$work/prefs.json" ||
    fail "after $key the preference file lacks the name: $(cat "$work/prefs.json")"
  echo "$key submits the name"
done
echo "window Enter test passed"
