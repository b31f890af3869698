#!/usr/bin/env bash
# A private PulseAudio server for tests and for trying Zorvel on a machine without a desktop.
#
#   scripts/pulse-session.sh start [DIR]   start it (own runtime folder DIR, default build/pulse-session)
#   scripts/pulse-session.sh stop  [DIR]   stop it
#   scripts/pulse-session.sh env   [DIR]   print the environment a client needs (eval-able)
#
# The server has no autospawn and never exits when idle; it works as root. Its devices:
#   ZorvelSpeakers      null sink standing for the user's headphones (the default sink);
#                       what reaches it can be recorded from ZorvelSpeakers.monitor
#   ZorvelMicFeed       null sink that tests play into; its monitor is remapped as the
#                       source ZorvelMicrophone, the user's microphone (the default source)
#   ZorvelVirtualMic    null sink: the speak cable's render side; its monitor is remapped as
#                       ZorvelVirtualMicSource, described "ZorvelVirtualMic": the microphone a
#                       meeting program would pick
#   ZorvelMeetingBus    null sink: the meeting program's speaker; captured from ZorvelMeetingBus.monitor
set -euo pipefail

cmd=${1:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${2:-$root/build/pulse-session}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

print_env() {
  echo "export PULSE_SERVER=unix:$dir/native"
  echo "export PULSE_RUNTIME_PATH=$dir"
  echo "export PULSE_STATE_PATH=$dir/state"
  echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
  echo "export ZORVEL_PULSE_SESSION=$dir"
}

stop_server() {
  if [[ -f $dir/pid ]]; then
    local pid
    pid=$(cat "$dir/pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/pid"
  fi
  rm -f "$dir/native"
}

case $cmd in
  start)
    command -v pulseaudio >/dev/null || { echo "pulse-session: pulseaudio is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    stop_server
    mkdir -p "$dir/state" "$dir/home"
    chmod 0700 "$dir"
    cat > "$dir/client.conf" <<CONF
autospawn = no
default-server = unix:$dir/native
CONF
    cat > "$dir/default.pa" <<CONF
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=ZorvelSpeakers sink_properties=device.description=ZorvelSpeakers rate=48000 channels=2
load-module module-null-sink sink_name=ZorvelMicFeed sink_properties=device.description=ZorvelMicFeed rate=48000 channels=1
load-module module-remap-source source_name=ZorvelMicrophone master=ZorvelMicFeed.monitor source_properties=device.description=ZorvelMicrophone
load-module module-null-sink sink_name=ZorvelVirtualMic sink_properties=device.description=ZorvelVirtualMic rate=48000 channels=2
load-module module-remap-source source_name=ZorvelVirtualMicSource master=ZorvelVirtualMic.monitor source_properties=device.description=ZorvelVirtualMic
load-module module-null-sink sink_name=ZorvelMeetingBus sink_properties=device.description=ZorvelMeetingBus rate=48000 channels=2
set-default-sink ZorvelSpeakers
set-default-source ZorvelMicrophone
CONF
    mkdir -p "$dir/home/pulse"
    cat > "$dir/home/pulse/daemon.conf" <<CONF
exit-idle-time = -1
flat-volumes = no
default-sample-rate = 48000
alternate-sample-rate = 48000
avoid-resampling = yes
CONF
    # A private runtime and home so nothing of a desktop session is touched or reused.
    # setsid: the server outlives the caller's process group (CTest ends a test's group).
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/home" \
      PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir/state" PULSE_CLIENTCONFIG="$dir/client.conf" \
      setsid bash -c 'echo $$ > "$1/pid"; shift; exec "$@"' pulse-session "$dir" \
      pulseaudio --daemonize=no --system=no --disallow-exit --exit-idle-time=-1 \
        --use-pid-file=no --disable-shm=yes -n -F "$dir/default.pa" \
        --log-target=file:"$dir/server.log" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 50); do [[ -s $dir/pid ]] && break; sleep 0.02; done
    for _ in $(seq 100); do
      if PULSE_SERVER="unix:$dir/native" PULSE_CLIENTCONFIG="$dir/client.conf" pactl info >/dev/null 2>&1; then
        echo "pulse-session: running in $dir"
        exit 0
      fi
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "pulse-session: the server did not start; its log:" >&2
    tail -n 20 "$dir/server.log" >&2 2>/dev/null || true
    stop_server
    exit 1
    ;;
  stop)
    stop_server
    echo "pulse-session: stopped"
    ;;
  env)
    print_env
    ;;
  *)
    echo "usage: $0 start|stop|env [DIR]" >&2
    exit 2
    ;;
esac
