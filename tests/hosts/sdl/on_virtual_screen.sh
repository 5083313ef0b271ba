#!/usr/bin/env bash
# Runs a window test on a virtual X server of its own: Xvfb on a display number that it picks
# itself (-displayfd), so that tests started at the same time never share one, with its screen
# kept in a fresh folder that the test reads as DIR/Xvfb_screen0. The folder is new for every
# run: a server still shutting down from an earlier run would remove a shared screen file.
#
# Usage: on_virtual_screen.sh TEST_SCRIPT BRIMVALE ARTIFACT_DIR
set -euo pipefail
script=$1
game=$2
artifacts=$3
screen=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$screen"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1080x1400x24 -fbdir "$screen" -nolisten tcp \
  3>"$screen/display" 2>"$screen/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  if [ -s "$screen/display" ]; then break; fi
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "FAIL: Xvfb did not start:" >&2
    cat "$screen/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$screen/display" ]; then
  echo "FAIL: Xvfb named no display in 20 s" >&2
  exit 1
fi
DISPLAY=":$(head -1 "$screen/display")"
export DISPLAY
bash "$script" "$game" "$screen" "$artifacts"
