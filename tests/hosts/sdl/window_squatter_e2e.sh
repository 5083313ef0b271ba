#!/usr/bin/env bash
# Another program holds the room server's port: two real windows of one user, under an X server
# (Xvfb), both given that port. Window A finds that what answers there is no room service of
# this game, says "Another program is using port N", and starts brimvale-rooms on a free port,
# which it records in the user's runtime folder; window B finds that server through the record
# (and starts none). A hosts a private match, B joins it by the code A shows, and both reach
# the colour choice and play.
#
# Usage: window_squatter_e2e.sh BRIMVALE SCREEN_DIR ARTIFACT_DIR
set -euo pipefail
game=$1
screen_dir=$2
artifacts=$3
here="$(dirname "$0")"
tools="$here/window_tools.py"
screen="$screen_dir/Xvfb_screen0"
source "$here/window_driver.sh"
mkdir -p "$artifacts"
# The user's runtime folder, where the windows keep the record of their own server.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

port=${room_server##*:}
# A program that accepts connections on the port and answers as a web server; it ends by itself.
timeout 200 python3 "$here/../../rooms/e2e/squatter.py" http "$port" >"$work/squatter.log" 2>&1 &
squatter=$!
until grep -q "listening on" "$work/squatter.log"; do
  kill -0 "$squatter" 2>/dev/null || fail "the squatter did not start: $(cat "$work/squatter.log")"
  sleep 0.1
done

to_lobby() {  # W NAME
  wait_for "$1" target PlayerNameSubmitted >/dev/null
  type_text "$1" "$2"
  press "$1" PlayerNameSubmitted
  # The main menu's first click after the name is sometimes not taken (seen on main, in
  # window_online_e2e's third window too): pressed again, once a second, until the lobby shows.
  local tries=0
  press "$1" OnlineButtonPressed
  until query "$1" screen online >/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "game $1 never showed the lobby"
    if [ $((tries % 10)) = 0 ]; then press "$1" OnlineButtonPressed; fi
    sleep 0.1
  done
}
save() {  # W PNG
  window_geometry "$1"
  python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$2"
}

launch a
place a 0
grep -q "Another program is using port $port" "$work/a.log" ||
  fail "window A did not name the program on port $port"
grep -q "brimvale-rooms in the background for ws://127.0.0.1:" "$work/a.log" ||
  fail "window A did not start a server of its own"
if grep -q "in the background for $room_server" "$work/a.log"; then
  fail "window A took the squatted port for its server"
fi
record="$XDG_RUNTIME_DIR/brimvale/rooms-$port"
[ -f "$record" ] || fail "window A left no record of its server"
own=$(cat "$record")
echo "window A names the squatter and serves itself at $own"
to_lobby a Ada
save a "$artifacts/window-squatter-lobby-a.png"
press a PrivateMatchButtonPressed
press a HostMatchButtonPressed
code=$(wait_for a code)
echo "window A hosts $code"

launch b
place b 540
grep -q "Another program is using port $port" "$work/b.log" ||
  fail "window B did not name the program on port $port"
grep -q "Playing through this user's room server at $own" "$work/b.log" ||
  fail "window B did not find A's server through the record"
if grep -q "in the background for" "$work/b.log"; then fail "window B started a server too"; fi
to_lobby b Bo
press b PrivateMatchButtonPressed
press b JoinMatchButtonPressed
wait_for b target StartJoinMatchButtonPressed >/dev/null
type_text b "$code"
press b StartJoinMatchButtonPressed
press a StartHostedMatchButtonPressed
for w in a b; do wait_for "$w" target WhiteSeedButtonPressed >/dev/null; done
press a WhiteSeedButtonPressed
press a SubmitSeedType
press b BlackSeedButtonPressed
press b SubmitSeedType
for w in a b; do wait_for "$w" network multiplayerMatchStarted >/dev/null; done
echo "both windows play through the user's own server"

for w in a b; do close_window "$w"; done
kill "$squatter" 2>/dev/null || true
echo "squatter window test passed"
