#!/usr/bin/env bash
# The name entry of the real window takes Enter: for each of Return and the keypad's Enter, a
# fresh game (no stored name) is launched under an X server (Xvfb), a name is typed into it
# with xdotool and the key pressed; the game must reach the main menu, end with status 0 when
# its window is closed, and have stored the name.
#
# Usage: window_enter_e2e.sh BRIMVALE
set -euo pipefail
game=$1
source "$(dirname "$0")/window_driver.sh"

for key in Return KP_Enter; do
  launch "$key"
  wait_for "$key" target PlayerNameSubmitted >/dev/null
  type_text "$key" Enid
  xdo key "$key"
  wait_for "$key" screen menu >/dev/null
  close_window "$key"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["values"]["playerName"]["string"] == "Enid" else 1)' "$work/$key.json" ||
    fail "after $key the preference file lacks the name: $(cat "$work/$key.json")"
  echo "$key submits the name"
done
echo "window Enter test passed"
