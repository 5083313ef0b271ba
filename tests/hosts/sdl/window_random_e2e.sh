#!/usr/bin/env bash
# Two real windows press Random match in the same second and are paired: both searches find no
# room, and the room the first creates is the one the other's creation joins. Window A is
# started first on a free port of 127.0.0.1, so it starts brimvale-rooms there in the
# background; window B uses that server. Both must reach the colour choice of one match.
#
# Usage: window_random_e2e.sh BRIMVALE
set -euo pipefail
game=$1
source "$(dirname "$0")/window_driver.sh"


launch a
place a 0
launch b
place b 540
for w in a b; do
  wait_for "$w" target PlayerNameSubmitted >/dev/null
done
type_text a Ada
press a PlayerNameSubmitted
type_text b Bo
press b PlayerNameSubmitted
for w in a b; do to_online "$w"; done
at_a=$(wait_for a target RandomMatchButtonPressed)
at_b=$(wait_for b target RandomMatchButtonPressed)
# Back to back: both searches are on their way before either could have made a room.
click a "$at_a"
click b "$at_b"
for w in a b; do wait_for "$w" target WhiteSeedButtonPressed >/dev/null; done
echo "both windows meet in one random match"
for w in a b; do close_window "$w"; done
echo "random window test passed"
