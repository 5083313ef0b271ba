#!/usr/bin/env bash
# A real window killed mid-match comes back into it. Two windows meet by a hosted code and play;
# window A's process is killed with SIGKILL (no chance to say goodbye) and the game is started
# again on the same preference file within the rejoin window. It must go straight back into
# its match, with the board the other window has and the turn on the other side of B's, while
# B's match goes on the whole time.
#
# Usage: window_restart_e2e.sh BRIMVALE SCREEN_DIR ARTIFACT_DIR
set -euo pipefail
game=$1
screen_dir=$2
artifacts=$3
tools="$(dirname "$0")/window_tools.py"
screen="$screen_dir/Xvfb_screen0"
source "$(dirname "$0")/window_driver.sh"
mkdir -p "$artifacts"

# "board": the board's rows; "turn": playerPlaying or enemyPlaying.
game_state() {  # W WHAT
  python3 - "$work/$1.state" "$2" <<'PY'
import json, sys
try:
    state = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
what = sys.argv[2]
board = state.get("board") or {}
if what == "board":
    if not board.get("board"):
        sys.exit(1)
    print(json.dumps(board["board"], sort_keys=True))
elif what == "turn":
    print(state["game"]["gameState"])
else:
    sys.exit("unknown " + what)
PY
}

launch a
place a 0
to_lobby a Ada
press a HostMatchButtonPressed
code=$(wait_for a code)
launch b
place b 540
to_lobby b Bo
press b JoinMatchButtonPressed
wait_for b target StartJoinMatchButtonPressed >/dev/null
type_text b "$code"
press b StartJoinMatchButtonPressed
press a StartHostedMatchButtonPressed
press a WhiteSeedButtonPressed
press a SubmitSeedType
press b BlackSeedButtonPressed
press b SubmitSeedType
for w in a b; do wait_for "$w" network multiplayerMatchStarted >/dev/null; done
sleep 3  # the match's own state is stored every 2 s while it is connected
before=$(game_state b board)
echo "both windows play; A's process is killed"

kill -KILL "${pid[a]}"
wait "${pid[a]}" 2>/dev/null || true
rm -f "$work/a.state"
sleep 2
[ "$(query b screen)" = game ] || fail "B left its match when A's process was killed"
if query b network multiplayerMatchEnded >/dev/null; then fail "B's match ended when A was killed"; fi

launch a
place a 0
wait_for a network multiplayerMatchStarted >/dev/null
[ "$(wait_for a screen game)" = game ] || fail "A did not go back into its match"
until=$((SECONDS + 30))
while ((SECONDS < until)); do
  if [ "$(game_state a board 2>/dev/null)" = "$(game_state b board)" ] &&
     [ "$(game_state a turn)" != "$(game_state b turn)" ]; then break; fi
  sleep 0.5
done
[ "$(game_state a board)" = "$(game_state b board)" ] || fail "A came back to another board than B's"
[ "$(game_state b board)" = "$before" ] || fail "B's board changed while A was away"
[ "$(game_state a turn)" != "$(game_state b turn)" ] || fail "both windows think the turn is $(game_state a turn)"
if query b network multiplayerMatchEnded >/dev/null; then fail "B's match ended while A came back"; fi
window_geometry a
python3 "$tools" save-window "$screen" "$X" "$Y" "$WIDTH" "$HEIGHT" "$artifacts/window-restart-a.png"
echo "A is back in its match: the same board as B's, A on turn: $(game_state a turn)"

for w in a b; do close_window "$w"; done
echo "window restart test passed"
