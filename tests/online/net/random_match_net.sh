#!/usr/bin/env bash
# Two devices of brimvale-script play random-match.script through a real brimvale-rooms process
# on a free port of 127.0.0.1; random_match_check.py reads what the dumps must show. Another
# script may be given, with its number of devices and the checker of its dumps.
#
# Usage: random_match_net.sh BRIMVALE_ROOMS BRIMVALE_SCRIPT [SCRIPT DEVICES CHECKER SEED]
set -euo pipefail
rooms=$1
game=$2
here=$(dirname "$0")
script=${3:-random-match.script}
devices=${4:-2}
checker=${5:-random_match_check.py}
seed=${6:-1}
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill "$server"; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/server.log" ] && sed 's/^/  server: /' "$work/server.log" >&2
  [ -f "$work/script.err" ] && sed 's/^/  script: /' "$work/script.err" >&2
  exit 1
}
command -v python3 >/dev/null || fail "python3 is needed to read the dumps"

# The log exists before the server starts, so that the first look at it cannot race the
# server's own redirection.
: >"$work/server.log"
"$rooms" --host 127.0.0.1 --port 0 2>"$work/server.log" &
server=$!
port=""
for _ in $(seq 150); do  # up to 15 s for the server to listen
  port=$(sed -n 's|.*listening on ws://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the server ended before it listened"
  sleep 0.1
done
[ -n "$port" ] || fail "the server never said where it listens"

timeout 300 "$game" --devices "$devices" --seed "$seed" --room-server "ws://127.0.0.1:$port" \
  "$here/$script" >"$work/dumps.txt" 2>"$work/script.err" || fail "brimvale-script ended with status $?"
[ -s "$work/script.err" ] && fail "brimvale-script wrote errors"

python3 "$here/$checker" "$work/dumps.txt" || fail "the dumps of $script do not show what they must"
echo "$script over the room server passed"
