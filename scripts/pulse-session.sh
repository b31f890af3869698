#!/usr/bin/env bash
# A private sound server for tests and for trying Zorvel on a machine without a desktop:
# PulseAudio, or PipeWire with WirePlumber and pipewire-pulse as a stock Debian 12 desktop runs it.
#
#   scripts/pulse-session.sh start [DIR]   start it (own runtime folder DIR, default build/pulse-session)
#   scripts/pulse-session.sh stop  [DIR]   stop it
#   scripts/pulse-session.sh env   [DIR]   print the environment a client needs (eval-able)
#
#   ZORVEL_SOUND_SERVER=pulseaudio   (the default) a PulseAudio server
#   ZORVEL_SOUND_SERVER=pipewire     pipewire, wireplumber (no ALSA, Bluetooth or camera
#                                    monitors: the devices below are the only ones) and
#                                    pipewire-pulse, on a session bus of their own
# `start` stops what DIR ran before; `stop` and `env` use the server that DIR runs (or ran).
# Clients reach either through the same PulseAudio socket, DIR/native.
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

# The server DIR runs: the one named in DIR/server once started there, else the one asked for.
if [[ $cmd != start && -s $dir/server ]]; then
  server=$(cat "$dir/server")
else
  server=${ZORVEL_SOUND_SERVER:-pulseaudio}
fi
case $server in
  pulseaudio | pipewire) ;;
  *) echo "pulse-session: ZORVEL_SOUND_SERVER must be pulseaudio or pipewire, not '$server'" >&2; exit 2 ;;
esac

# The test session's devices, the same on both servers. PipeWire's remap source does not take
# its master's channel count, so the microphone says it is mono.
devices=(
  "module-null-sink sink_name=ZorvelSpeakers sink_properties=device.description=ZorvelSpeakers rate=48000 channels=2"
  "module-null-sink sink_name=ZorvelMicFeed sink_properties=device.description=ZorvelMicFeed rate=48000 channels=1"
  "module-remap-source source_name=ZorvelMicrophone master=ZorvelMicFeed.monitor source_properties=device.description=ZorvelMicrophone channels=1 channel_map=mono"
  "module-null-sink sink_name=ZorvelVirtualMic sink_properties=device.description=ZorvelVirtualMic rate=48000 channels=2"
  "module-remap-source source_name=ZorvelVirtualMicSource master=ZorvelVirtualMic.monitor source_properties=device.description=ZorvelVirtualMic"
  "module-null-sink sink_name=ZorvelMeetingBus sink_properties=device.description=ZorvelMeetingBus rate=48000 channels=2"
)

print_env() {
  echo "export PULSE_SERVER=unix:$dir/native"
  echo "export PULSE_RUNTIME_PATH=$dir"
  echo "export PULSE_STATE_PATH=$dir/state"
  echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
  echo "export ZORVEL_PULSE_SESSION=$dir"
  echo "export ZORVEL_SOUND_SERVER=$server"
  if [[ $server == pipewire ]]; then echo "export PIPEWIRE_RUNTIME_DIR=$dir"; fi
}

pactl_here() { PULSE_SERVER="unix:$dir/native" PULSE_CLIENTCONFIG="$dir/client.conf" pactl "$@"; }

# Whether process $1 runs (one that has ended and waits for its parent to reap it does not).
running() {
  local state
  kill -0 "$1" 2>/dev/null || return 1
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

# When the process $1 started (clock ticks since boot), which tells it from a later process that
# was given the same id.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  awk '{print $20}' <<<"$stat"
}

