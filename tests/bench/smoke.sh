#!/usr/bin/env bash
# Runs one benchmark briefly, as a check that it still builds its scene, starts its servers and
# prints its figures: nothing about speed is asserted (the machine running it may be busy). It
# fails when the benchmark fails, or when it reports an error in place of a figure.
#
# Usage: smoke.sh COMMAND ARGS...
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -ne 0 ]; then
  echo "smoke run failed: exit status $rc" >&2
  exit 1
fi
if grep -q "ERROR OCCURRED" "$out"; then
  echo "smoke run failed: the benchmark reported an error" >&2
  exit 1
fi
