#!/usr/bin/env bash
# The real window, driven from outside the game: run under an X server (xvfb-run) that keeps its
# screen in DIR/Xvfb_screen0 (Xvfb -fbdir DIR). From launch it types a name, goes through the
# menus into a quick-play match, picks white and merges the seed at (1, 0) onto (0, 1), all by
# xdotool clicks where the headless run of the same steps draws the buttons and seeds. A capture
# of the screen must then show the merged seed as the off-screen frame of the same moves does;
# closing the window must end the game with status 0 and leave the preference file intact.
#
# Usage: window_e2e.sh BRIMVALE SCREEN_DIR ARTIFACT_DIR
set -euo pipefail
game=$1
screen_dir=$2
artifacts=$3
tools="$(dirname "$0")/window_tools.py"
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
  exit 1
}
mkdir -p "$artifacts"

# Where the headless run of the same steps draws things, in pixels of the 540x960 frame.
headless() {  # SCRIPT_TEXT PNG
  printf '%b' "$1" >"$work/steps.txt"
  "$game" --screenshot "$2" --script "$work/steps.txt" --targets --seed 7 >"$work/targets.txt" ||
    fail "headless run of: $1"
}
where() {  # OPERATION [NODE] -> "x y" of the topmost such target
  awk -v op="$1" -v node="${2:-}" '$1 == "target" && $2 == op && (node == "" || $3 == node) { x = $5; y = $6 }
    END { if (x == "") exit 1; print x, y }' "$work/targets.txt" || fail "no target $1 $2 in: $(cat "$work/targets.txt")"
}

name_steps='wait 9\ntype Ada\n'
menu_steps="${name_steps}press PlayerNameSubmitted\nwait 2\n"
difficulty_steps="${menu_steps}press QuickPlayButtonPressed\nwait 1\n"
colour_steps="${difficulty_steps}press BeginnerButtonPressed\nwait 2\n"
board_steps="${colour_steps}press WhiteSeedButtonPressed\npress SubmitSeedType\nwait 1\n"
merge_steps="${board_steps}seed 1 0\nframes 2\nseed 0 1\nframes 150\n"

headless "$name_steps" "$work/name.png"; submit=$(where PlayerNameSubmitted)
headless "$menu_steps" "$work/menu.png"; quick=$(where QuickPlayButtonPressed)
headless "$difficulty_steps" "$work/difficulty.png"; beginner=$(where BeginnerButtonPressed)
headless "$colour_steps" "$work/colour.png"; white=$(where WhiteSeedButtonPressed); play=$(where SubmitSeedType)
headless "$board_steps" "$artifacts/window-expected-start.png"
from=$(where HighlighterTouched Cell10); to=$(where HighlighterTouched Cell01)
headless "$merge_steps" "$artifacts/window-expected-merge.png"

prefs="$work/prefs.json"
# In a sanitizer build, leak checking stays off for the window process: the system's X, D-Bus and
# driver libraries keep allocations to the end that it would report (the unit tests check ours).
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy \
  "$game" --prefs "$prefs" --seed 7 2>"$work/game.log" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Brimvale$' | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
[ "$WIDTH" = 540 ] && [ "$HEIGHT" = 960 ] || fail "window is ${WIDTH}x${HEIGHT}, expected 540x960"
screen="$screen_dir/Xvfb_screen0"

difference() {  # FRAME.png "x y" -> mean difference per channel round that point
  read -r px py <<<"$2"
  python3 "$tools" diff "$screen" "$X" "$Y" "$1" "$px" "$py" 30
}
# Waits (up to a minute, however slow the machine) until the window shows round the point what
# the headless frame shows there: the game has reached that screen.
wait_for() {  # FRAME.png "x y" WHAT
  for _ in $(seq 300); do
    d=$(difference "$1" "$2")
    if awk -v d="$d" 'BEGIN { exit !(d < 8) }'; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the game ended while waiting for $3"
    sleep 0.2
  done
  python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$artifacts/window-stuck.png"
  fail "the window never showed $3 (last difference $d; see $artifacts/window-stuck.png)"
}
click() {  # "x y" in frame pixels (the window shows the frame one to one)
  read -r cx cy <<<"$1"
  xdotool mousemove --window "$wid" "$cx" "$cy" click 1
}

wait_for "$work/name.png" "$submit" "the name entry"
xdotool windowfocus --sync "$wid"
xdotool type --delay 60 Ada
click "$submit"
wait_for "$work/menu.png" "$quick" "the main menu"
click "$quick"
wait_for "$work/difficulty.png" "$beginner" "the difficulty choice"
click "$beginner"
wait_for "$work/colour.png" "$white" "the colour panel"
click "$white"
click "$play"
wait_for "$artifacts/window-expected-start.png" "$from" "the start position"
click "$from"
click "$to"
wait_for "$artifacts/window-expected-merge.png" "$from" "the point the piece left, empty"
wait_for "$artifacts/window-expected-merge.png" "$to" "the merged seed"
python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$artifacts/window-after-merge.png"
given=$(difference "$artifacts/window-expected-start.png" "$from")
merged=$(difference "$artifacts/window-expected-start.png" "$to")
echo "off the start position: the point given from by $given, the merged seed by $merged"
awk -v g="$given" -v m="$merged" 'BEGIN { exit !(g > 12 && m > 2) }' ||
  fail "the window does not show the merge (see $artifacts/window-after-merge.png)"

python3 "$tools" close "$wid"
status=0
timeout 10 tail --pid="$pid" -f /dev/null || fail "the game did not end after its window was closed"
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "the game ended with status $status"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if "Ada" in json.dumps(d) else 1)' "$prefs" ||
  fail "the preference file lacks the name: $(cat "$prefs")"
echo "window test passed"
