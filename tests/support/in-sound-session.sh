#!/bin/sh
# Runs a test program as a client of one private test sound server: the session folder in
# ZORVEL_TEST_SOUND_SESSION, else ZORVEL_PULSE_SESSION_DEFAULT (scripts/pulse-session.sh).
dir=${ZORVEL_TEST_SOUND_SESSION:-$ZORVEL_PULSE_SESSION_DEFAULT}
export PULSE_SERVER="unix:$dir/native"
export PULSE_RUNTIME_PATH="$dir"
export PULSE_STATE_PATH="$dir/state"
export PULSE_CLIENTCONFIG="$dir/client.conf"
export ZORVEL_PULSE_SESSION="$dir"
ZORVEL_SOUND_SERVER=$(cat "$dir/server" 2>/dev/null || echo pulseaudio)
export ZORVEL_SOUND_SERVER
exec "$@"
