#!/usr/bin/env bash
# A replay shared with another device opens in the real window: `brimvale --replay FILE` with the
# text a share sheet carries (a line saying what it is, the replay's line, its link) shows the
# replay screen once the menu starts; clicks step it to the first move and to the end, where the
# result line shows; nothing of it is stored. A file that is not a replay is refused before any
# window opens, with what is wrong, and status 2.
#
# Usage: window_replay_e2e.sh BRIMVALE
set -euo pipefail
game=$1
source "$(dirname "$0")/window_driver.sh"

line="BV1 2027-01-01T00:00:00Z quick beginner white win nomove a2a4c5b2a6b1b2c5a4b1f6e5a4b3c5b2c4b5e5f6b3b5f6e5b1b5a3b6b3c2e3d2b1c2f4c3b1c6a1b4f1d1d4e1c6d1"
printf 'A Brimvale match to replay:\n%s\nhttp://127.0.0.1:7350/#replay=%s\n' "$line" \
  "$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$line")" \
  >"$work/shared.txt"

for bad in "BV1 2027-01-01T00:00:00Z quick beginner white loss nomove a2a4" "not a replay"; do
  echo "$bad" >"$work/bad.txt"
  status=0
  out=$("$game" --replay "$work/bad.txt" 2>&1) || status=$?
  [ "$status" = 2 ] || fail "a bad replay ended with status $status, not 2: $out"
  grep -q "is not a replay: " <<<"$out" || fail "a bad replay said: $out"
done
echo "bad replays are refused: $out"

launch_args=(--replay "$work/shared.txt")
launch R
wait_for R target PlayerNameSubmitted >/dev/null
type_text R Rue
xdo key Return
wait_for R screen replay >/dev/null
[ "$(query R replay step)" = 0 ] || fail "the replay did not open at its start"
click R "$(wait_for R target ReplayNextPressed)"
until=$((SECONDS + 20))
while [ "$(query R replay step)" != 1 ] && ((SECONDS < until)); do sleep 0.2; done
[ "$(query R replay step)" = 1 ] || fail "the next button did not step to move 1"
[ "$(query R replay lastMove)" = "{'from': [0, 1], 'to': [0, 3]}" ] ||
  fail "move 1's marker: $(query R replay lastMove)"
click R "$(wait_for R target ReplayLastPressed)"
until=$((SECONDS + 20))
while [ "$(query R replay step)" != 23 ] && ((SECONDS < until)); do sleep 0.2; done
turn=$(query R replay turn)
[ "$turn" = "Won: No black seed can move" ] || fail "the end of the replay says: $turn"
echo "the replay steps in the window to its end: $turn"
close_window R
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(1 if "matchHistory" in d["values"] else 0)' "$work/R.json" ||
  fail "the shared replay was stored: $(cat "$work/R.json")"
echo "window replay test passed"
