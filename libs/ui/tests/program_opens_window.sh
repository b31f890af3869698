#!/bin/sh
# Starts the program, waits for its window line on standard output, then ends it.
# Usage: program_opens_window.sh PROGRAM
program=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$program" >"$out" 2>&1 &
pid=$!
i=0
while [ $i -lt 200 ]; do
  if grep -qx 'ZORVEL_WINDOW title=Zorvel' "$out"; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.05
  i=$((i + 1))
done
kill "$pid" 2>/dev/null
cat "$out" >&2
exit 1
