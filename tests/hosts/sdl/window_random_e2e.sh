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
export XDG_DATA_HOME="$work/data"
# The server a window started outlives it; this test stops it (the driver calls this at exit).
finish_test() {
  local log server
  log=$(find "$XDG_DATA_HOME" -name brimvale-rooms.log 2>/dev/null | head -1)
  [ -n "$log" ] || return 0
  if [ "$1" -ne 0 ]; then sed 's/^/  server: /' "$log" >&2; fi
  server=$(sed -n 's/.*Z process \([0-9]*\);.*/\1/p' "$log" | head -1)
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address="ws://127.0.0.1:$port"

press() {  # W OP: waits for the target, then clicks it
  local at
  at=$(wait_for "$1" target "$2")
  click "$1" "$at"
}

launch a --room-server "$address"
place a 0
launch b --room-server "$address"
place b 540
for w in a b; do
  wait_for "$w" target PlayerNameSubmitted >/dev/null
done
type_text a Ada
press a PlayerNameSubmitted
type_text b Bo
press b PlayerNameSubmitted
for w in a b; do press "$w" OnlineButtonPressed; done
at_a=$(wait_for a target RandomMatchButtonPressed)
at_b=$(wait_for b target RandomMatchButtonPressed)
# Back to back: both searches are on their way before either could have made a room.
click a "$at_a"
click b "$at_b"
for w in a b; do wait_for "$w" target WhiteSeedButtonPressed >/dev/null; done
echo "both windows meet in one random match"
for w in a b; do close_window "$w"; done
echo "random window test passed"
