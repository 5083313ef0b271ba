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
merge_steps="${board_steps}cell 1 0\nframes 2\ncell 0 1\nframes 150\n"

headless "$name_steps" "$work/name.png"; submit=$(where PlayerNameSubmitted)
headless "$menu_steps" "$work/menu.png"; quick=$(where QuickPlayButtonPressed)
headless "$difficulty_steps" "$work/difficulty.png"; beginner=$(where BeginnerButtonPressed)
headless "$colour_steps" "$work/colour.png"; white=$(where WhiteSeedButtonPressed); play=$(where SubmitSeedType)
headless "$board_steps" "$artifacts/window-expected-start.png"
from=$(where HighlighterTouched Cell10); to=$(where HighlighterTouched Cell01)
headless "$merge_steps" "$artifacts/window-expected-merge.png"

prefs="$work/prefs.json"
SDL_AUDIODRIVER=dummy "$game" --prefs "$prefs" --seed 7 2>"$work/game.log" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Brimvale$' | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
[ "$WIDTH" = 540 ] && [ "$HEIGHT" = 960 ] || fail "window is ${WIDTH}x${HEIGHT}, expected 540x960"

click() {  # "x y" in frame pixels (the window shows the frame one to one)
  read -r cx cy <<<"$1"
  xdotool mousemove --window "$wid" "$cx" "$cy" click 1
  sleep 0.3
}

sleep 9.5  # the loading screen's 8 s, then the name entry
xdotool windowfocus --sync "$wid"
xdotool type --delay 80 Ada
sleep 0.5
click "$submit"; sleep 2.5
click "$quick"; sleep 1.5
click "$beginner"; sleep 2.5
click "$white"; click "$play"; sleep 1.5
read -r sx sy <<<"$from"
start_diff=$(python3 "$tools" diff "$screen_dir/Xvfb_screen0" "$X" "$Y" "$artifacts/window-expected-start.png" "$sx" "$sy" 30)
click "$from"; click "$to"
sleep 3  # the travel of the piece, well within this

python3 "$tools" save-window "$screen_dir/Xvfb_screen0" "$X" "$Y" "$WIDTH" "$HEIGHT" "$artifacts/window-after-merge.png"
read -r tx ty <<<"$to"
given=$(python3 "$tools" diff "$screen_dir/Xvfb_screen0" "$X" "$Y" "$artifacts/window-expected-merge.png" "$sx" "$sy" 30)
merged=$(python3 "$tools" diff "$screen_dir/Xvfb_screen0" "$X" "$Y" "$artifacts/window-expected-merge.png" "$tx" "$ty" 30)
unchanged=$(python3 "$tools" diff "$screen_dir/Xvfb_screen0" "$X" "$Y" "$artifacts/window-expected-start.png" "$sx" "$sy" 30)
echo "start point before the merge: $start_diff; after: emptied point $given, merged seed $merged, versus the start $unchanged"
awk -v s="$start_diff" -v g="$given" -v m="$merged" -v u="$unchanged" \
  'BEGIN { exit !(s < 8 && g < 8 && m < 8 && u > 20) }' ||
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
