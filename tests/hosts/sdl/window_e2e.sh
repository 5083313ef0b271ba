#!/usr/bin/env bash
# The real window, driven from outside the game, on an X server that keeps its screen in
# SCREEN_DIR/Xvfb_screen0 (on_virtual_screen.sh starts one). From launch it types a name, goes
# through the menus into a quick-play match, picks white and merges the seed at (1, 0) onto
# (0, 1), all by xdotool clicks where the headless run of the same steps draws the buttons and
# seeds. A capture of the screen must then show the merged seed as the off-screen frame of the
# same moves does; closing the window must end the game with status 0 and leave the preference
# file intact.
#
# Usage: window_e2e.sh BRIMVALE SCREEN_DIR ARTIFACT_DIR
set -euo pipefail
game=$1
screen_dir=$2
artifacts=$3
tools="$(dirname "$0")/window_tools.py"
source "$(dirname "$0")/window_driver.sh"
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

launch game
window_geometry game  # X Y WIDTH HEIGHT
[ "$WIDTH" = 540 ] && [ "$HEIGHT" = 960 ] || fail "window is ${WIDTH}x${HEIGHT}, expected 540x960"
screen="$screen_dir/Xvfb_screen0"

difference() {  # FRAME.png "x y" -> mean difference per channel round that point
  read -r px py <<<"$2"
  python3 "$tools" diff "$screen" "$X" "$Y" "$1" "$px" "$py" 30
}
# Waits (up to a minute of the wall clock, however slow the machine) until the window shows
# round the point what the headless frame shows there (like), or something else (unlike).
# Within RADIUS of the point (30 by default).
wait_for_picture() {  # FRAME.png "x y" WHAT [like|unlike] [RADIUS]
  local px py d status=0 bound=8
  read -r px py <<<"$2"
  [ "${4:-like}" = like ] || bound=12
  d=$(python3 "$tools" "wait-${4:-like}" "$screen" "$X" "$Y" "$1" "$px" "$py" "${5:-30}" "$bound" 60 \
    "${pid[game]}") || status=$?
  [ "$status" != 2 ] || fail "the game ended while waiting for $3"
  [ "$status" = 0 ] && return 0
  python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$artifacts/window-stuck.png"
  fail "the window never showed $3 (last difference $d; see $artifacts/window-stuck.png)"
}

# A screen can look finished before its buttons take touches (while it slides in): each click
# waits until the game's state file lists the button as one that can be pressed.
press_at() {  # OPERATION "x y"
  wait_for game target "$1" >/dev/null
  click game "$2"
}

wait_for_picture "$work/name.png" "$submit" "the name entry"
type_text game Ada
press_at PlayerNameSubmitted "$submit"
wait_for_picture "$work/menu.png" "$quick" "the main menu"
press_at QuickPlayButtonPressed "$quick"
wait_for_picture "$work/difficulty.png" "$beginner" "the difficulty choice"
press_at BeginnerButtonPressed "$beginner"
wait_for_picture "$work/colour.png" "$white" "the colour panel"
press_at WhiteSeedButtonPressed "$white"
press_at SubmitSeedType "$play"
wait_for_picture "$artifacts/window-expected-start.png" "$from" "the start position"
press_at HighlighterTouched "$from"
click game "$to"
# The computer moves on its own time, and then the wash that marks the last move leaves the two
# points: the point the piece left only has to lose it, and the merged seed is compared where
# the piece covers its point.
wait_for_picture "$artifacts/window-expected-start.png" "$from" "the point the piece left, empty" unlike
wait_for_picture "$artifacts/window-expected-merge.png" "$to" "the merged seed" like 12
python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$artifacts/window-after-merge.png"
given=$(difference "$artifacts/window-expected-start.png" "$from")
merged=$(difference "$artifacts/window-expected-start.png" "$to")
echo "off the start position: the point given from by $given, the merged seed by $merged"
awk -v g="$given" -v m="$merged" 'BEGIN { exit !(g > 12 && m > 2) }' ||
  fail "the window does not show the merge (see $artifacts/window-after-merge.png)"

close_window game
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if "Ada" in json.dumps(d) else 1)' "$work/game.json" ||
  fail "the preference file lacks the name: $(cat "$work/game.json")"
echo "window test passed"
