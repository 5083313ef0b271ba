#!/usr/bin/env bash
# Two real windows on one machine find each other by a hosted code, driven from outside the game
# with xdotool under an X server (Xvfb) that keeps its screen in DIR/Xvfb_screen0. Both are given
# a free port of 127.0.0.1; window A is started first, finds nothing serving it and starts
# brimvale-rooms there in the background; window B uses that server. A enters a name,
# goes online and hosts a private match; B enters a name and joins by typing the code A shows;
# A starts the match and both windows must reach the colour choice; both choose and play starts.
# Then A's window, whose process started the server, closes mid-match: B's match goes on through
# the server, which outlives A, until A's place has waited out its rejoin window and B wins by
# disconnection. A third window C finds the server listening (and starts none), and B and C meet
# in a new random match. Each game keeps its state in a file (--state): the test reads its
# window, where buttons are drawn and the code A shows from there. Closing the windows must end
# the games with status 0.
#
# Usage: window_online_e2e.sh BRIMVALE SCREEN_DIR ARTIFACT_DIR
set -euo pipefail
game=$1
screen_dir=$2
artifacts=$3
tools="$(dirname "$0")/window_tools.py"
screen="$screen_dir/Xvfb_screen0"
source "$(dirname "$0")/window_driver.sh"
mkdir -p "$artifacts"

save() {  # W PNG
  window_geometry "$1"
  python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$2"
}

launch a
place a 0
to_lobby a Ada
press a HostMatchButtonPressed
code=$(wait_for a code)
echo "window A hosts $code"
grep -q "brimvale-rooms in the background for $room_server" "$work/a.log" ||
  fail "window A did not say it started a server for $room_server"

launch b
place b 540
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

press a WhiteSeedButtonPressed
press a SubmitSeedType
press b BlackSeedButtonPressed
press b SubmitSeedType
for w in a b; do wait_for "$w" network multiplayerMatchStarted >/dev/null; done
echo "both windows play"

close_window a
sleep 3
[ "$(query b screen)" = game ] || fail "B left its match when A's window closed"
if query b network multiplayerMatchEnded >/dev/null; then fail "B's match ended with A's window"; fi
[ "$(query b connection)" = none ] || fail "B lost the room server with A's window"
echo "B's match goes on without A's window"
# A's place waits for its rejoin (30 s), then B wins by disconnection.
wait_for b network multiplayerMatchEnded >/dev/null
press b MainMenuButtonPressed
to_online b
press b RandomMatchButtonPressed

launch c
place c 0
wait_for c target PlayerNameSubmitted >/dev/null
type_text c Cy
press c PlayerNameSubmitted
to_online c
press c RandomMatchButtonPressed
for w in b c; do wait_for "$w" target WhiteSeedButtonPressed >/dev/null; done
save c "$artifacts/window-online-third-c.png"
if grep -q "in the background for" "$work/c.log"; then fail "window C started a server too"; fi
[ "$(grep -c "listening on" "$(server_log)")" = 1 ] || fail "more than one server listened"
echo "B and C meet in a new match through the same server"

for w in b c; do close_window "$w"; done
echo "online window test passed"
