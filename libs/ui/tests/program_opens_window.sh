#!/bin/sh
# Starts the program, waits for its window line on standard output, then ends it.
# Usage: program_opens_window.sh PROGRAM
# The program runs with a home and runtime folder of its own: it never sees the user's settings,
# nor another copy of itself that runs for the same user.
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/runtime"
out=$home/out
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/runtime "$program" >"$out" 2>&1 &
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
wait "$pid" 2>/dev/null
cat "$out" >&2
exit 1