# Ends the process whose id is in the file $1 (TERM, then KILL after 5 s) and removes the file.
stop_pid_file() {
  [[ -f $1 ]] || return 0
  local pid started
  pid=$(cat "$1")
  if [[ -n $pid ]] && running "$pid"; then
    started=$(start_time "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do running "$pid" || break; sleep 0.05; done
    # Only the same process: once it has ended, its id may already be another process's.
    if running "$pid" && [[ $(start_time "$pid") == "$started" ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$1"
}

stop_server() {
  # Clients first, the server they hang on last (PulseAudio has the one file "pid").
  local name
  for name in pid pipewire-pulse.pid wireplumber.pid pipewire.pid bus.pid; do stop_pid_file "$dir/$name"; done
  rm -f "$dir/native" "$dir/pipewire-0" "$dir/pipewire-0.lock" "$dir/bus"
}

# Starts "$@" in a process group of its own (it outlives the caller's group: CTest ends a
# test's group) with the private runtime and home; its id goes to DIR/$name.pid or DIR/pid.
# It stays in the caller's session: with the kernel's autogroups a session of its own would be a
# scheduling group of its own, and a busy machine then kept the server's main thread waiting for
# a core for up to two seconds at a time after each burst of requests (docs/reliability.md).
spawn() {
  local pidfile=$1 log=$2
  shift 2
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/home" \
    XDG_STATE_HOME="$dir/state" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir/state" \
    PULSE_CLIENTCONFIG="$dir/client.conf" PIPEWIRE_RUNTIME_DIR="$dir" ${bus_address:+DBUS_SESSION_BUS_ADDRESS="$bus_address"} \
    bash -c 'set -m; bash -c "echo \$\$ > \"\$1\"; shift; exec \"\$@\"" pulse-session "$@" &' spawn "$pidfile" "$@" \
    </dev/null >>"$log" 2>&1
  for _ in $(seq 100); do [[ -s $pidfile ]] && return 0; sleep 0.02; done
}

# Waits until the file $1 exists while the process of the pid file $2 lives.
wait_for_file() {
  for _ in $(seq 100); do
    [[ -e $1 ]] && return 0
    running "$(cat "$2" 2>/dev/null)" || return 1
    sleep 0.05
  done
  return 1
}

start_pulseaudio() {
  command -v pulseaudio >/dev/null || { echo "pulse-session: pulseaudio is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  {
    echo "load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1"
    for device in "${devices[@]}"; do echo "load-module $device"; done
    echo "set-default-sink ZorvelSpeakers"
    echo "set-default-source ZorvelMicrophone"
  } > "$dir/default.pa"
  mkdir -p "$dir/home/pulse"
  cat > "$dir/home/pulse/daemon.conf" <<CONF
exit-idle-time = -1
flat-volumes = no
default-sample-rate = 48000
alternate-sample-rate = 48000
avoid-resampling = yes
CONF
  spawn "$dir/pid" /dev/null pulseaudio --daemonize=no --system=no --disallow-exit --exit-idle-time=-1 \
    --use-pid-file=no --disable-shm=yes -n -F "$dir/default.pa" --log-target=file:"$dir/server.log"
}

start_pipewire() {
  local program
  for program in pipewire wireplumber pipewire-pulse dbus-daemon; do
    command -v "$program" >/dev/null || { echo "pulse-session: $program is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  done
  mkdir -p "$dir/pipewire" "$dir/home/wireplumber/main.lua.d" "$dir/home/wireplumber/bluetooth.lua.d"
  # The graph: no portal or bell modules; 48 kHz as the PulseAudio session has it. Its data
  # threads run real-time as a desktop's do (PulseAudio's do too): on a busy machine a graph at
  # ordinary priority hands over its catch-up after a stop slowly and spreads and loses the voice
  # played meanwhile, for every recording of it (docs/reliability.md).
  cat > "$dir/pipewire/pipewire.conf" <<CONF
context.properties = {
    link.max-buffers = 16
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.min-quantum = 16
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
                 node.group = pipewire.freewheel node.freewheel = true } }
]
CONF
  # The PulseAudio socket where the PulseAudio session has it; no module loaded beyond ours.
  cat > "$dir/pipewire/pipewire-pulse.conf" <<CONF
context.properties = { }
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
CONF
  # WirePlumber as Debian ships it, less the monitors of real devices (sound cards, cameras,
  # Bluetooth): the session's devices are the null sinks alone. Nor does it remember where a
  # program's stream was last moved to and start its next stream there (the PulseAudio session
  # loads no stream-restore either): one test's move would decide where every later stream of
  # that program plays, in every later test of the run.
  cat > "$dir/home/wireplumber/main.lua.d/51-zorvel-session.lua" <<'CONF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
stream_defaults.properties["restore-target"] = false
CONF
  cat > "$dir/home/wireplumber/bluetooth.lua.d/51-zorvel-session.lua" <<'CONF'
bluez_monitor.enabled = false
CONF
  : > "$dir/server.log"
  # A session bus of its own: WirePlumber looks for services on it.
  bus_address="unix:path=$dir/bus"
  spawn "$dir/bus.pid" "$dir/server.log" dbus-daemon --session --nofork --nopidfile --address="$bus_address"
  wait_for_file "$dir/bus" "$dir/bus.pid" || return 0
  spawn "$dir/pipewire.pid" "$dir/server.log" env PIPEWIRE_CONFIG_DIR="$dir/pipewire" pipewire
  wait_for_file "$dir/pipewire-0" "$dir/pipewire.pid" || return 0
  spawn "$dir/wireplumber.pid" "$dir/server.log" wireplumber
  spawn "$dir/pipewire-pulse.pid" "$dir/server.log" env PIPEWIRE_CONFIG_DIR="$dir/pipewire" pipewire-pulse
}

# The PipeWire session's devices, loaded once pipewire-pulse answers (PulseAudio loads them
# from its own start-up file).
load_pipewire_devices() {
  local device
  for device in "${devices[@]}"; do
    # shellcheck disable=SC2086  # a device's words are fixed arguments
    pactl_here load-module $device >/dev/null || return 1
  done
  # The server lists a loaded device a moment later; a client of a started session finds them all.
  for _ in $(seq 100); do
    local sinks sources
    sinks=$(pactl_here list short sinks 2>/dev/null | cut -f2)
    sources=$(pactl_here list short sources 2>/dev/null | cut -f2)
    if grep -qx ZorvelSpeakers <<<"$sinks" && grep -qx ZorvelMicFeed <<<"$sinks" &&
       grep -qx ZorvelVirtualMic <<<"$sinks" && grep -qx ZorvelMeetingBus <<<"$sinks" &&
       grep -qx ZorvelMicrophone <<<"$sources" && grep -qx ZorvelVirtualMicSource <<<"$sources"; then
      break
    fi
    sleep 0.05
  done
  # WirePlumber takes a new default a moment after it is set; wait until the server names it.
  for _ in $(seq 100); do
    pactl_here set-default-sink ZorvelSpeakers && pactl_here set-default-source ZorvelMicrophone || return 1
    [[ $(pactl_here get-default-sink 2>/dev/null) == ZorvelSpeakers &&
       $(pactl_here get-default-source 2>/dev/null) == ZorvelMicrophone ]] && return 0
    sleep 0.05
  done
  return 1
}

case $cmd in
  start)
    stop_server
    mkdir -p "$dir/state" "$dir/home"
    chmod 0700 "$dir"
    echo "$server" > "$dir/server"
    cat > "$dir/client.conf" <<CONF
autospawn = no
default-server = unix:$dir/native
CONF
    bus_address=
    # The first process of the server: it ending means the start failed.
    if [[ $server == pulseaudio ]]; then start_pulseaudio; main_pid=$dir/pid; else start_pipewire; main_pid=$dir/pipewire-pulse.pid; fi
    for _ in $(seq 100); do
      if pactl_here info >/dev/null 2>&1; then
        if [[ $server == pulseaudio ]] || load_pipewire_devices; then
          echo "pulse-session: $server running in $dir"
          exit 0
        fi
        break
      fi
      running "$(cat "$main_pid" 2>/dev/null)" || break
      sleep 0.1
    done
    echo "pulse-session: the $server server did not start; its log:" >&2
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
